// Line breaks of the run log: read as LF, CR LF or CR, held as LF,
// written as the platform's line end.
#pragma once

#include <string>
#include <string_view>

namespace velmora::runlog {

// `text` with every CR LF and every lone CR turned into LF.
std::string normalise_line_breaks(std::string_view text);

// `text` (LF line breaks) with every LF turned into the platform's line end.
std::string to_platform_line_ends(std::string_view text);

}  // namespace velmora::runlog
