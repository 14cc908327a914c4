// The mode files are created with (posix/creation_mode.h).
#include "mirror/posix/creation_mode.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

namespace velmora::mirror::posix {

namespace {

// The umask as the kernel reports it; -1 where it gives none. umask()
// itself cannot be read without being set.
int read_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return std::stoi(line.substr(6), nullptr, 8);
            } catch (...) {
                return -1;
            }
        }
    }
    return -1;
}

// What a walk has learnt, on its own thread: the umask, read once, and the
// last folder asked about (a walk copies a folder's files one after the
// other, so each folder is asked about once in a row).
struct WalkKnowledge {
    std::optional<int> umask;
    FileId folder_id;
    int folder_mask = -1;
};
thread_local WalkKnowledge known;

int walk_umask() {
    if (!known.umask) known.umask = read_umask();
    return *known.umask;
}

// What decides the mode of a file created in a folder: the umask, unless
// the folder holds a default ACL (-1 then, as where it cannot be read).
int mode_mask_of(int folder) {
    if (::fgetxattr(folder, "system.posix_acl_default", nullptr, 0) >= 0) return -1;
    if (errno != ENODATA && errno != ENOTSUP) return -1;  // ENOTSUP: no ACLs on this file system
    return walk_umask();
}

int cached_mode_mask(int folder, const FileId& folder_id) {
    if (folder_id == FileId{}) return mode_mask_of(folder);
    if (!(folder_id == known.folder_id)) {
        known.folder_mask = mode_mask_of(folder);
        known.folder_id = folder_id;
    }
    return known.folder_mask;
}

}  // namespace

bool created_with_exact_mode(int folder, const FileId& folder_id, mode_t mode) {
    if ((mode & ~static_cast<mode_t>(0777)) != 0) return false;
    const int mask = cached_mode_mask(folder, folder_id);
    return mask >= 0 && (mode & static_cast<mode_t>(mask)) == 0;
}

void forget_creation_modes() { known = {}; }

}  // namespace velmora::mirror::posix
