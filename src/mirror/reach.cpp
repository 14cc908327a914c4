#include "mirror/reach.h"

#include <algorithm>
#include <tuple>

#include "mirror/mirror_errors.h"
#include "mirror/paths.h"

namespace velmora::mirror {

namespace {

bool id_less(const FileId& a, const FileId& b) { return std::tie(a.device, a.inode) < std::tie(b.device, b.inode); }

bool chain_holds(const std::vector<EntryStatus>& chain, const FileId& id) {
    return std::any_of(chain.begin(), chain.end(), [&](const EntryStatus& folder) { return folder.id == id; });
}

// A held folder and every folder above it. A folder with none above it is
// the root of its drive or file system, whatever entering it said: the two
// answers come from two questions to the system, and between them another
// drive letter can come to show the folder (Wine answers from a cache of its
// drives). Taken as a mount, it is looked for among the other tree's folders.
std::error_code chain_of(FileSystem& fs, const std::string& path, const EntryStatus& folder,
                         std::vector<EntryStatus>& chain) {
    chain.assign(1, folder);
    std::vector<EntryStatus> above;
    if (const std::error_code error = fs.folders_above(path, above)) return error;
    if (above.empty()) chain.front().mount_root = true;
    chain.insert(chain.end(), above.begin(), above.end());
    return {};
}

}  // namespace

// Another mount of a folder shows the folder's identity but nothing of the
// way there, so the tree's folders are gathered once, the first time a
// mount on the tree's device is asked about. (The mount of a drive or a
// folder of another device, as a target usually is, costs nothing.)
bool TreeFolders::holds(const FileId& id) {
    if (id == root_id_) return true;
    if (id.device != root_id_.device) return false;
    if (!folders_) {
        folders_.emplace();
        collect(root_path_, 0);
        std::sort(folders_->begin(), folders_->end(), id_less);
    }
    return std::binary_search(folders_->begin(), folders_->end(), id, id_less);
}

// The real folders below `folder`, links not followed.
void TreeFolders::collect(const std::string& folder, int depth) {
    if (depth > MAX_NESTING) return;
    std::vector<FolderEntry> entries;
    if (fs_.list_folder(folder, entries)) return;
    for (const FolderEntry& entry : entries) {
        if (entry.kind != EntryKind::folder && entry.kind != EntryKind::unknown) continue;
        if (!is_joinable_name(entry.name)) continue;
        const std::string path = join_path(folder, entry.name);
        EntryStatus itself;
        if (fs_.link_status(path, itself) || itself.kind != EntryKind::folder) continue;
        folders_->push_back(itself.id);
        collect(path, depth + 1);
    }
}

std::error_code Reach::take(FileSystem& fs, const std::string& source_root, const EntryStatus& source,
                            const std::string& target_root, const EntryStatus& target, std::optional<Reach>& out) {
    std::vector<EntryStatus> source_chain, target_chain;
    if (const std::error_code error = chain_of(fs, source_root, source, source_chain)) return error;
    if (const std::error_code error = chain_of(fs, target_root, target, target_chain)) return error;
    out.emplace(Reach(fs, source_root, std::move(source_chain), target_root, std::move(target_chain)));
    return out->refuse_nesting();
}

std::error_code Reach::refuse_nesting() {
    switch (nesting()) {
    case Nesting::apart: return {};
    case Nesting::same: return mirror_errc::same_folder;
    case Nesting::target_inside_source: return mirror_errc::inside_source_tree;
    case Nesting::source_inside_target: return mirror_errc::holds_source_tree;
    }
    return {};
}

std::error_code nesting_of(FileSystem& fs, const std::string& source, const std::string& target, Nesting& out) {
    const WalkScope scope(fs);
    const EnteredFolder source_root(fs, source, Links::follow);
    if (source_root.error()) return source_root.error();
    // A target that names a file lies where its folder lies: a file in the
    // source itself is inside the source.
    std::string target_folder = target;
    std::optional<EnteredFolder> target_root;
    target_root.emplace(fs, target_folder, Links::follow);
    const bool names_a_file = target_root->error() == std::errc::not_a_directory;
    if (names_a_file) {
        target_folder = std::string(parent_path(target));
        target_root.emplace(fs, target_folder, Links::follow);
    }
    if (target_root->error()) return target_root->error();
    std::optional<Reach> reach;
    const std::error_code error =
        Reach::take(fs, source, source_root.status(), target_folder, target_root->status(), reach);
    if (!reach) return error;
    out = reach->nesting();
    if (names_a_file) out = out == Nesting::same || out == Nesting::target_inside_source ? Nesting::target_inside_source
                                                                                          : Nesting::apart;
    return {};
}

// A mount on the way could show a folder of the tree under another name.
// One that is also above the tree's root (the file system both lie on, the
// same file system mounted twice) cannot: only the others are looked for
// among the tree's folders.
bool Reach::lies_inside(const std::vector<EntryStatus>& chain, const std::vector<EntryStatus>& root_chain,
                        TreeFolders& folders) {
    const FileId& root = root_chain.front().id;
    for (std::size_t at = 0; at < chain.size(); ++at) {
        if (at > 0 && chain[at].id == root) return true;
        if (chain[at].mount_root && !chain_holds(root_chain, chain[at].id) && folders.holds(chain[at].id)) return true;
    }
    return false;
}

Nesting Reach::nesting() {
    if (source_chain_.front().id == target_chain_.front().id) return Nesting::same;
    if (lies_inside(target_chain_, source_chain_, source_folders_)) return Nesting::target_inside_source;
    if (lies_inside(source_chain_, target_chain_, target_folders_)) return Nesting::source_inside_target;
    return Nesting::apart;
}

std::error_code Reach::check_target_folder(const std::string& path, const EntryStatus& folder, bool through_link) {
    if (folder.id == source_root_id()) return mirror_errc::inside_source_tree;
    if (chain_holds(source_chain_, folder.id)) return mirror_errc::holds_source_tree;
    if (chain_holds(target_chain_, folder.id)) return mirror_errc::folder_loop;
    if (!through_link && !folder.mount_root) return {};
    std::vector<EntryStatus> chain;
    if (const std::error_code error = chain_of(fs_, path, folder, chain)) return error;
    if (lies_inside(chain, source_chain_, source_folders_)) return mirror_errc::inside_source_tree;
    return {};
}

}  // namespace velmora::mirror
