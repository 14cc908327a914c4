// The file system of POSIX platforms. A thin layer over the system calls:
// every failure comes back as the errno the kernel gave, so its message is
// the operating system's own wording.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include "mirror/copy_seams.h"
#include "mirror/file_system.h"
#include "mirror/folder_handles_posix.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/temp_names.h"

namespace velmora::mirror {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

EntryKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::file;
    if (S_ISDIR(mode)) return EntryKind::folder;
    if (S_ISLNK(mode)) return EntryKind::link;
    return EntryKind::other;
}

EntryKind kind_of_dirent(unsigned char type) {
    switch (type) {
    case DT_REG: return EntryKind::file;
    case DT_DIR: return EntryKind::folder;
    case DT_LNK: return EntryKind::link;
    case DT_UNKNOWN: return EntryKind::unknown;
    default: return EntryKind::other;
    }
}

// Whole seconds toward zero: the kernel keeps -1.5 s as (-2 s, +0.5 s).
std::int64_t whole_seconds(const struct timespec& t) {
    std::int64_t seconds = t.tv_sec;
    if (seconds < 0 && t.tv_nsec > 0) seconds += 1;
    return seconds;
}

#if defined(__linux__)
// statx, which also tells the root of a mount (a bind mount included).
std::error_code stat_entry(int folder, const char* name, int flags, EntryStatus& out) {
    struct statx stx{};
    if (::statx(folder, name, flags, STATX_BASIC_STATS, &stx) != 0) return last_error();
    out.kind = kind_of_mode(stx.stx_mode);
    out.size = stx.stx_size;
    out.mtime_seconds = whole_seconds({static_cast<time_t>(stx.stx_mtime.tv_sec), stx.stx_mtime.tv_nsec});
    out.id = {static_cast<std::uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor)), stx.stx_ino};
    out.mount_root = (stx.stx_attributes_mask & stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return {};
}

bool is_mount_root(int fd) {
    EntryStatus status;
    return !stat_entry(fd, "", AT_EMPTY_PATH, status) && status.mount_root;
}
#else
std::error_code stat_entry(int folder, const char* name, int flags, EntryStatus& out) {
    struct stat st{};
    if (::fstatat(folder, name, &st, flags) != 0) return last_error();
    out.kind = kind_of_mode(st.st_mode);
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.mtime_seconds = whole_seconds(st.st_mtim);
    out.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return {};
}

bool is_mount_root(int) { return false; }
#endif

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, reporting the error a late write may only show here.
    std::error_code close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? std::error_code{} : last_error();
    }

private:
    int fd_;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Reads every entry of an open folder but "." and "..".
std::error_code read_entries(DIR* dir, std::vector<FolderEntry>& entries) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) return errno == 0 ? std::error_code{} : last_error();
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({std::string(name), kind_of_dirent(entry->d_type)});
    }
}

// Moves the `size` bytes of `in` to `out`, in the kernel where it can.
std::error_code copy_content(int in, int out, off_t size, const std::string& from) {
    const auto& after_content = copy_seams().after_content;
    std::uint64_t total = 0;
    const auto copied_more = [&](std::uint64_t n) {
        total += n;
        return after_content ? after_content(from, total) : std::error_code{};
    };
#if defined(__linux__)
    // copy_file_range lets the file system clone or copy in place. Where it
    // cannot, or the file holds other than its reported size (as in /proc),
    // plain reads and writes carry on from where it stopped.
    for (off_t copied = 0; copied < size;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - copied), 0);
        if (n > 0) {
            copied += n;
            if (const std::error_code error = copied_more(static_cast<std::uint64_t>(n))) return error;
            if (copied == size) return {};
            continue;
        }
        if (n == 0) break;
        if (copied > 0) return last_error();
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
            return last_error();
        break;
    }
#else
    (void)size;
#endif
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer + written, static_cast<size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR) continue;
                return last_error();
            }
            written += w;
        }
        if (const std::error_code error = copied_more(static_cast<std::uint64_t>(n))) return error;
    }
}

// A copy under construction: a file created exclusively under a fresh
// temporary name in the folder of its final place, removed again unless it
// is put in that place. Whatever stands at the final name (a file, a hard
// link shared with another tree, a link, a pipe or a device) is never
// opened: the finished copy takes its name in one rename.
class TempCopy {
public:
    // `folder` and `destination` as FolderHandles::locate gives them.
    TempCopy(int folder, std::string_view destination) : folder_(folder) {
        const std::size_t slash = destination.rfind('/');
        if (slash != std::string_view::npos) prefix_ = destination.substr(0, slash + 1);
    }
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    ~TempCopy() {
        if (fd_ >= 0) ::close(fd_);
        if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    }

