#include "mirror/reach.h"

#include <algorithm>
#include <tuple>

#include "mirror/mirror_errors.h"
#include "mirror/paths.h"

namespace velmora::mirror {

bool TreeFolders::IdLess::operator()(const FileId& a, const FileId& b) const {
    return std::tie(a.device, a.inode, a.inode_high) < std::tie(b.device, b.inode, b.inode_high);
}

namespace {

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
// folder of a file system that can show in the tree is asked about. (A
// target on a drive mounted nowhere in the source, as a backup drive
// usually is, costs a look at the mount table.)
std::error_code TreeFolders::holds(const FileId& id, bool& out) {
    out = id == root_id_;
    if (out) return {};
    if (folders_ && folders_->contains(id)) {
        out = true;
        return {};
    }
    // A file system the gathering did not meet may have been mounted in the
    // tree since: the mount table is asked afresh, and the tree gathered anew
    // where it can show there (once for each such file system).
    if (!folders_ || (!devices_.contains(id.device) && !asked_.contains(id.device))) {
        bool may_show = true;
        if (const std::error_code error = fs_.may_show_device(root_path_, root_id_, id.device, may_show)) return error;
        if (!may_show) return {};
        folders_.emplace();
        folders_->insert(root_id_);
        devices_ = {root_id_.device};
        asked_.insert(id.device);
        gathering_error_.clear();
        collect(root_path_, 0);
    }
    out = folders_->contains(id);
    // Where part of the tree went unseen, a folder not found may lie there.
    if (!out && gathering_error_) return mirror_errc::unplaced;
    return {};
}

// The real folders below `folder`, which is held: each entered by its name
// from there, links refused, mounts crossed; each folder once, however many
// mounts show it. A folder that cannot be entered (on Windows one held as
// the other root, which shares no deletion) still counts by its identity;
// what lies below it, and below a folder that cannot be listed, goes
// unseen, and the first such error is kept.
void TreeFolders::collect(const std::string& folder, int depth) {
    std::vector<FolderEntry> entries;
    if (const std::error_code error = fs_.list_folder(folder, entries)) return unseen(error);
    for (const FolderEntry& entry : entries) {
        if (entry.kind != EntryKind::folder && entry.kind != EntryKind::unknown) continue;
        if (!is_joinable_name(entry.name)) {
            unseen(mirror_errc::unjoinable_name);
            continue;
        }
        const std::string path = join_path(folder, entry.name);
        const EnteredFolder child(fs_, path, Links::refuse);
        if (child.error()) {
            EntryStatus itself;
            const std::error_code error = fs_.link_status(path, itself);
            if (!error && itself.kind == EntryKind::folder) folders_->insert(itself.id);
            // Listed without a kind, and no folder: nothing to gather.
            if (!error && entry.kind == EntryKind::unknown && itself.kind != EntryKind::folder) continue;
            unseen(child.error());
            continue;
        }
        if (!folders_->insert(child.status().id).second) continue;
        devices_.insert(child.status().id.device);
        if (depth >= MAX_NESTING) {
            unseen(mirror_errc::unplaced);
            continue;
        }
        collect(path, depth + 1);
    }
}

void TreeFolders::unseen(const std::error_code& error) {
    if (!gathering_error_) gathering_error_ = error;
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
    Nesting nesting = Nesting::apart;
    if (const std::error_code error = this->nesting(nesting)) return error;
    switch (nesting) {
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
    if (const std::error_code unplaced = reach->nesting(out)) return unplaced;
    if (names_a_file) out = out == Nesting::same || out == Nesting::target_inside_source ? Nesting::target_inside_source
                                                                                          : Nesting::apart;
    return {};
}

// A mount on the way could show a folder of the tree under another name.
// One that is also above the tree's root (the file system both lie on)
// shows the root itself on the way, if the folder lies in the tree: only
// the others are looked for among the tree's folders.
std::error_code Reach::lies_inside(const std::vector<EntryStatus>& chain, const std::vector<EntryStatus>& root_chain,
                                   TreeFolders& folders, bool& out) {
    const FileId& root = root_chain.front().id;
    out = std::any_of(chain.begin() + 1, chain.end(), [&](const EntryStatus& folder) { return folder.id == root; });
    for (std::size_t at = 0; !out && at < chain.size(); ++at) {
        if (!chain[at].mount_root || chain_holds(root_chain, chain[at].id)) continue;
        if (const std::error_code error = folders.holds(chain[at].id, out)) return error;
    }
    return {};
}

// A folder a later mount hides in the tree keeps its identity but is met
// by no gathering and shows no tree folder above it: where it sits in its
// file system still tells.
std::error_code Reach::lies_inside(const std::string& path, const std::vector<EntryStatus>& chain,
                                   const std::string& root, const std::vector<EntryStatus>& root_chain,
                                   TreeFolders& folders, bool& out) {
    if (const std::error_code error = lies_inside(chain, root_chain, folders, out)) return error;
    if (out) return {};
    return fs_.sits_in_tree(path, root, out);
}

std::error_code Reach::nesting(Nesting& out) {
    out = Nesting::same;
    if (source_chain_.front().id == target_chain_.front().id) return {};
    bool inside = false;
    if (const std::error_code error =
            lies_inside(target_root_, target_chain_, source_root_, source_chain_, source_folders_, inside))
        return error;
    out = Nesting::target_inside_source;
    if (inside) return {};
    if (const std::error_code error =
            lies_inside(source_root_, source_chain_, target_root_, target_chain_, target_folders_, inside))
        return error;
    out = inside ? Nesting::source_inside_target : Nesting::apart;
    return {};
}

std::error_code Reach::check_target_folder(const std::string& path, const EntryStatus& folder, bool through_link) {
    if (folder.id == source_root_id()) return mirror_errc::inside_source_tree;
    if (chain_holds(source_chain_, folder.id)) return mirror_errc::holds_source_tree;
    if (chain_holds(target_chain_, folder.id)) return mirror_errc::folder_loop;
    if (!through_link && !folder.mount_root) return {};
    std::vector<EntryStatus> chain;
    if (const std::error_code error = chain_of(fs_, path, folder, chain)) return error;
    bool inside = false;
    if (const std::error_code error = lies_inside(path, chain, source_root_, source_chain_, source_folders_, inside))
        return error;
    if (inside) return mirror_errc::inside_source_tree;
    return {};
}

}  // namespace velmora::mirror
