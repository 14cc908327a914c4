// Lexical path normalisation by the rules of Windows and of POSIX. Plain C++
// with no Qt, so that both rule sets can be tested on any platform.
#pragma once

#include <string>
#include <string_view>

namespace velmora::app {

// Slashes become backslashes; repeated separators collapse, except the two
// that open \\server\share; "." segments vanish; ".." removes the segment
// before it and vanishes right after the root; a trailing separator goes,
// except at the root of a drive or a share. Drive, root and letter case stay.
std::string normalise_path_windows(std::string_view path);

// Repeated slashes collapse (a leading "//" too); "." segments vanish; ".."
// removes the segment before it and vanishes right after the root; no
// trailing slash, except the root "/" itself.
std::string normalise_path_posix(std::string_view path);

}  // namespace velmora::app
