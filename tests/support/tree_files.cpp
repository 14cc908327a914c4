/*
 * Shared path helpers for both systems. joined() builds paths in the system's form, and
 * build_tree() reads the short descriptions and hands each entry to the per-system make_folders(),
 * make_link(), make_hard_link(), make_pipe() and write_file(). without() filters a set of relative
 * paths.
 */
#include "support/tree_files.h"

#include <algorithm>
#include <stdexcept>

namespace velmora::test {

namespace {
#ifdef _WIN32
constexpr char SEPARATOR = '\\';
#else
constexpr char SEPARATOR = '/';
#endif

// The text before the last separator. With no separator, rfind gives npos and the whole path comes
// back.
std::string parent_of(const std::string& path) { return path.substr(0, path.rfind(SEPARATOR)); }
}  // namespace

std::string joined(const std::string& folder, const std::string& relative) {
    std::string path = folder + SEPARATOR + relative;
    // Replacement starts after `folder`, so only `relative` is changed: on Windows joined("C:\\t",
    // "a/b") gives "C:\\t\\a\\b".
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(folder.size()), path.end(), '/', SEPARATOR);
    return path;
}

void build_tree(const std::string& root, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        if (const std::size_t same = entry.find(" => "); same != std::string::npos) {
            const std::string link = joined(root, entry.substr(0, same));
            make_folders(parent_of(link));
            // A hard link's target is joined below `root`, while a link's text below is kept as
            // written.
            if (!make_hard_link(link, joined(root, entry.substr(same + 4))))
                throw std::runtime_error("cannot make a hard link at " + link);
        } else if (const std::size_t arrow = entry.find(" -> "); arrow != std::string::npos) {
            const std::string link = joined(root, entry.substr(0, arrow));
            make_folders(parent_of(link));
            if (!make_link(link, entry.substr(arrow + 4))) throw std::runtime_error("cannot make a link at " + link);
        } else if (entry.back() == '/') {
            make_folders(joined(root, entry.substr(0, entry.size() - 1)));
        } else if (entry.back() == '|') {
            const std::string pipe = joined(root, entry.substr(0, entry.size() - 1));
            make_folders(parent_of(pipe));
            make_pipe(pipe);
        } else {
            // The file's content is its own description, so "a/b.txt" holds "a/b.txt".
            write_file(joined(root, entry), entry);
        }
    }
}

std::set<std::string> without(std::set<std::string> paths, const std::vector<std::string>& removed) {
    std::erase_if(paths, [&](const std::string& path) {
        for (const std::string& gone : removed) {
            // Adding the separator matches whole names: removing "a" drops "a" and "a/b" but keeps
            // "ab".
            if (path == gone || path.starts_with(gone + SEPARATOR)) return true;
        }
        return false;
    });
    return paths;
}

}  // namespace velmora::test
