// Reading a file whole, and writing one anew without ever leaving it half
// written. Both throw std::system_error with the operating system's wording.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::runlog {

// The file's bytes, as they are.
std::string read_whole_file(const std::filesystem::path& path);

// The temporary file beside `target` that replace_file_atomically writes.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes `bytes` to a new file beside `target`, puts it on the disk and
// renames it over `target`. On a failure the temporary file is removed and
// `target` is left as it was.
void replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace velmora::runlog
