// The system's table of mounts, as far as a run needs it: where each mount
// of a file system stands. Read afresh for each question, so a mount made
// or removed since is seen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmora::mirror::posix {

// The mount points of every mount of the file system `device` (a
// makedev() number), as the table names them. An error where the table
// cannot be read (no /proc, or not Linux).
std::error_code mount_points_of(std::uint64_t device, std::vector<std::string>& out);

// One line of /proc/self/mountinfo: the file system's device and the mount
// point, with the table's octal escapes ("\040" for a space) undone. False
// for a line that does not read as one.
bool read_mount_line(std::string_view line, std::uint64_t& device, std::string& mount_point);

}  // namespace velmora::mirror::posix
