#include "app/settings/path_normalisers.h"

#include <algorithm>
#include <vector>

namespace velmora::app {

namespace {

using Segments = std::vector<std::string_view>;

// Splits `rest` at `separator` and resolves it lexically: empty and "."
// segments vanish; ".." removes the segment before it. With nothing left to
// remove, ".." vanishes after a root, and in a relative path it stays, since
// it then names a folder above the starting point.
Segments resolve_segments(std::string_view rest, char separator, bool rooted) {
    Segments kept;
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find(separator, start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view segment = rest.substr(start, end - start);
        if (segment == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!rooted) {
                kept.push_back(segment);
            }
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    return kept;
}

// `head` (drive, share, root) followed by the segments; a relative path that
// resolves to nothing is the current folder, ".".
std::string assemble(std::string head, const Segments& segments, char separator) {
    if (head.empty() && segments.empty()) return ".";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) head += separator;
        head += segments[i];
    }
    return head;
}

struct WindowsPrefix {
    std::string prefix;     // "D:", "\\server\share" or nothing
    std::string_view rest;  // what follows, starting with the root if any
};

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// `path` uses backslashes only. A network path opens with exactly two
// backslashes and a server name; the separators after the server collapse.
WindowsPrefix split_windows_prefix(std::string_view path) {
    if (path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\') {
        std::size_t server_end = path.find('\\', 2);
        if (server_end == std::string_view::npos) server_end = path.size();
        std::string prefix(path.substr(0, server_end));
        const std::size_t share_begin = path.find_first_not_of('\\', server_end);
        if (share_begin == std::string_view::npos) return {prefix, path.substr(server_end)};
        std::size_t share_end = path.find('\\', share_begin);
        if (share_end == std::string_view::npos) share_end = path.size();
        prefix += '\\';
        prefix += path.substr(share_begin, share_end - share_begin);
        return {prefix, path.substr(share_end)};
    }
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
        return {std::string(path.substr(0, 2)), path.substr(2)};
    }
    return {std::string(), path};
}

}  // namespace

std::string normalise_path_windows(std::string_view path) {
    if (path.empty()) return {};
    // "\\?\" hands the rest to the file system verbatim; Windows does not
    // normalise such a path, so neither do we.
    if (path.starts_with(R"(\\?\)")) return std::string(path);

    std::string backslashed(path);
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    const WindowsPrefix split = split_windows_prefix(backslashed);
    const bool rooted = !split.rest.empty() && split.rest.front() == '\\';
    const Segments segments = resolve_segments(split.rest, '\\', rooted);
    return assemble(rooted ? split.prefix + '\\' : split.prefix, segments, '\\');
}

std::string normalise_path_posix(std::string_view path) {
    if (path.empty()) return {};
    // A leading "//" may mean something else on some systems, but not on the
    // ones this program runs on: it collapses like any other "//".
    const bool rooted = path.front() == '/';
    const Segments segments = resolve_segments(path, '/', rooted);
    return assemble(rooted ? "/" : "", segments, '/');
}

}  // namespace velmora::app
