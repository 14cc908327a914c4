// Copies on POSIX platforms (posix/file_copy.h).
#include "mirror/posix/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "mirror/copy_seams.h"
#include "mirror/folder_holds.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/posix/creation_mode.h"
#include "mirror/posix/descriptor.h"
#include "mirror/posix/entries.h"
#include "mirror/posix/held_folders.h"
#include "mirror/temp_names.h"
#include "mirror/volume_rules.h"

namespace velmora::mirror::posix {

namespace {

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

// A writer moves the change time with every write, also one that sets the
// modification time back afterwards; no caller can set it.
bool changed_since(const struct stat& before, const struct stat& after) {
    return before.st_size != after.st_size || before.st_mtim.tv_sec != after.st_mtim.tv_sec ||
           before.st_mtim.tv_nsec != after.st_mtim.tv_nsec || before.st_ctim.tv_sec != after.st_ctim.tv_sec ||
           before.st_ctim.tv_nsec != after.st_ctim.tv_nsec;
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

// Whether the volume can take the copy: a file larger than it holds, or
// (for a large file) than the room free to the one copying, is refused.
// A hole takes no room where the volume keeps holes.
std::error_code check_room(int folder, const struct stat& source, const VolumeTraits& volume) {
    const auto size = static_cast<std::uint64_t>(source.st_size);
    if (const std::error_code refused = size_refused(volume, size)) return refused;
    if (size < ROOM_ASKED_FROM) return {};
    struct statvfs room{};
    // A volume that cannot say (one that reports no blocks at all, as some
    // FUSE file systems do) is left to the copy itself to say what is wrong.
    if (::fstatvfs(folder, &room) != 0 || room.f_blocks == 0) return {};
    const std::uint64_t free_blocks = ::geteuid() == 0 ? room.f_bfree : room.f_bavail;
    const std::uint64_t allocated = static_cast<std::uint64_t>(source.st_blocks) * 512;
    const std::uint64_t needed = volume.sparse_files ? std::min(size, allocated) : size;
    return room_refused(needed, free_blocks * room.f_frsize);
}

// Whether the volume takes `name` in the open folder, asked where its rules
// for names are untold: an empty file made under the name and removed
// again. A name that is taken already is held.
std::error_code try_name(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? std::error_code{} : make_error_code(mirror_errc::name_not_held);
    ::close(fd);
    if (::unlinkat(folder, name, 0) != 0) return last_error();
    return {};
}

}  // namespace

std::error_code copy_into_held_folder(const std::string& from, const std::string& to, const VolumeTraits& volume,
                                      LeftTemp& left) {
    if (copy_seams().before_open) copy_seams().before_open(from);
    Descriptor in(-1);
    struct stat before{};
    if (const std::error_code error = open_regular_file(from, in, before)) return error;
    // Located after the source is open: opening it may set a held
    // folder aside, never the one located here.
    HeldFolders::Location at{};
    if (const std::error_code error = locate_change(held_folders(), to, nullptr, at)) return error;
    if (const std::error_code error = check_room(at.folder, before, volume)) return error;

    // Created with the source's mode where that is the mode it gets,
    // else private to its owner until the copy is complete.
    const mode_t mode = before.st_mode & 07777;
    const ModeGiven given = created_with_exact_mode(at.folder, at.folder_id, mode) ? ModeGiven::yes
                                                                                         : ModeGiven::no;
    TempCopy copy(at.folder, std::string(parent_path(to)));
    if (const std::error_code error = copy.create(given == ModeGiven::yes ? mode : 0600)) return error;
    // The folder takes new files (the temporary one): a name it refuses is
    // the volume's refusal of that name, found before the copy is written.
    if (!volume.names_told && some_volume_may_refuse(at.name)) {
        if (const std::error_code error = try_name(at.folder, at.name)) return error;
    }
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

}  // namespace velmora::mirror::posix
