// Path texts in the platform's own form, and how a path and an entry name
// are joined. Both rule sets are plain functions so that each can be tested
// on any platform; join_path picks the one of the platform it runs on.
#pragma once

#include <string>
#include <string_view>

namespace velmora::mirror {

// Windows: one backslash between path and name, unless the path already ends
// with a backslash or slash ("D:\") or is a bare drive ("D:"), in which case
// the name follows directly.
std::string join_path_windows(std::string_view path, std::string_view name);

// POSIX: one slash between path and name, unless the path already ends with one.
std::string join_path_posix(std::string_view path, std::string_view name);

// The platform's join.
std::string join_path(std::string_view path, std::string_view name);

// True for a character that separates path segments on this platform.
bool is_path_separator(char c);

// The last segment of a path ("b" for "a/b"), by this platform's separators.
std::string_view final_segment(std::string_view path);

}  // namespace velmora::mirror
