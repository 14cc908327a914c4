#include "app/start_checks.h"

#include "mirror/paths.h"

namespace velmora::app {

bool lies_inside(mirror::FileSystem& fs, const std::string& inner, const std::string& outer) {
    mirror::EntryStatus outer_status;
    std::string inner_real;
    if (fs.status(outer, outer_status) || fs.real_path(inner, inner_real)) return false;
    // One of the inner folder's ancestors being the outer folder itself puts
    // it inside.
    return mirror::walk_up(fs, mirror::parent_path(inner_real),
                           [&](const mirror::FileId& id) { return id == outer_status.id; });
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
