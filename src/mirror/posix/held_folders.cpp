#include "mirror/posix/held_folders.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "mirror/mirror_errors.h"
#include "mirror/paths.h"

namespace velmora::mirror::posix {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// A quarter of the limit on open files, so that the copies, listings and
// the rest of the process keep their share.
std::size_t descriptor_bound() {
    struct rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 4, 8, 1024);
}

bool same_folder(int fd, const FileId& id) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
           FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} == id;
}

int open_flags(const HeldFolder& folder) {
    int flags = O_DIRECTORY | O_CLOEXEC | (folder.readable ? O_RDONLY : O_PATH);
    if (folder.links == Links::refuse) flags |= O_NOFOLLOW;
    return flags;
}

std::string_view last_name(std::string_view path, std::string_view parent) {
    path.remove_prefix(parent.size());
    while (!path.empty() && is_path_separator(path.front())) path.remove_prefix(1);
    while (!path.empty() && is_path_separator(path.back())) path.remove_suffix(1);
    return path;
}

}  // namespace

HeldFolders::Location HeldFolders::locate(const std::string& path) {
    const auto [folder, folder_path, name] = inside_held(path);
    if (folder == nullptr) return {AT_FDCWD, path.c_str(), false, {}, {}};
    int fd = -1;
    const std::error_code error = open_descriptor(folder_path, *folder, fd);
    // The last name runs to the end of the path: its view is terminated.
    return {fd, name.data(), true, folder->id, error};
}

int HeldFolders::descriptor(const std::string& path, std::error_code& error) {
    HeldFolder* folder = find(path);
    if (folder == nullptr) return -1;
    int fd = -1;
    error = open_descriptor(path, *folder, fd);
    return fd;
}

const FileId* HeldFolders::identity(const std::string& path) {
    const HeldFolder* folder = find(path);
    return folder != nullptr ? &folder->id : nullptr;
}

bool HeldFolders::readable(const std::string& path) {
    const HeldFolder* folder = find(path);
    return folder != nullptr && folder->readable;
}

void HeldFolders::hold(const std::string& path, Descriptor fd, const FileId& id, bool readable, Links links,
                       bool by_path) {
    FolderHolds::hold(path, HeldFolder{Descriptor(-1), id, readable, links, by_path, 0});
    keep_open(*find(path), std::move(fd));
}

// A folder closed for good hands its place back to the one above it, where
// that was set aside: the walk goes on there next.
void HeldFolders::release(const std::string& path) {
    if (last_hold(path)) {
        HeldFolder& folder = *find(path);
        if (folder.fd.valid()) {
            restore_parent(path, folder);
            folder.fd = Descriptor(-1);
            --open_;
        }
    }
    FolderHolds::release(path);
}

int HeldFolders::open_files_folder() {
    if (!open_files_tried_) {
        open_files_tried_ = true;
        open_files_ = Descriptor(::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return open_files_.get();
}

void HeldFolders::forget() {
    FolderHolds::forget();
    open_files_ = Descriptor(-1);
    open_files_tried_ = false;
    open_ = 0;
    bound_ = descriptor_bound();
}

std::error_code HeldFolders::open_descriptor(std::string_view path, HeldFolder& folder, int& fd) {
    folder.used = ++clock_;
    if (!folder.fd.valid()) {
        if (const std::error_code error = reopen_by_name(path, folder)) return error;
    }
    fd = folder.fd.get();
    return {};
}

// From the folder above, itself opened again where it was set aside too.
std::error_code HeldFolders::reopen_by_name(std::string_view path, HeldFolder& folder) {
    const std::string_view parent = parent_path(path);
    HeldFolder* above = folder.by_path || parent.empty() ? nullptr : find(parent);
    if (above == nullptr) return make_error_code(mirror_errc::folder_replaced);
    int at = -1;
    if (const std::error_code error = open_descriptor(parent, *above, at)) return error;
    const std::string name(last_name(path, parent));
    Descriptor fd(::openat(at, name.c_str(), open_flags(folder)));
    if (!fd.valid()) {
        if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) return make_error_code(mirror_errc::folder_replaced);
        return last_error();
    }
    if (!same_folder(fd.get(), folder.id)) return make_error_code(mirror_errc::folder_replaced);
    keep_open(folder, std::move(fd));
    return {};
}

// Through ".." of the child: the folder the child lies in now, taken only
// if it is the one set aside. Where it is not (a child entered through a
// link lies elsewhere), the folder is opened by name when next needed.
void HeldFolders::restore_parent(std::string_view path, const HeldFolder& child) {
    const std::string_view parent = parent_path(path);
    HeldFolder* above = parent.empty() ? nullptr : find(parent);
    if (above == nullptr || above->fd.valid()) return;
    Descriptor fd(::openat(child.fd.get(), "..", (open_flags(*above) & ~O_NOFOLLOW)));
    if (fd.valid() && same_folder(fd.get(), above->id)) {
        above->used = ++clock_;
        keep_open(*above, std::move(fd));
    }
}

void HeldFolders::keep_open(HeldFolder& folder, Descriptor fd) {
    folder.fd = std::move(fd);
    folder.used = ++clock_;
    ++open_;
    set_aside_beyond_bound();
}

// Closes the folders used longest ago; never a root opened by its path, nor
// the one just used.
void HeldFolders::set_aside_beyond_bound() {
    while (open_ > bound_) {
        HeldFolder* oldest = nullptr;
        for_each([&](std::string_view, HeldFolder& folder) {
            if (!folder.fd.valid() || folder.by_path || folder.used == clock_) return;
            if (oldest == nullptr || folder.used < oldest->used) oldest = &folder;
        });
        if (oldest == nullptr) return;
        oldest->fd = Descriptor(-1);
        --open_;
    }
}

// Each thread walks with its own folders.
HeldFolders& held_folders() {
    thread_local HeldFolders held;
    return held;
}

}  // namespace velmora::mirror::posix
