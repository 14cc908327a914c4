// The folders a walk holds open (FileSystem::enter_folder), by the path the
// walk knows them by. A call on an entry directly inside a held folder
// resolves the entry's single name relative to the open folder, so a folder
// renamed, swapped for a link or mounted over on the way since it was
// entered changes nothing: the call still lands in the folder that was
// checked. Each thread keeps its own.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "mirror/file_system.h"

namespace velmora::mirror {

class HeldFolders {
public:
    // Where a path's last name lies: a held folder and the name inside it,
    // or (`held` false) the whole path from the working directory.
    struct Location {
        int folder;
        const char* name;  // points into the path passed to locate()
        bool held;
        FileId folder_id;
    };

    HeldFolders() = default;
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;
    ~HeldFolders() { forget(); }

    Location locate(const std::string& path) const;
    // The held folder at `path` itself, or -1.
    int descriptor(const std::string& path) const;
    // Takes `fd` into keeping.
    void hold(const std::string& path, int fd, const FileId& id, bool readable);
    // Holds a folder held already once more (one folder named as both of a
    // walk's roots); false where it is not held.
    bool hold_again(const std::string& path);
    // Whether the held folder at `path` was opened for reading its entries.
    bool readable(const std::string& path) const;
    // Closes the folder once every hold on it is released.
    void release(const std::string& path);
    // Closes every folder: nothing stays open between walks.
    void forget();

private:
    struct Held {
        int fd;
        FileId id;
        bool readable;
        int holds = 1;
    };
    static std::string_view key_of(std::string_view path);

    std::unordered_map<std::string, Held> folders_;
};

}  // namespace velmora::mirror
