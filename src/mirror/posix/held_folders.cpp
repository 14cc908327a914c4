#include "mirror/posix/held_folders.h"

#include <fcntl.h>

#include <utility>

namespace velmora::mirror::posix {

HeldFolders::Location HeldFolders::locate(const std::string& path) const {
    const auto [held, name] = inside(path);
    if (held == nullptr) return {AT_FDCWD, path.c_str(), false, {}};
    // The last name runs to the end of the path: its view is terminated.
    return {held->fd.get(), name.data(), true, held->id};
}

int HeldFolders::descriptor(const std::string& path) const {
    const HeldFolder* held = find(path);
    return held == nullptr ? -1 : held->fd.get();
}

bool HeldFolders::readable(const std::string& path) const {
    const HeldFolder* held = find(path);
    return held != nullptr && held->readable;
}

void HeldFolders::hold(const std::string& path, Descriptor folder, const FileId& id, bool readable) {
    FolderHolds::hold(path, HeldFolder{std::move(folder), id, readable});
}

// Each thread walks with its own folders.
HeldFolders& held_folders() {
    thread_local HeldFolders held;
    return held;
}

}  // namespace velmora::mirror::posix
