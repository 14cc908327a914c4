#include "app/start_checks.h"

#include "mirror/paths.h"

namespace velmora::app {

namespace {

// Length of `path` without its trailing separators, keeping a lone root one.
std::size_t trimmed_length(const std::string& path) {
    std::size_t length = path.size();
    while (length > 1 && mirror::is_path_separator(path[length - 1])) --length;
    return length;
}

}  // namespace

std::optional<std::string> parent_folder(const std::string& path) {
    const std::size_t length = trimmed_length(path);
    std::size_t cut = length;
    while (cut > 0 && !mirror::is_path_separator(path[cut - 1])) --cut;
    if (cut == 0 || cut == length) return std::nullopt;  // a bare name, or a root
    // The parent keeps its separator where it is a root ("/", "C:\", "\\").
    std::size_t parent_length = cut - 1;
    while (parent_length > 0 && mirror::is_path_separator(path[parent_length - 1])) --parent_length;
    if (parent_length == 0 || path[parent_length - 1] == ':') return path.substr(0, cut);
    return path.substr(0, parent_length);
}

bool lies_inside(mirror::FileSystem& fs, const std::string& inner, const std::string& outer) {
    mirror::EntryStatus outer_status;
    std::string inner_real;
    if (fs.status(outer, outer_status) || fs.real_path(inner, inner_real)) return false;
    // Walk up from the inner folder's real location; one of its ancestors
    // being the outer folder itself puts it inside.
    for (auto ancestor = parent_folder(inner_real); ancestor; ancestor = parent_folder(*ancestor)) {
        mirror::EntryStatus status;
        if (!fs.status(*ancestor, status) && status.id == outer_status.id) return true;
    }
    return false;
}

std::optional<StartRefusal> check_start(mirror::FileSystem& fs, const std::string& src, const std::string& tgt) {
    if (src.empty() || tgt.empty()) return StartRefusal::path_missing;
    if (!mirror::exists(fs, src)) return StartRefusal::source_missing;
    if (!mirror::exists(fs, tgt)) return StartRefusal::target_missing;
    if (!mirror::is_folder(fs, src)) return StartRefusal::source_not_folder;
    if (lies_inside(fs, tgt, src)) return StartRefusal::target_inside_source;
    if (lies_inside(fs, src, tgt)) return StartRefusal::source_inside_target;
    return std::nullopt;
}

}  // namespace velmora::app
