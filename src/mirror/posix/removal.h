// Removals by handle on POSIX platforms.
#pragma once

#include <system_error>

namespace velmora::mirror::posix {

// Removes everything inside the open folder `top`, relative to it, never
// following a link and never emptying another mount.
std::error_code remove_contents(int top);

}  // namespace velmora::mirror::posix
