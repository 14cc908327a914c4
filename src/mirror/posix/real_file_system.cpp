// The file system of POSIX platforms. A thin layer over the system calls:
// every failure comes back as the errno the kernel gave, so its message is
// the operating system's own wording.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mirror/file_system.h"
#include "mirror/folder_holds.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/posix/creation_mode.h"
#include "mirror/posix/descriptor.h"
#include "mirror/posix/entries.h"
#include "mirror/posix/file_copy.h"
#include "mirror/posix/folder_place.h"
#include "mirror/posix/held_folders.h"
#include "mirror/posix/mount_table.h"
#include "mirror/posix/removal.h"
#include "mirror/posix/spellings.h"
#include "mirror/posix/volume_traits.h"

namespace velmora::mirror {

namespace {

using namespace posix;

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
        forget_creation_modes();
        forget_volume_rules();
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

    // Climbs by handle from the held folder only as far as the anchor: a
    // folder a level or two below it costs a call or two per level.
    std::error_code stays_below(const std::string& path, const FileId& anchor, bool& out) override {
        out = false;
        std::error_code error;
        const int held = held_folders().descriptor(path, error);
        if (error) return error;
        Descriptor opened(-1);
        if (held < 0 && (error = open_at(path, O_PATH | O_DIRECTORY | O_CLOEXEC, opened))) return error;
        int current = held >= 0 ? held : opened.get();
        Descriptor above(-1);
        FileId below{};
        for (int depth = 0; depth <= PATH_MAX; ++depth) {
            Descriptor parent(::openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!parent.valid()) return last_error();
            EntryStatus status;
            if ((error = stat_entry(parent.get(), "", AT_EMPTY_PATH, status))) return error;
            if (status.id == anchor) {
                out = true;
                return {};
            }
            if (depth > 0 && status.id == below) return {};  // the root: its ".." is itself
            below = status.id;
            above = std::move(parent);
            current = above.get();
        }
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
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
        // "No such file" for a name in a folder that is still there is the
        // volume refusing the name (exfat-fuse answers so).
        if (error == std::errc::no_such_file_or_directory && ::fstat(at.folder, &st) == 0 && st.st_nlink > 0)
            return make_error_code(mirror_errc::name_not_held);
        return error;
    }

    std::error_code copy_file(const std::string& from, const std::string& to, LeftTemp& left) override {
        VolumeTraits volume;
        volume_traits(std::string(parent_path(to)), volume);
        return posix::copy_into_held_folder(from, to, volume, left);
    }

    std::error_code remove_entry(const std::string& path, const FileId& parent) override {
        HeldFolders::Location at{};
        if (const std::error_code error = locate_change(held_folders(), path, &parent, at)) return error;
        if (::unlinkat(at.folder, at.name, 0) != 0) return last_error();
        return {};
    }

    // Works by handle from the folder the caller found the entry in, never
    // following a link at any level below it.
    std::error_code remove_folder_tree(const std::string& path, const FileId& parent) override {
        HeldFolders::Location at{};
        if (const std::error_code error = locate_change(held_folders(), path, &parent, at)) return error;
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

    // Asked once a walk for each volume: a held folder's identity names its
    // volume without a call to the system.
    std::error_code volume_traits(const std::string& folder, VolumeTraits& out) override {
        if (const FileId* id = held_folders().identity(folder)) {
            if (const std::optional<VolumeTraits> known = known_volume_rules(id->device)) {
                out = *known;
                return {};
            }
        }
        Descriptor held(-1);
        if (const std::error_code error = held_or_opened(folder, held)) {
            out = {.names_match_another_spelling = true, .case_told = false};
            return error;
        }
        return volume_traits_of(held.get(), out);
    }

    bool same_name_by_case_rules(std::string_view a, std::string_view b) const override {
        return same_name_ignoring_case(a, b);
    }
    std::string case_key(std::string_view name) const override { return upper_case_key(name); }

    std::error_code entry_name(const std::string& path, std::string& out) override {
        return listed_name_of(path, out);
    }

    std::error_code rename_entry(const std::string& path, const std::string& name) override {
        return respell_entry(path, name);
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
