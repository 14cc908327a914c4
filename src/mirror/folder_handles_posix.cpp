/*
 * Caches up to eight open folder handles. locate() splits a path into one of these handles and its
 * last name, evicting the least recently used handle when it must open a new one. forget() closes
 * all of them.
 */
#include "mirror/folder_handles_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace velmora::mirror {

namespace {
#ifdef O_PATH
constexpr int HANDLE_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int HANDLE_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
}  // namespace

FolderHandles::Location FolderHandles::locate(const std::string& path) {
    const Location whole_path{AT_FDCWD, path.c_str()};
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return whole_path;
    const std::string_view name = std::string_view(path).substr(slash + 1);
    // A trailing slash, "." or ".." is not a single entry of the folder, so the whole path is used
    // instead.
    if (name.empty() || name == "." || name == "..") return whole_path;
    // For "/x" the folder is "/"; for "a/b/c" it is "a/b" and the name is "c".
    const std::string_view folder = slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);

    ++clock_;
    for (Slot& slot : slots_) {
        if (slot.fd >= 0 && slot.folder == folder) {
            slot.last_use = clock_;
            return {slot.fd, path.c_str() + slash + 1};
        }
    }
    const std::string folder_path(folder);
    const int fd = ::open(folder_path.c_str(), HANDLE_FLAGS);
    if (fd < 0) return whole_path;
    // Slots never used carry last_use 0, which is below any advanced clock_, so they are filled
    // before a live handle is closed.
    Slot& oldest = *std::min_element(slots_.begin(), slots_.end(),
                                     [](const Slot& a, const Slot& b) { return a.last_use < b.last_use; });
    if (oldest.fd >= 0) ::close(oldest.fd);
    oldest = {folder_path, fd, clock_};
    return {fd, path.c_str() + slash + 1};
}

void FolderHandles::forget() {
    for (Slot& slot : slots_) {
        if (slot.fd >= 0) ::close(slot.fd);
        slot = {};
    }
}

}  // namespace velmora::mirror
