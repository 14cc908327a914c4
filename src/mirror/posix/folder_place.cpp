/*
 * Finds where an open folder sits in its file system. statx gives the number of the mount the
 * descriptor was reached through, and /proc/self/fd gives the system's name for the folder. The
 * matching entry of a mount table read beforehand then turns that name into a device and a path
 * from the file system's root. This works only on Linux with STATX_MNT_ID; elsewhere every folder
 * is unplaced.
 */
#include "mirror/posix/folder_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "mirror/mirror_errors.h"

namespace velmora::mirror::posix {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// The name the system gives an open folder, by its descriptor: the mount
// point of the mount it was reached through, then its way below that.
std::error_code name_by_descriptor(int folder, std::string& out) {
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    std::string name(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), name.data(), name.size());
        if (length < 0) return last_error();
        // readlink truncates silently, so a result that fills the buffer may be cut: 256 bytes
        // filled means retry with 512.
        if (static_cast<std::size_t>(length) < name.size()) {
            name.resize(static_cast<std::size_t>(length));
            break;
        }
        name.resize(name.size() * 2);
    }
    // Only an absolute name can be matched against a mount point.
    if (name.empty() || name.front() != '/') return mirror_errc::unplaced;
    out = std::move(name);
    return {};
}

}  // namespace

std::error_code place_of_folder(int folder, const std::vector<Mount>& table, Place& out) {
#if defined(__linux__) && defined(STATX_MNT_ID)
    struct statx stx{};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) != 0) return last_error();
    // The kernel may leave the mount number unfilled; its bit in the mask says whether it did.
    if ((stx.stx_mask & STATX_MNT_ID) == 0) return mirror_errc::unplaced;
    std::string name;
    if (const std::error_code error = name_by_descriptor(folder, name)) return error;
    // Matching by mount number rather than by device tells apart two mounts of the same file
    // system.
    const auto mount = std::find_if(table.begin(), table.end(), [&](const Mount& m) { return m.id == stx.stx_mnt_id; });
    if (mount == table.end() || !place_in_mount(*mount, name, out)) return mirror_errc::unplaced;
    return {};
#else
    (void)folder;
    (void)table;
    (void)out;
    return mirror_errc::unplaced;
#endif
}

}  // namespace velmora::mirror::posix
