// The file system of POSIX platforms. A thin layer over the system calls:
// every failure comes back as the errno the kernel gave, so its message is
// the operating system's own wording.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <optional>
#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include "mirror/copy_seams.h"
#include "mirror/file_system.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/posix/creation_mode.h"
#include "mirror/posix/descriptor.h"
#include "mirror/posix/held_folders.h"
#include "mirror/posix/folder_place.h"
#include "mirror/posix/mount_table.h"
#include "mirror/temp_names.h"

namespace velmora::mirror {

namespace {

using posix::Descriptor;
using posix::held_folders;
using posix::HeldFolders;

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

// Counts what a copy has moved so far and lets a test act on it.
class Progress {
public:
    explicit Progress(const std::string& from) : from_(from) {}
    std::error_code add(std::uint64_t n) {
        total_ += n;
        const auto& after_content = copy_seams().after_content;
        return after_content ? after_content(from_, total_) : std::error_code{};
    }

private:
    const std::string& from_;
    std::uint64_t total_ = 0;
};

// Where copy_file_range cannot serve (another file system, or none on this
// kernel), plain reads and writes do.
bool falls_back_to_reads(int error) {
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EPERM;
}

// Moves bytes from `*in_at` to `*out_at` up to `end` (or the end of the
// input, where it holds less), advancing both.
std::error_code copy_range(int in, int out, off_t& in_at, off_t& out_at, off_t end, Progress& progress) {
#if defined(__linux__)
    // copy_file_range lets the file system clone or copy in place.
    bool kernel_copies = true;
    while (kernel_copies && in_at < end) {
        const ssize_t n = ::copy_file_range(in, &in_at, out, &out_at, static_cast<size_t>(end - in_at), 0);
        if (n > 0) {
            if (const std::error_code error = progress.add(static_cast<std::uint64_t>(n))) return error;
            continue;
        }
        if (n == 0) return {};
        if (!falls_back_to_reads(errno)) return last_error();
        kernel_copies = false;
    }
#endif
    char buffer[1 << 16];
    while (in_at < end) {
        const ssize_t n = ::pread(in, buffer, static_cast<size_t>(std::min<off_t>(end - in_at, sizeof buffer)), in_at);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::pwrite(out, buffer + written, static_cast<size_t>(n - written), out_at);
            if (w < 0) {
                if (errno == EINTR) continue;
                return last_error();
            }
            written += w;
            out_at += w;
        }
        in_at += n;
        if (const std::error_code error = progress.add(static_cast<std::uint64_t>(n))) return error;
    }
    return {};
}

// Copies only the stretches of `in` that hold data, each where it lies, and
// gives the copy the full size: the holes stay holes, as cp keeps them. An
// answer of "no holes here" from a file system without SEEK_DATA is false.
std::optional<std::error_code> copy_data_stretches(int in, int out, off_t size, Progress& progress) {
    for (off_t at = 0; at < size;) {
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole remains
            if (at == 0 && (errno == EINVAL || errno == EOPNOTSUPP)) return std::nullopt;
            return last_error();
        }
        const off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0) return last_error();
        off_t in_at = data, out_at = data;
        if (const std::error_code error = copy_range(in, out, in_at, out_at, hole, progress)) return error;
        at = hole;
    }
    if (::ftruncate(out, size) != 0) return last_error();
    return std::error_code{};
}

// Moves the `size` bytes of `in` to `out`; a file that holds fewer blocks
// than its size has holes, which the copy keeps.
std::error_code copy_content(int in, int out, const struct stat& source, const std::string& from) {
    Progress progress(from);
    const bool has_holes = static_cast<std::uint64_t>(source.st_blocks) * 512 < static_cast<std::uint64_t>(source.st_size);
    if (has_holes) {
        if (const std::optional<std::error_code> done = copy_data_stretches(in, out, source.st_size, progress))
            return *done;
    }
    off_t in_at = 0, out_at = 0;
    // A file that reports no size may still hold data (as in /proc): it is
    // read to its end.
    const off_t end = source.st_size > 0 ? source.st_size : std::numeric_limits<off_t>::max();
    return copy_range(in, out, in_at, out_at, end, progress);
}

