// Path texts in the platform's own form: how a path and an entry name are
// joined, and which folder holds a path. Both rule sets are plain functions
// so that each can be tested on any platform; join_path, parent_path and
// is_path_separator pick the one of the platform they run on
// (posix/paths.cpp, windows/paths.cpp).
#pragma once

#include <cstddef>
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

// Windows: a backslash or a slash. POSIX: a slash.
bool is_path_separator_windows(char c);
bool is_path_separator_posix(char c);
// True for a character that separates path segments on this platform.
bool is_path_separator(char c);

// The folder that holds `path`, read from the text alone (links and ".."
// are not resolved): the path without its last name and the separators
// around it. A root keeps its own separator; a root or a bare name has no
// parent, given as the empty text. Windows: "C:\a" gives "C:\", "C:a" gives
// "C:", "\\server\share\a" gives "\\server\share\". POSIX: "/a" gives "/",
// "a/b/" gives "a".
std::string_view parent_path_windows(std::string_view path);
std::string_view parent_path_posix(std::string_view path);
// The platform's.
std::string_view parent_path(std::string_view path);

// How many characters of a Windows path its root takes, the part that
// cannot be created or removed: "C:\" 3, "C:" 2, "\" 1, "\\server\share\"
// 15, "\\?\C:\" 7, "\\?\UNC\server\share\" 21, a relative path 0.
std::size_t root_length_windows(std::string_view path);

}  // namespace velmora::mirror
