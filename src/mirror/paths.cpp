#include "mirror/paths.h"

namespace velmora::mirror {

namespace {
std::string concat(std::string_view path, std::string_view separator, std::string_view name) {
    std::string joined;
    joined.reserve(path.size() + separator.size() + name.size());
    joined.append(path).append(separator).append(name);
    return joined;
}

bool is_bare_drive(std::string_view path) {
    return path.size() == 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}
}  // namespace

std::string join_path_windows(std::string_view path, std::string_view name) {
    const bool ends_with_separator = !path.empty() && (path.back() == '\\' || path.back() == '/');
    if (path.empty() || ends_with_separator || is_bare_drive(path)) return concat(path, "", name);
    return concat(path, "\\", name);
}

std::string join_path_posix(std::string_view path, std::string_view name) {
    if (path.empty() || path.back() == '/') return concat(path, "", name);
    return concat(path, "/", name);
}

#ifdef _WIN32
std::string join_path(std::string_view path, std::string_view name) { return join_path_windows(path, name); }
bool is_path_separator(char c) { return c == '\\' || c == '/'; }
#else
std::string join_path(std::string_view path, std::string_view name) { return join_path_posix(path, name); }
bool is_path_separator(char c) { return c == '/'; }
#endif

std::string_view final_segment(std::string_view path) {
    std::size_t start = path.size();
    while (start > 0 && !is_path_separator(path[start - 1])) --start;
    return path.substr(start);
}

}  // namespace velmora::mirror