// A copy under construction: a file created exclusively under a fresh
// temporary name in the held folder of its final place, removed again
// unless it is put in that place. Whatever stands at the final name (a
// file, a hard link shared with another tree, a link, a pipe or a device)
// is never opened: the finished copy takes its name in one rename.
class TempCopy {
public:
    TempCopy(int folder, std::string folder_path) : folder_(folder), folder_path_(std::move(folder_path)) {}
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    ~TempCopy() {
        LeftTemp ignored;
        discard(ignored);
    }

    std::error_code create(mode_t mode) {
        for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
            name_ = temp_file_name();
            fd_ = ::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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

    // Removes the unfinished copy; where that fails (a folder that takes
    // new files but lets none go), `left` names it.
    void discard(LeftTemp& left) {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        if (name_.empty()) return;
        if (::unlinkat(folder_, name_.c_str(), 0) != 0 && errno != ENOENT)
            left = {join_path(folder_path_, name_), last_error()};
        name_.clear();
    }

private:
    int folder_;
    std::string folder_path_;
    std::string name_;
    int fd_ = -1;
};

bool changed_since(const struct stat& before, const struct stat& after) {
    return before.st_size != after.st_size || before.st_mtim.tv_sec != after.st_mtim.tv_sec ||
           before.st_mtim.tv_nsec != after.st_mtim.tv_nsec;
}

// The source's permission bits, without set-user-ID where the copy's owner
// is not the source's, and without set-group-ID where its group is not, as
// cp does without -p (unless the copy was created with them exactly); and
// the source's times.
enum class ModeGiven : bool { no, yes };
std::error_code give_mode_and_times(int out, const struct stat& source, ModeGiven given) {
    mode_t mode = source.st_mode & 07777;
    if ((mode & (S_ISUID | S_ISGID)) != 0) {
        struct stat copy{};
        if (::fstat(out, &copy) != 0) return last_error();
        if (copy.st_uid != source.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
        if (copy.st_gid != source.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    }
    if (given == ModeGiven::no && ::fchmod(out, mode) != 0) return last_error();
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(out, times) != 0) return last_error();
    return {};
}

// Every entry of the open folder `fd` but "." and "..", read through a
// descriptor of its own.
std::error_code list_open_folder(int fd, std::vector<FolderEntry>& entries) {
    Descriptor listing(::dup(fd));
    if (!listing.valid()) return last_error();
    if (::lseek(listing.get(), 0, SEEK_SET) != 0) return last_error();
    DirHandle dir(::fdopendir(listing.get()));
    if (!dir) return last_error();
    listing.release();
    return read_entries(dir.get(), entries);
}

std::error_code identity_of(int fd, FileId& out) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return last_error();
    out = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return {};
}

// Removes everything inside the open folder `top`, relative to it, never
// following a link: a folder swapped for a link meanwhile fails to open.
// Only the folder being emptied is held, whatever the depth: the way back up
// goes through "..", taken only where it is the folder left on the way down.
std::error_code remove_contents(int top) {
    struct Level {
        std::vector<FolderEntry> entries;
        std::size_t next = 0;
        FileId id;
    };
    std::vector<Level> levels(1);  // the folders being emptied, `top` first
    Descriptor current(::dup(top));
    if (!current.valid()) return last_error();
    if (const std::error_code error = identity_of(current.get(), levels.back().id)) return error;
    if (const std::error_code error = list_open_folder(current.get(), levels.back().entries)) return error;
    while (true) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            if (levels.size() == 1) return {};
            Descriptor above(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!above.valid()) return last_error();
            levels.pop_back();
            FileId id;
            if (const std::error_code error = identity_of(above.get(), id)) return error;
            if (id != levels.back().id) return make_error_code(mirror_errc::folder_replaced);
            current = std::move(above);
            const FolderEntry& emptied = levels.back().entries[levels.back().next - 1];
            if (::unlinkat(current.get(), emptied.name.c_str(), AT_REMOVEDIR) != 0) return last_error();
            continue;
        }
        const FolderEntry& entry = level.entries[level.next++];
        EntryKind kind = entry.kind;
        if (kind == EntryKind::unknown) {
            struct stat st{};
            if (::fstatat(current.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
            kind = kind_of_mode(st.st_mode);
        }
        if (kind != EntryKind::folder) {
            if (::unlinkat(current.get(), entry.name.c_str(), 0) != 0) return last_error();
            continue;
        }
        Descriptor child(::openat(current.get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid()) return last_error();
        // Another mount (a bind mount may show the source itself) is never
        // emptied; its mount point could not be removed anyway.
        if (is_mount_root(child.get())) return std::make_error_code(std::errc::device_or_resource_busy);
        Level below;
        if (const std::error_code error = identity_of(child.get(), below.id)) return error;
        if (const std::error_code error = list_open_folder(child.get(), below.entries)) return error;
        levels.push_back(std::move(below));
        current = std::move(child);
    }
}

bool is_directory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A deep walk holds a folder open at every level of both trees: the soft
// limit on open files goes up to the hard one once.
void allow_deep_walks() {
    struct rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::error_code stat_at(const std::string& path, int flags, EntryStatus& out) {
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

// Opens a source file for reading, following links, only once it is known
// to be a regular file: the entry is first opened without being opened for
// reading (which wakes no pipe's writer and starts no device), examined, and
// then opened again for reading through /proc's view of that very handle,
// so that whatever is put in its place meanwhile is never opened.
std::error_code open_regular_file(const std::string& from, Descriptor& in, struct stat& st) {
#ifdef O_PATH
    Descriptor entry(-1);
    if (const std::error_code error = open_at(from, O_PATH | O_CLOEXEC, entry)) return error;
    if (::fstat(entry.get(), &st) != 0) return last_error();
    if (!S_ISREG(st.st_mode)) return make_error_code(mirror_errc::not_a_regular_file);
    // The same file again, whatever its name leads to by now.
    const int open_files = held_folders().open_files_folder();
    if (open_files < 0) return std::make_error_code(std::errc::no_such_file_or_directory);
    in = Descriptor(::openat(open_files, std::to_string(entry.get()).c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return last_error();
    return {};
#else
    // Without O_PATH: non-blocking, so that a named pipe put in the file's
    // place since it was listed fails the type check instead of waiting.
    if (const std::error_code error = open_at(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC, in)) return error;
#endif
    if (::fstat(in.get(), &st) != 0) return last_error();
    if (!S_ISREG(st.st_mode)) return make_error_code(mirror_errc::not_a_regular_file);
    return {};
}

// Where a change goes: a name inside a held folder, and that folder the one
// the caller found the entry in.
std::error_code locate_change(const std::string& path, const FileId* expected, HeldFolders::Location& at) {
    at = held_folders().locate(path);
    if (at.error) return at.error;
    if (!at.held) return make_error_code(mirror_errc::folder_not_open);
    if (expected != nullptr && at.folder_id != *expected) return make_error_code(mirror_errc::folder_replaced);
    return {};
}

// Climbs until a folder can be made or one exists, then makes the missing
// ones downwards. Works on prefixes of the path as given, so there is no
// limit on depth beyond the platform's on path length.
std::error_code create_folders_by_path(const std::string& path) {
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

// The folders above an open folder, nearest first: ".." of each folder is
// the one the system links above it (across a mount, the folder the mount
// stands in); at the root it is the root itself.
std::error_code folders_above_descriptor(Descriptor current, std::vector<EntryStatus>& out) {
    EntryStatus below;
    if (const std::error_code error = stat_entry(current.get(), "", AT_EMPTY_PATH, below)) return error;
    for (int depth = 0; depth <= PATH_MAX; ++depth) {
        Descriptor parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.valid()) return last_error();
        EntryStatus above;
        if (const std::error_code error = stat_entry(parent.get(), "", AT_EMPTY_PATH, above)) return error;
        if (above.id == below.id) return {};
        out.push_back(above);
        below = above;
        swap(current, parent);
    }
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

class PosixFileSystem final : public FileSystem {
public:
    PosixFileSystem() { allow_deep_walks(); }

    void begin_walk() override {
        held_folders().forget();
        posix::forget_creation_modes();
    }
    void end_walk() override { held_folders().forget(); }

    std::error_code enter_folder(const std::string& path, Links links, EntryStatus& out) override {
        std::error_code error;
        if (const int held = held_folders().descriptor(path, error); held >= 0 || error) {
            if (error) return error;
            if (const std::error_code e = stat_entry(held, "", AT_EMPTY_PATH, out)) return e;
            held_folders().hold_again(path);
            return {};
        }
        const HeldFolders::Location at = held_folders().locate(path);
        if (at.error) return at.error;
        int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        const bool refuse_link = at.held && links == Links::refuse;
        if (refuse_link) flags |= O_NOFOLLOW;
        bool readable = true;
        int fd = ::openat(at.folder, at.name, flags);
#ifdef O_PATH
        // A folder that may be passed through but not read is still held;
        // its listing then fails with the reason.
        if (fd < 0 && errno == EACCES) {
            readable = false;
            fd = ::openat(at.folder, at.name, (flags & ~O_ACCMODE) | O_PATH);
        }
#endif
        if (fd < 0) {
            if (refuse_link && (errno == ELOOP || errno == ENOTDIR)) return make_error_code(mirror_errc::entry_replaced);
            return last_error();
        }
        Descriptor folder(fd);
        if (const std::error_code e = stat_entry(fd, "", AT_EMPTY_PATH, out)) return e;
        if (out.kind != EntryKind::folder) {
            if (refuse_link) return make_error_code(mirror_errc::entry_replaced);
            return std::make_error_code(std::errc::not_a_directory);
        }
        held_folders().hold(path, std::move(folder), out.id, readable, at.held ? links : Links::follow, !at.held);
        return {};
    }

    void leave_folder(const std::string& path) override { held_folders().release(path); }

    std::error_code folders_above(const std::string& path, std::vector<EntryStatus>& out) override {
        Descriptor folder(-1);
        if (const std::error_code error = held_or_opened(path, folder)) return error;
        return folders_above_descriptor(std::move(folder), out);
    }

    // The table is read once both folders are open, so it holds the mounts
    // they were reached through.
    std::error_code sits_in_tree(const std::string& folder, const std::string& root, bool& out) override {
        out = false;
        Descriptor inner(-1), tree(-1);
        if (const std::error_code error = held_or_opened(folder, inner)) return error;
        if (const std::error_code error = held_or_opened(root, tree)) return error;
        std::vector<posix::Mount> table;
        if (const std::error_code error = posix::read_mount_table(table)) return error;
        posix::Place place, root_place;
        if (const std::error_code error = posix::place_of_folder(inner.get(), table, place)) return error;
        if (const std::error_code error = posix::place_of_folder(tree.get(), table, root_place)) return error;
        std::vector<posix::Place> tree_places;
        if (const std::error_code error = posix::places_of_tree(table, root_place, tree_places)) return error;
        out = std::any_of(tree_places.begin(), tree_places.end(),
                          [&](const posix::Place& shown) { return posix::lies_within(place, shown); });
        return {};
    }

    // Asked of the system's mount table: each mount of `device` is opened
    // where it stands, and lies in the tree where the root is among the
    // folders above it. A mount point that cannot be opened or climbed from
    // leaves the answer at yes, and so does a table that names no mount of
    // the device at all (one whose folders report devices of their own, as
    // btrfs subvolumes do): it cannot tell.
    std::error_code may_show_device(const std::string&, const FileId& root_id, std::uint64_t device,
                                    bool& out) override {
        out = true;
        if (device == root_id.device) return {};
        std::vector<std::string> mount_points;
        if (posix::mount_points_of(device, mount_points) || mount_points.empty()) return {};
        for (const std::string& point : mount_points) {
            Descriptor mounted(::open(point.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!mounted.valid()) return {};
            std::vector<EntryStatus> above;
            if (folders_above_descriptor(std::move(mounted), above)) return {};
            if (std::any_of(above.begin(), above.end(), [&](const EntryStatus& folder) { return folder.id == root_id; }))
                return {};
        }
        out = false;
        return {};
    }

    std::error_code status(const std::string& path, EntryStatus& out) override { return stat_at(path, 0, out); }

    std::error_code link_status(const std::string& path, EntryStatus& out) override {
        return stat_at(path, AT_SYMLINK_NOFOLLOW, out);
    }

    std::error_code list_folder(const std::string& path, std::vector<FolderEntry>& entries) override {
        std::error_code error;
        const int held = held_folders().descriptor(path, error);
        if (error) return error;
        if (held >= 0 && held_folders().readable(path)) return list_open_folder(held, entries);
        Descriptor folder(-1);
        if (held >= 0) {
            folder = Descriptor(::openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!folder.valid()) return last_error();
        } else if (const std::error_code e = open_at(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder)) {
            return e;
        }
        return list_open_folder(folder.get(), entries);
    }

    std::error_code create_folders(const std::string& path) override {
        const HeldFolders::Location at = held_folders().locate(path);
        if (at.error) return at.error;
        if (!at.held) return create_folders_by_path(path);
        if (::mkdirat(at.folder, at.name, 0777) == 0) return {};
        const std::error_code error = last_error();
        struct stat st{};
        if (error == std::errc::file_exists && ::fstatat(at.folder, at.name, &st, 0) == 0 && S_ISDIR(st.st_mode))
            return {};
        return error;
    }

    std::error_code copy_file(const std::string& from, const std::string& to, LeftTemp& left) override {
        if (copy_seams().before_open) copy_seams().before_open(from);
        Descriptor in(-1);
        struct stat before{};
        if (const std::error_code error = open_regular_file(from, in, before)) return error;
        // Located after the source is open: opening it may set a held
        // folder aside, never the one located here.
        HeldFolders::Location at{};
        if (const std::error_code error = locate_change(to, nullptr, at)) return error;

        // Created with the source's mode where that is the mode it gets,
        // else private to its owner until the copy is complete.
        const mode_t mode = before.st_mode & 07777;
        const ModeGiven given = posix::created_with_exact_mode(at.folder, at.folder_id, mode) ? ModeGiven::yes
                                                                                             : ModeGiven::no;
        TempCopy copy(at.folder, std::string(parent_path(to)));
        if (const std::error_code error = copy.create(given == ModeGiven::yes ? mode : 0600)) return error;
        const std::error_code error = [&]() -> std::error_code {
            if (const std::error_code e = copy_content(in.get(), copy.fd(), before, from)) return e;
            if (copy_seams().before_change_check) copy_seams().before_change_check(from);
            // A file written to meanwhile would give a copy of two versions.
            struct stat after{};
            if (::fstat(in.get(), &after) != 0) return last_error();
            if (changed_since(before, after)) return make_error_code(mirror_errc::changed_during_copy);
            if (const std::error_code e = give_mode_and_times(copy.fd(), before, given)) return e;
            return copy.put_in_place(at.name);
        }();
        if (error) copy.discard(left);
        return error;
    }

    std::error_code remove_entry(const std::string& path, const FileId& parent) override {
        HeldFolders::Location at{};
        if (const std::error_code error = locate_change(path, &parent, at)) return error;
        if (::unlinkat(at.folder, at.name, 0) != 0) return last_error();
        return {};
    }

    // Works by handle from the folder the caller found the entry in, never
    // following a link at any level below it.
    std::error_code remove_folder_tree(const std::string& path, const FileId& parent) override {
        HeldFolders::Location at{};
        if (const std::error_code error = locate_change(path, &parent, at)) return error;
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


private:
    // The held folder at `path`, or (a path held nowhere) the folder it
    // names now, links followed.
    static std::error_code held_or_opened(const std::string& path, Descriptor& out) {
        std::error_code error;
        const int held = held_folders().descriptor(path, error);
        if (error) return error;
        out = Descriptor(held >= 0 ? ::dup(held) : ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        return out.valid() ? std::error_code{} : last_error();
    }
};

}  // namespace

FileSystem& real_file_system() {
    static PosixFileSystem fs;
    return fs;
}

}  // namespace velmora::mirror
