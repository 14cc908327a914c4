/*
 * Maps folder paths, with trailing slashes stripped, to held descriptors together with their
 * identity and hold count. locate() lets a call on an entry act relative to its held folder.
 * release() closes a descriptor once no hold remains, and forget() closes them all.
 */
#include "mirror/held_folders_posix.h"

#include <fcntl.h>
#include <unistd.h>

namespace velmora::mirror {

// "dst/" and "dst" are one folder: joined names follow a single separator.
std::string_view HeldFolders::key_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

HeldFolders::Location HeldFolders::locate(const std::string& path) const {
    const Location whole_path{AT_FDCWD, path.c_str(), false, {}};
    const std::size_t slash = path.rfind('/');
    // A path with no slash, or one ending in a slash, has no single last name, so it resolves from
    // the working directory and is marked unheld.
    if (slash == std::string::npos || slash + 1 == path.size()) return whole_path;
    const std::string_view folder = slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
    // Looking the folder part up by its key means "a//b" finds the folder held as "a".
    const auto it = folders_.find(std::string(key_of(folder)));
    if (it == folders_.end()) return whole_path;
    return {it->second.fd, path.c_str() + slash + 1, true, it->second.id};
}

int HeldFolders::descriptor(const std::string& path) const {
    const auto it = folders_.find(std::string(key_of(path)));
    return it == folders_.end() ? -1 : it->second.fd;
}

bool HeldFolders::readable(const std::string& path) const {
    const auto it = folders_.find(std::string(key_of(path)));
    return it != folders_.end() && it->second.readable;
}

void HeldFolders::hold(const std::string& path, int fd, const FileId& id, bool readable) {
    folders_.emplace(std::string(key_of(path)), Held{fd, id, readable});
}

bool HeldFolders::hold_again(const std::string& path) {
    const auto it = folders_.find(std::string(key_of(path)));
    if (it == folders_.end()) return false;
    ++it->second.holds;
    return true;
}

void HeldFolders::release(const std::string& path) {
    const auto it = folders_.find(std::string(key_of(path)));
    // Paths not held are ignored, and the descriptor is closed only when its last hold goes.
    if (it == folders_.end() || --it->second.holds > 0) return;
    ::close(it->second.fd);
    folders_.erase(it);
}

void HeldFolders::forget() {
    for (const auto& [path, held] : folders_) ::close(held.fd);
    folders_.clear();
}

}  // namespace velmora::mirror
