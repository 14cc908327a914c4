// The folders a walk holds open (FileSystem::enter_folder), by the path the
// walk knows them by, on Windows. Each is held without delete sharing, so
// that no one can rename or remove it meanwhile, and a call on an entry
// directly inside it opens the entry's single name relative to the open
// folder (the NT calls' root directory), so a folder swapped or a junction
// on the way retargeted since it was entered changes nothing: the call still
// lands in the folder that was checked. Each thread keeps its own.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>

#include "mirror/file_system.h"
#include "mirror/folder_holds.h"
#include "mirror/windows/handle.h"

namespace velmora::mirror::windows {

// What is kept of a held folder: the open folder, its identity and the path
// the system gives for it, every link resolved (empty where it gave none).
struct HeldFolder {
    Handle folder;
    FileId id;
    std::wstring final_path;
};

class HeldFolders : private FolderHolds<HeldFolder> {
public:
    // Where a path's last name lies: a held folder and the name inside it,
    // or (`held` false) nowhere held.
    struct Location {
        HANDLE folder;
        std::string_view name;  // points into the path passed to locate()
        bool held;
        FileId folder_id;
        const std::wstring* final_path;  // the held folder's
        std::error_code error;           // none: a held folder stays open
    };

    Location locate(const std::string& path) const;
    // The held folder at `path` itself, or INVALID_HANDLE_VALUE.
    HANDLE handle(const std::string& path) const;
    void hold(const std::string& path, Handle folder, const FileId& id, std::wstring final_path);
    using FolderHolds::forget;
    using FolderHolds::hold_again;
    using FolderHolds::release;
};

// The calling thread's held folders.
HeldFolders& held_folders();
// At the end of a walk: nothing stays open, nor kept for a thread that ends.
void drop_held_folders();

}  // namespace velmora::mirror::windows
