#include "mirror/target_root.h"

#include <list>
#include <optional>
#include <vector>

#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/reach.h"

namespace velmora::mirror {

std::error_code make_target_root(FileSystem& fs, const std::string& src, const EntryStatus& source_root,
                                 const std::string& dst) {
    // The missing folders, deepest first, up to the nearest that exists.
    std::vector<std::string> missing;
    std::string existing = dst;
    for (EntryStatus status; const std::error_code error = fs.status(existing, status);) {
        if (existing == ".") return error;
        missing.push_back(existing);
        std::string parent(parent_path(existing));
        existing = parent.empty() ? "." : std::move(parent);
    }
    const EnteredFolder anchor(fs, existing, Links::follow);
    if (anchor.error()) return anchor.error();
    std::optional<Reach> reach;
    const std::error_code placing = Reach::take(fs, src, source_root, existing, anchor.status(), reach);
    if (!reach) return placing;
    Nesting nesting = Nesting::apart;
    if (const std::error_code error = reach->nesting(nesting)) return error;
    if (nesting == Nesting::same || nesting == Nesting::target_inside_source) return mirror_errc::inside_source_tree;
    // Each made inside the one above, held, so that no path is looked up
    // again on the way down.
    std::list<EnteredFolder> made;
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (const std::error_code error = fs.create_folders(*folder)) return error;
        made.emplace_back(fs, *folder, Links::refuse);
        if (made.back().error()) return made.back().error();
    }
    return {};
}

}  // namespace velmora::mirror