    std::error_code create() {
        for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
            name_ = prefix_ + temp_file_name();
            fd_ = ::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ >= 0) return {};
            const std::error_code error = last_error();
            name_.clear();
            if (error != std::errc::file_exists) return error;
        }
        return std::make_error_code(std::errc::file_exists);
    }

    int fd() const { return fd_; }

    // Closes the copy, reporting a late write error, and renames it over
    // `destination` in the same folder.
    std::error_code put_in_place(const char* destination) {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return last_error();
        if (::renameat(folder_, name_.c_str(), folder_, destination) != 0) return last_error();
        name_.clear();
        return {};
    }

private:
    int folder_;
    std::string prefix_;
    std::string name_;
    int fd_ = -1;
};

bool changed_since(const struct stat& before, const struct stat& after) {
    return before.st_size != after.st_size || before.st_mtim.tv_sec != after.st_mtim.tv_sec ||
           before.st_mtim.tv_nsec != after.st_mtim.tv_nsec;
}

// The source's permission bits, without set-user-ID where the copy's owner
// is not the source's, and without set-group-ID where its group is not, as
// cp does without -p; and the source's times.
std::error_code give_mode_and_times(int out, const struct stat& source) {
    mode_t mode = source.st_mode & 07777;
    if ((mode & (S_ISUID | S_ISGID)) != 0) {
        struct stat copy{};
        if (::fstat(out, &copy) != 0) return last_error();
        if (copy.st_uid != source.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
        if (copy.st_gid != source.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    }
    if (::fchmod(out, mode) != 0) return last_error();
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(out, times) != 0) return last_error();
    return {};
}

// The folder a located name lies in must be the expected one. Where the
// folder could not be opened, asking for it by path gives the reason.
std::error_code folder_is(const FolderHandles::Location& at, const std::string& path, const FileId& expected) {
    const bool by_path = at.folder == AT_FDCWD && at.name == path.c_str();
    const std::size_t slash = path.rfind('/');
    const std::string folder = !by_path ? "." : slash == std::string::npos ? "." : path.substr(0, slash + 1);
    EntryStatus status;
    if (const std::error_code error = stat_entry(at.folder, folder.c_str(), 0, status)) return error;
    if (status.id != expected) return make_error_code(mirror_errc::folder_replaced);
    return {};
}

// Removes everything inside the open folder `dir_fd`, relative to it, never
// following a link: a folder swapped for a link meanwhile fails to open.
std::error_code remove_contents(int dir_fd) {
    const int listing_fd = ::dup(dir_fd);
    if (listing_fd < 0) return last_error();
    DirHandle dir(::fdopendir(listing_fd));
    if (!dir) {
        const std::error_code error = last_error();
        ::close(listing_fd);
        return error;
    }
    std::vector<FolderEntry> entries;
    if (const std::error_code error = read_entries(dir.get(), entries)) return error;
    dir.reset();

    for (const FolderEntry& entry : entries) {
        EntryKind kind = entry.kind;
        if (kind == EntryKind::unknown) {
            struct stat st{};
            if (::fstatat(dir_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
            kind = kind_of_mode(st.st_mode);
        }
        if (kind == EntryKind::folder) {
            Descriptor child(::openat(dir_fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid()) return last_error();
            // Another mount (a bind mount may show the source itself) is
            // never emptied; its mount point could not be removed anyway.
            if (is_mount_root(child.get())) return std::make_error_code(std::errc::device_or_resource_busy);
            if (const std::error_code error = remove_contents(child.get())) return error;
            if (::unlinkat(dir_fd, entry.name.c_str(), AT_REMOVEDIR) != 0) return last_error();
        } else if (::unlinkat(dir_fd, entry.name.c_str(), 0) != 0) {
            return last_error();
        }
    }
    return {};
}

bool is_directory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each thread walks with its own open folders.
FolderHandles& folder_handles() {
    thread_local FolderHandles handles;
    return handles;
}

std::error_code stat_at(const std::string& path, int flags, EntryStatus& out) {
    const FolderHandles::Location at = folder_handles().locate(path);
    return stat_entry(at.folder, at.name, flags, out);
}

int open_at(const std::string& path, int flags, mode_t mode = 0) {
    const FolderHandles::Location at = folder_handles().locate(path);
    return ::openat(at.folder, at.name, flags, mode);
}

class PosixFileSystem final : public FileSystem {
public:
    void begin_walk() override { folder_handles().forget(); }
    void end_walk() override { folder_handles().forget(); }

    std::error_code status(const std::string& path, EntryStatus& out) override { return stat_at(path, 0, out); }

    std::error_code link_status(const std::string& path, EntryStatus& out) override {
        return stat_at(path, AT_SYMLINK_NOFOLLOW, out);
    }

    std::error_code list_folder(const std::string& path, std::vector<FolderEntry>& entries) override {
        const int fd = open_at(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return last_error();
        DirHandle dir(::fdopendir(fd));
        if (!dir) {
            const std::error_code error = last_error();
            ::close(fd);
            return error;
        }
        return read_entries(dir.get(), entries);
    }

    std::error_code create_folders(const std::string& path) override {
        // Climb until a folder can be made or one exists, then make the
        // missing ones downwards. Works on prefixes of the path as given, so
        // there is no limit on depth beyond the platform's on path length.
        std::vector<std::size_t> missing;  // ends of the prefixes still to make, deepest first
        for (std::size_t end = path.size();;) {
            if (::mkdir(path.substr(0, end).c_str(), 0777) == 0) break;
            if (errno == EEXIST) {
                if (!missing.empty()) break;  // a file here makes the next mkdir fail
                return is_directory(path) ? std::error_code{} : last_error();
            }
            if (errno != ENOENT) return last_error();
            missing.push_back(end);
            end = parent_path(std::string_view(path).substr(0, end)).size();
            if (end == 0) return {ENOENT, std::system_category()};
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (::mkdir(path.substr(0, *it).c_str(), 0777) != 0 && errno != EEXIST) return last_error();
        }
        return {};
    }

    std::error_code copy_file(const std::string& from, const std::string& to) override {
        // Non-blocking so that a named pipe fails the type check below instead
        // of waiting for a writer.
        Descriptor in(open_at(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!in.valid()) return last_error();
        struct stat before{};
        if (::fstat(in.get(), &before) != 0) return last_error();
        if (!S_ISREG(before.st_mode)) return make_error_code(mirror_errc::not_a_regular_file);

        const FolderHandles::Location at = folder_handles().locate(to);
        TempCopy copy(at.folder, at.name);
        if (const std::error_code error = copy.create()) return error;
        if (const std::error_code error = copy_content(in.get(), copy.fd(), before.st_size, from)) return error;
        if (copy_seams().before_change_check) copy_seams().before_change_check(from);
        // A file written to meanwhile would give a copy of two versions.
        struct stat after{};
        if (::fstat(in.get(), &after) != 0) return last_error();
        if (changed_since(before, after)) return make_error_code(mirror_errc::changed_during_copy);
        if (const std::error_code error = give_mode_and_times(copy.fd(), before)) return error;
        return copy.put_in_place(at.name);
    }

    std::error_code remove_entry(const std::string& path, const FileId& parent) override {
        const FolderHandles::Location at = folder_handles().locate(path);
        if (const std::error_code error = folder_is(at, path, parent)) return error;
        if (::unlinkat(at.folder, at.name, 0) != 0) return last_error();
        return {};
    }

    // Works by handle from the folder the caller found the entry in, never
    // following a link at any level below it.
    std::error_code remove_folder_tree(const std::string& path, const FileId& parent) override {
        const FolderHandles::Location at = folder_handles().locate(path);
        if (const std::error_code error = folder_is(at, path, parent)) return error;
        Descriptor dir(::openat(at.folder, at.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid()) {
            const std::error_code error = last_error();
            struct stat st{};
            if (::fstatat(at.folder, at.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return make_error_code(mirror_errc::link_to_folder);
            return error;
        }
        if (is_mount_root(dir.get())) return std::make_error_code(std::errc::device_or_resource_busy);
        if (const std::error_code error = remove_contents(dir.get())) return error;
        if (const std::error_code error = dir.close()) return error;
        if (::unlinkat(at.folder, at.name, AT_REMOVEDIR) != 0) return last_error();
        return {};
    }

    std::error_code real_path(const std::string& path, std::string& out) override {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (!resolved) return last_error();
        out = resolved.get();
        return {};
    }
};

}  // namespace

FileSystem& real_file_system() {
    static PosixFileSystem fs;
    return fs;
}

}  // namespace velmora::mirror
