// Open handles of the folders a walk is working in, so that a call on one of
// their entries resolves a single name relative to the open folder instead of
// walking the whole path again. A handful is enough: a walk works in one
// source and one target folder at a time, and their parents on the way back.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velmora::mirror {

class FolderHandles {
public:
    // Where a path's last name lies: an open folder and the name inside it,
    // or (where the folder cannot be opened) the whole path from the working
    // directory, so that the call fails as it would on the path itself.
    struct Location {
        int folder;
        const char* name;  // points into the path passed to locate()
    };

    FolderHandles() = default;
    FolderHandles(const FolderHandles&) = delete;
    FolderHandles& operator=(const FolderHandles&) = delete;
    ~FolderHandles() { forget(); }

    Location locate(const std::string& path);
    // Closes every handle; the next walk opens the folders afresh, so it sees
    // folders renamed or replaced since.
    void forget();

private:
    struct Slot {
        std::string folder;
        int fd = -1;
        std::uint64_t last_use = 0;
    };
    std::array<Slot, 8> slots_;
    std::uint64_t clock_ = 0;
};

}  // namespace velmora::mirror
