// The run log's file handling: finding where the log's bytes live, reading
// them whole, writing the file anew without ever leaving it half written,
// and keeping an old log that cannot be read aside under another name.
// Failures throw std::system_error with the operating system's own wording.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::runlog {

// Where the log's bytes live: links are followed, even to a file not yet
// there, so that the rewrite replaces the file they point to and they stay.
std::filesystem::path followed_link(const std::filesystem::path& log_path);

// True when `path` names an entry, following links; false when it does not
// or when the test itself fails.
bool passes_existence_test(const std::filesystem::path& path);

// The file's bytes, as they are.
std::string read_whole_file(const std::filesystem::path& path);

// The temporary file beside `target` that replace_file_atomically writes.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes `bytes` to a new file beside `target`, puts it on the disk and
// renames it over `target`. On a failure the temporary file is removed and
// `target` is left as it was.
void replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// The name for keeping `log_path` aside: its stem, the date and time of
// `timestamp` as digits, a number from the second attempt on, its extension
// ("kiroku_20250102-093015.txt", "kiroku_20250102-093015_2.txt").
std::filesystem::path kept_log_path(const std::filesystem::path& log_path, std::string_view timestamp,
                                    int attempt);

// Renames the log to the first of those names that is free and returns it.
// Throws std::system_error when the rename fails or no name is free.
std::filesystem::path keep_log_aside(const std::filesystem::path& log_path, std::string_view timestamp);

}  // namespace velmora::runlog
