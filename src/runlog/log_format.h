// The fixed texts of the run log's layout.
#pragma once

#include <string_view>

namespace velmora::runlog {

// Frames every entry, on a line of its own above and below it.
inline constexpr std::string_view SEPARATOR = "========================================";

// Marks a piece of the old log as an entry worth keeping.
inline constexpr std::string_view DATE_LABEL = "バックアップ日時:";

// U+FEFF as an editor may put it at the start of the file.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

}  // namespace velmora::runlog
