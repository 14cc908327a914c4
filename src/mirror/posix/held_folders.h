// The folders a walk holds (FileSystem::enter_folder), by the path the walk
// knows them by, on POSIX. A call on an entry directly inside a held folder
// resolves the entry's single name relative to the open folder, so a folder
// renamed, swapped for a link or mounted over on the way since it was
// entered changes nothing: the call still lands in the folder that was
// checked. Each thread keeps its own.
//
// Open descriptors are bounded, so that a tree of any depth can be walked
// under a low limit on open files: past the bound, the folder used longest
// ago is closed and set aside. It is opened again when next needed, from
// its child through ".." as the walk climbs back, or by its name from the
// folder above; either way only if it is still the very folder that was
// entered (its identity), and otherwise not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "mirror/file_system.h"
#include "mirror/folder_holds.h"
#include "mirror/posix/descriptor.h"

namespace velmora::mirror::posix {

// What is kept of a held folder.
struct HeldFolder {
    Descriptor fd;       // invalid while set aside
    FileId id;
    bool readable;       // opened for reading its entries
    Links links;         // whether a final link was followed to enter it
    bool by_path;        // a run's root, opened by its path: never set aside
    std::uint64_t used;  // when it was last used, for the bound
};

class HeldFolders : private FolderHolds<HeldFolder> {
public:
    // Where a path's last name lies: a held folder and the name inside it,
    // or (`held` false) the whole path from the working directory. `error`
    // where the held folder was set aside and is not the same folder now.
    struct Location {
        int folder;
        const char* name;  // points into the path passed to locate()
        bool held;
        FileId folder_id;
        std::error_code error;
    };

    Location locate(const std::string& path);
    // The held folder at `path` itself, or -1 where it is not held; -1 and
    // `error` where it was set aside and cannot be had again.
    int descriptor(const std::string& path, std::error_code& error);
    // Whether the held folder at `path` was opened for reading its entries.
    bool readable(const std::string& path);
    // The identity of the held folder at `path`, without a call to the
    // system; none where it is not held.
    const FileId* identity(const std::string& path);
    // Takes `folder` into keeping.
    void hold(const std::string& path, Descriptor folder, const FileId& id, bool readable, Links links,
              bool by_path);
    using FolderHolds::hold_again;
    void release(const std::string& path);
    // Closes every folder: nothing stays open between walks. The bound is
    // taken afresh from the limit on open files.
    void forget();
    // The folder of the process's open files (/proc/self/fd), opened on
    // first use in a walk and closed with the walk: reopening a handle
    // through it is a single name's lookup. -1 where there is none.
    int open_files_folder();

private:
    std::error_code open_descriptor(std::string_view path, HeldFolder& folder, int& fd);
    std::error_code reopen_by_name(std::string_view path, HeldFolder& folder);
    void restore_parent(std::string_view path, const HeldFolder& child);
    void keep_open(HeldFolder& folder, Descriptor fd);
    void set_aside_beyond_bound();

    Descriptor open_files_ = Descriptor(-1);
    bool open_files_tried_ = false;
    std::size_t open_ = 0;
    std::size_t bound_ = 64;
    std::uint64_t clock_ = 0;
};

// The calling thread's held folders.
HeldFolders& held_folders();

}  // namespace velmora::mirror::posix
