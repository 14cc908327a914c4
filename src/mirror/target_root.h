// A run's target root that does not exist yet: made where the run's path
// says, but never inside the source tree. A folder above it that was
// swapped for a link into the source must not receive the run's folder.
#pragma once

#include <string>
#include <system_error>

#include "mirror/file_system.h"

namespace velmora::mirror {

// Makes the missing target root `dst` with its missing parents. The nearest
// folder that exists is held and placed against the source root (held by
// the caller and described by `source_root`); each missing folder is made
// inside the one above it as held. An error where nothing may or could be
// made.
std::error_code make_target_root(FileSystem& fs, const std::string& src, const EntryStatus& source_root,
                                 const std::string& dst);

}  // namespace velmora::mirror
