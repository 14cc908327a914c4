/*
 * Joins path texts to entry names and finds a path's parent under Windows and POSIX rules, from
 * the text alone. root_length_windows measures a Windows root (drive, UNC share, or a "\\?\" or
 * "\\.\" prefix) by chaining past_segment and past_drive. parent_within then drops trailing
 * separators, the last name and the separators before it, and never cuts into that root.
 */
#include "mirror/paths.h"

namespace velmora::mirror {

namespace {
std::string concat(std::string_view path, std::string_view separator, std::string_view name) {
    std::string joined;
    joined.reserve(path.size() + separator.size() + name.size());
    joined.append(path).append(separator).append(name);
    return joined;
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_bare_drive(std::string_view path) { return path.size() == 2 && path[1] == ':' && is_drive_letter(path[0]); }

// Where the segment starting at `at` ends, past its separator.
std::size_t past_segment(std::string_view path, std::size_t at) {
    while (at < path.size() && !is_path_separator_windows(path[at])) ++at;
    // The result lies just past the separator, or at the end where none follows: in "srv\share"
    // from 0 it is 4.
    return at < path.size() ? at + 1 : at;
}

// "C:" or "C:\" at `at`, or else one segment (a volume name).
std::size_t past_drive(std::string_view path, std::size_t at) {
    // From 4 in "\\?\C:\x", 'C' and ':' are followed by '\', giving 7.
    if (path.size() >= at + 2 && is_drive_letter(path[at]) && path[at + 1] == ':')
        return path.size() > at + 2 && is_path_separator_windows(path[at + 2]) ? at + 3 : at + 2;
    return past_segment(path, at);
}

// The path without its last name and the separators around it; the root
// (its first `root` characters) stays whole.
std::string_view parent_within(std::string_view path, std::size_t root, bool (*is_separator)(char)) {
    std::size_t end = path.size();
    while (end > root && is_separator(path[end - 1])) --end;
    // "C:\" with root 3 trims to 3, so it has no parent.
    if (end <= root) return {};  // the root itself, or nothing
    while (end > root && !is_separator(path[end - 1])) --end;
    while (end > root && is_separator(path[end - 1])) --end;
    // "C:\a\b\" with root 3: end goes 7, 6, then back past "b" to 5 and past "\" to 4, giving
    // "C:\a".
    return path.substr(0, end);
}
}  // namespace

bool is_path_separator_windows(char c) { return c == '\\' || c == '/'; }
bool is_path_separator_posix(char c) { return c == '/'; }

std::string join_path_windows(std::string_view path, std::string_view name) {
    const bool ends_with_separator = !path.empty() && is_path_separator_windows(path.back());
    // "D:" and "x" give "D:x": a backslash would turn the drive-relative path into the absolute
    // "D:\x". An empty path gives the name alone.
    if (path.empty() || ends_with_separator || is_bare_drive(path)) return concat(path, "", name);
    return concat(path, "\\", name);
}

std::string join_path_posix(std::string_view path, std::string_view name) {
    if (path.empty() || path.back() == '/') return concat(path, "", name);
    return concat(path, "/", name);
}

std::size_t root_length_windows(std::string_view path) {
    // The 8 characters of the prefix, then the server and share segments: "\\?\UNC\server\share\"
    // gives 8, 15, 21.
    if (path.starts_with("\\\\?\\UNC\\") || path.starts_with("\\\\.\\UNC\\"))
        return past_segment(path, past_segment(path, 8));
    if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) return past_drive(path, 4);
    // "\\server\share\" gives 2, 9, 15.
    if (path.size() >= 2 && is_path_separator_windows(path[0]) && is_path_separator_windows(path[1]))
        return past_segment(path, past_segment(path, 2));
    if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') return past_drive(path, 0);
    // "\a" has the one-character root "\"; "a\b" has none.
    return !path.empty() && is_path_separator_windows(path[0]) ? 1 : 0;
}

std::string_view parent_path_windows(std::string_view path) {
    return parent_within(path, root_length_windows(path), is_path_separator_windows);
}

std::string_view parent_path_posix(std::string_view path) {
    // Only one leading slash is root, so "//a" gives "/".
    return parent_within(path, path.starts_with('/') ? 1 : 0, is_path_separator_posix);
}

}  // namespace velmora::mirror
