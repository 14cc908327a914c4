// The folders a walk holds open (FileSystem::enter_folder), by the path the
// walk knows them by, on POSIX: each an open descriptor. A call on an entry
// directly inside a held folder resolves the entry's single name relative to
// the open folder, so a folder renamed, swapped for a link or mounted over on
// the way since it was entered changes nothing: the call still lands in the
// folder that was checked. Each thread keeps its own.
#pragma once

#include <string>

#include "mirror/file_system.h"
#include "mirror/folder_holds.h"
#include "mirror/posix/descriptor.h"

namespace velmora::mirror::posix {

// What is kept of a held folder: the open folder and its identity.
struct HeldFolder {
    Descriptor fd;
    FileId id;
    bool readable;  // opened for reading its entries
};

class HeldFolders : private FolderHolds<HeldFolder> {
public:
    // Where a path's last name lies: a held folder and the name inside it,
    // or (`held` false) the whole path from the working directory.
    struct Location {
        int folder;
        const char* name;  // points into the path passed to locate()
        bool held;
        FileId folder_id;
    };

    Location locate(const std::string& path) const;
    // The held folder at `path` itself, or -1.
    int descriptor(const std::string& path) const;
    // Whether the held folder at `path` was opened for reading its entries.
    bool readable(const std::string& path) const;
    // Takes `folder` into keeping.
    void hold(const std::string& path, Descriptor folder, const FileId& id, bool readable);
    using FolderHolds::forget;
    using FolderHolds::hold_again;
    using FolderHolds::release;
};

// The calling thread's held folders.
HeldFolders& held_folders();

}  // namespace velmora::mirror::posix
