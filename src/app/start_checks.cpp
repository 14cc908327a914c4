#include "app/start_checks.h"

#include "mirror/reach.h"

namespace velmora::app {

std::optional<StartRefusal> check_start(mirror::FileSystem& fs, const std::string& src, const std::string& tgt) {
    if (src.empty() || tgt.empty()) return StartRefusal::path_missing;
    if (!mirror::exists(fs, src)) return StartRefusal::source_missing;
    if (!mirror::exists(fs, tgt)) return StartRefusal::target_missing;
    if (!mirror::is_folder(fs, src)) return StartRefusal::source_not_folder;
    // Compared by identity, through every link, mount, junction or drive
    // letter on the way; a target that cannot be entered (a file) is the
    // passes' to record.
    mirror::Nesting nesting = mirror::Nesting::apart;
    if (mirror::nesting_of(fs, src, tgt, nesting)) return std::nullopt;
    if (nesting == mirror::Nesting::target_inside_source) return StartRefusal::target_inside_source;
    if (nesting == mirror::Nesting::source_inside_target) return StartRefusal::source_inside_target;
    return std::nullopt;
}

}  // namespace velmora::app
