// The POSIX file system's entry calls (posix/entries.h).
#include "mirror/posix/entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "mirror/posix/held_folders.h"

namespace velmora::mirror::posix {

namespace {

// Whole seconds toward zero: the kernel keeps -1.5 s as (-2 s, +0.5 s).
std::int64_t whole_seconds(const struct timespec& t) {
    std::int64_t seconds = t.tv_sec;
    // -1.5 s comes as -2 s and +500000000 ns, which gives -1.
    if (seconds < 0 && t.tv_nsec > 0) seconds += 1;
    return seconds;
}

void add_entry(std::string_view name, unsigned char type, std::vector<FolderEntry>& entries) {
    // The kernel lists "." and ".." too; they are dropped so that `entries` holds only the
    // folder's own children.
    if (name == "." || name == "..") return;
    entries.push_back({std::string(name), kind_of_dirent(type)});
}

#if defined(__linux__)
// The kernel's listing read straight from the open folder, from its start:
// no second descriptor and no directory stream to set up and tear down for
// each of a walk's many listings.
std::error_code read_entries(int fd, std::vector<FolderEntry>& entries) {
    // getdents64 reads on from the descriptor's current offset, so without this rewind a second
    // listing through the same descriptor would find nothing.
    if (::lseek(fd, 0, SEEK_SET) != 0) return last_error();
    alignas(struct dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        // Zero bytes means the whole folder has been read.
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            add_entry(entry->d_name, entry->d_type, entries);
            // Records vary in length; d_reclen is the offset of the next one in the buffer.
            at += entry->d_reclen;
        }
    }
}
#else
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Through a directory stream of a descriptor of its own, from the start.
std::error_code read_entries(int fd, std::vector<FolderEntry>& entries) {
    // closedir closes the descriptor that fdopendir was given, so a duplicate is handed over and
    // `fd` stays open. The duplicate shares `fd`'s offset, so the rewind below moves `fd` too.
    Descriptor listing(::dup(fd));
    if (!listing.valid()) return last_error();
    if (::lseek(listing.get(), 0, SEEK_SET) != 0) return last_error();
    DirHandle dir(::fdopendir(listing.get()));
    if (!dir) return last_error();
    // From here `dir` owns the descriptor; releasing it keeps it from being closed twice.
    listing.release();
    for (;;) {
        // readdir returns null both at the end and on error, so errno is cleared first to tell the
        // two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) return errno == 0 ? std::error_code{} : last_error();
        add_entry(entry->d_name, entry->d_type, entries);
    }
}
#endif

}  // namespace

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
    // A file system that leaves d_type unset gives DT_UNKNOWN, and only a stat can then tell the
    // kind.
    case DT_UNKNOWN: return EntryKind::unknown;
    default: return EntryKind::other;
    }
}

#if defined(__linux__)
// statx, which also tells the root of a mount (a bind mount included).
std::error_code stat_entry(int folder, const char* name, int flags, EntryStatus& out) {
    struct statx stx{};
    if (::statx(folder, name, flags, STATX_BASIC_STATS, &stx) != 0) return last_error();
    out.kind = kind_of_mode(stx.stx_mode);
    out.size = stx.stx_size;
    out.mtime_seconds = whole_seconds({static_cast<time_t>(stx.stx_mtime.tv_sec), stx.stx_mtime.tv_nsec});
    // The major and minor numbers are joined into one device number, so that ids from here and
    // from identity_of's fstat can be compared.
    out.id = {static_cast<std::uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor)), stx.stx_ino};
    // The mask says which attributes the file system reports; the mount-root bit counts only where
    // it is both reported and set.
    out.mount_root = (stx.stx_attributes_mask & stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return {};
}

bool is_mount_root(int fd) {
    EntryStatus status;
    // An empty name with AT_EMPTY_PATH asks about `fd` itself. A failed stat counts as not a mount
    // root.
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

// Without statx, no folder is ever reported as a mount root.
bool is_mount_root(int) { return false; }
#endif

std::error_code list_open_folder(int fd, std::vector<FolderEntry>& entries) { return read_entries(fd, entries); }

std::error_code identity_of(int fd, FileId& out) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return last_error();
    out = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return {};
}

std::error_code stat_at(const std::string& path, int flags, EntryStatus& out) {
    // locate yields the held folder's descriptor and the path's last name; its error is returned
    // before anything is asked of the kernel.
    const HeldFolders::Location at = held_folders().locate(path);
    if (at.error) return at.error;
    return stat_entry(at.folder, at.name, flags, out);
}

std::error_code open_at(const std::string& path, int flags, Descriptor& out) {
    const HeldFolders::Location at = held_folders().locate(path);
    if (at.error) return at.error;
    out = Descriptor(::openat(at.folder, at.name, flags));
    return out.valid() ? std::error_code{} : last_error();
}

}  // namespace velmora::mirror::posix
