// Keeping an old log that cannot be read under another name beside it, so
// that the new log written in its place loses none of its entries.
#pragma once

#include <filesystem>
#include <string_view>

namespace velmora::runlog {

// The name for keeping `log_path` aside: its stem, the date and time of
// `timestamp` as digits, a number from the second attempt on, its extension
// ("kiroku_20250102-093015.txt", "kiroku_20250102-093015_2.txt").
std::filesystem::path kept_log_path(const std::filesystem::path& log_path, std::string_view timestamp,
                                    int attempt);

// Renames the log to the first of those names that is free and returns it.
// Throws std::system_error when the rename fails or no name is free.
std::filesystem::path keep_log_aside(const std::filesystem::path& log_path, std::string_view timestamp);

}  // namespace velmora::runlog
