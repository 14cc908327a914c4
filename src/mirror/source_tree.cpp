#include "mirror/source_tree.h"

#include <algorithm>
#include <tuple>

#include "mirror/mirror_errors.h"
#include "mirror/paths.h"

namespace velmora::mirror {

namespace {
bool id_less(const FileId& a, const FileId& b) { return std::tie(a.device, a.inode) < std::tie(b.device, b.inode); }
}  // namespace

std::error_code SourceTree::check_outside(const std::string& path, const EntryStatus& status, bool is_link) {
    if (status.id == root_id_) return mirror_errc::inside_source_tree;
    if (is_link) {
        std::string real;
        if (const std::error_code error = fs_.real_path(path, real)) return error;
        if (real_path_within(real)) return mirror_errc::inside_source_tree;
    } else if (status.mount_root && is_source_folder(status.id)) {
        return mirror_errc::inside_source_tree;
    }
    return {};
}

bool SourceTree::holds_root(const FileId& id) {
    if (!root_chain_) {
        root_chain_.emplace();
        std::string real;
        if (!fs_.real_path(root_path_, real)) {
            walk_up(fs_, real, [this](const FileId& folder) {
                root_chain_->push_back(folder);
                return false;
            });
        }
    }
    return id == root_id_ || std::find(root_chain_->begin(), root_chain_->end(), id) != root_chain_->end();
}

bool SourceTree::real_path_within(const std::string& real) {
    return walk_up(fs_, real, [this](const FileId& folder) { return folder == root_id_; });
}

// Another mount of a source folder shows nothing of the way there, so the
// source's own folders are gathered once, the first time a mount of the
// source's device is met. (The mount of a drive or a folder of another
// device, as a target usually is, costs nothing.)
bool SourceTree::is_source_folder(const FileId& id) {
    if (id.device != root_id_.device) return false;
    if (!folders_) {
        folders_.emplace(1, root_id_);
        collect_folders(root_path_, 0);
        std::sort(folders_->begin(), folders_->end(), id_less);
    }
    return std::binary_search(folders_->begin(), folders_->end(), id, id_less);
}

// The real folders below `folder`, links not followed.
void SourceTree::collect_folders(const std::string& folder, int depth) {
    if (depth > MAX_NESTING) return;
    std::vector<FolderEntry> entries;
    if (fs_.list_folder(folder, entries)) return;
    for (const FolderEntry& entry : entries) {
        if (entry.kind != EntryKind::folder && entry.kind != EntryKind::unknown) continue;
        const std::string path = join_path(folder, entry.name);
        EntryStatus itself;
        if (fs_.link_status(path, itself) || itself.kind != EntryKind::folder) continue;
        folders_->push_back(itself.id);
        collect_folders(path, depth + 1);
    }
}

}  // namespace velmora::mirror
