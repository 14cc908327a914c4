// The system's table of mounts, as far as a run needs it: where each mount
// of a file system stands, and which folder of that file system it shows.
// Read afresh for each question, so a mount made or removed since is seen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmora::mirror::posix {

// One mount: its number and its parent's, the file system's device (a
// makedev() number), the folder of the file system it shows ("/" for the
// whole of it, "/a/b" for a bind mount of a/b), where it stands, and the
// file system's type ("ext4", "fuse.exfat"), source ("/dev/sdb1") and own
// options, where the line gives them.
struct Mount {
    std::uint64_t id = 0;
    std::uint64_t parent = 0;
    std::uint64_t device = 0;
    std::string root;
    std::string point;
    std::string type = {};
    std::string source = {};
    std::string super_options = {};
};

// Where a folder sits: its file system, and its path from that file
// system's own root, whichever mount shows it.
struct Place {
    std::uint64_t device = 0;
    std::string path;
};

// One line of /proc/self/mountinfo, with the table's octal escapes ("\040"
// for a space) undone. False for a line that does not read as one.
bool read_mount_line(std::string_view line, Mount& out);

// The whole table. An error where it cannot be read (no /proc, or not Linux).
std::error_code read_mount_table(std::vector<Mount>& out);

// The mount points of every mount of the file system `device`.
std::error_code mount_points_of(std::uint64_t device, std::vector<std::string>& out);

// The first mount of the file system `device`; no such entry where the
// table holds none.
std::error_code mount_of(std::uint64_t device, Mount& out);

// Whether `inner` is `outer` or lies below it: the same file system, and
// `outer`'s path a leading part of `inner`'s, name by name.
bool lies_within(const Place& inner, const Place& outer);

// Where a folder the system names `path` sits, `mount` being the mount it
// was reached through: the mount's shown folder, followed by what `path`
// has below the mount point. False where `path` is not below that point.
bool place_in_mount(const Mount& mount, std::string_view path, Place& out);

// The tree at `root` as places: `root` itself, and the folder shown by every
// mount that stands inside the tree, however deep and on whatever file
// system, since all of what such a mount shows, wherever else it is also
// mounted, is the tree's. An error (unplaced) where a mount's point cannot
// be placed in its parent's file system.
std::error_code places_of_tree(const std::vector<Mount>& table, const Place& root, std::vector<Place>& out);

}  // namespace velmora::mirror::posix
