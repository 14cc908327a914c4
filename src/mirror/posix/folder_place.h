// Where an open folder sits in its file system, told by the system's mount
// table: a folder reached through a bind mount, through another mount of
// the same file system, or hidden in its tree by a mount made over a folder
// above it, sits where it sits, whatever way led to it.
#pragma once

#include <system_error>
#include <vector>

#include "mirror/posix/mount_table.h"

namespace velmora::mirror::posix {

// `folder` is an open descriptor (O_PATH will do). unplaced where the
// system does not say which mount the folder was reached through, or the
// table (read before) does not hold that mount or disagrees with it.
std::error_code place_of_folder(int folder, const std::vector<Mount>& table, Place& out);

}  // namespace velmora::mirror::posix
