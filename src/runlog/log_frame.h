// The run log's file text: every entry framed by separator lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::runlog {

// `entry` (LF line breaks) with every line that would read as a separator
// line moved in by one space, so that the next merge does not cut the entry
// there. Only a path or skip record holding a line break can make one.
std::string protect_separator_lines(std::string_view entry);

// The whole file's text: for each entry, a separator line, the entry, a
// separator line and an empty line; line breaks as the platform's.
std::string frame_entries(const std::vector<std::string>& entries);

}  // namespace velmora::runlog
