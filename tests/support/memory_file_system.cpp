/*
 * Keeps a whole file tree in memory for tests. Folders hold named entries that point to shared
 * nodes, so a hard link is two names on one node. Each node records the volume it lies on, and
 * that volume's traits decide name matching, refused names, sizes and kept times. Every call
 * resolves its path through find, which walks names from the root and follows links, or through
 * find_parent for the folder a new name goes in, and reports failures as error codes. Tests fill
 * the tree with build, write and mount_volume and read it with content and snapshot, while
 * enter_folder and leave_folder keep held_ between begin_walk and end_walk.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

#include "mirror/mirror_errors.h"
#include "mirror/volume_rules.h"

namespace velmora::test {

using mirror::EntryKind;
using mirror::EntryStatus;
using mirror::FileId;
using mirror::mirror_errc;

struct MemoryFileSystem::Node {
    EntryKind kind = EntryKind::folder;
    // Taken from next_inode_ by new_node and copy_file and never reused; the root alone is 1.
    std::uint64_t inode = 0;
    // Set from the enclosing folder by new_node and reset for a whole subtree by mount_volume; its
    // traits govern names inside this node when it is a folder.
    const Volume* volume = nullptr;  // the volume it lies on
    std::string content;  // a file's bytes
    // Set by write and passed through time_as_kept when copied.
    std::int64_t mtime_seconds = 0;
    // Resolved by find from the folder holding the link, or from the root when it starts with '/';
    // its length is the link's size.
    std::string target;   // a link's text
    // A folder's entries in the order they were made, each with the
    // spelling it was made with; a hard link shares its node.
    std::vector<std::pair<std::string, std::shared_ptr<Node>>> entries;
};

// Where a path led: the folders from the root down to the entry's own
// folder, each with its name there, and the entry itself.
struct MemoryFileSystem::Found {
    // Root first; empty only when the path named the root itself.
    std::vector<Node*> folders;
    std::vector<std::string> names;  // names[i] is folders[i]'s; the root's is ""
    // For the root, a pointer that does not own it, since root_ does.
    std::shared_ptr<Node> node;
    // The stored spelling, which on a volume blind to case may differ from the path's.
    std::string name;                // the entry's name as its folder holds it
};

namespace {

// The 41st link followed within one find gives too_many_symbolic_link_levels.
constexpr int MAX_LINKS_FOLLOWED = 40;

std::error_code error(std::errc code) { return std::make_error_code(code); }

// Splits on '/', dropping empty names and "." but keeping ".." for find: "/a//./b/" gives
// {"a","b"}, the final empty piece after the last slash being read and dropped.
std::deque<std::string> names_of(const std::string& path) {
    std::deque<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(name);
        start = end + 1;
    }
    return names;
}

// Text before the last slash: "/a/b" gives "/a", while "/a" and a bare "a" both give "/".
std::string parent_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

// The first volume gets device 1, and a case-blind Traits makes its names match other spellings.
MemoryFileSystem::MemoryFileSystem(Traits traits) : traits_(traits), root_(std::make_unique<Node>()) {
    root_->inode = 1;
    volumes_.push_back({{.names_match_another_spelling = traits.case_blind}, 1});
    root_->volume = &volumes_.front();
}

MemoryFileSystem::MemoryFileSystem() : MemoryFileSystem(Traits{}) {}

MemoryFileSystem::~MemoryFileSystem() = default;

// The folder's volume decides: exact bytes, or same_name_by_case_rules where that volume matches
// other spellings.
bool MemoryFileSystem::same_name(const Node& folder, std::string_view a, std::string_view b) const {
    if (!folder.volume->traits.names_match_another_spelling) return a == b;
    return same_name_by_case_rules(a, b);
}

// The node lies on the folder's volume; the caller still has to add it to that folder's entries.
std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::new_node(const Node& folder, EntryKind kind) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->inode = next_inode_++;
    node->volume = folder.volume;
    return node;
}

// Makes the folders first; if the path then does not resolve to a folder, nothing changes. The new
// volume's device is the count so far plus one, so the first call gives device 2.
void MemoryFileSystem::mount_volume(const std::string& path, const mirror::VolumeTraits& traits) {
    create_folders(path);
    Found found;
    if (find(path, true, found) || found.node->kind != EntryKind::folder) return;
    volumes_.push_back({traits, volumes_.size() + 1});
    const Volume* volume = &volumes_.back();
    // Recurses through every entry below, so a hard-linked node also reachable from outside the
    // subtree moves to the new volume too.
    const auto take_in = [&](const auto& self, Node& node) -> void {
        node.volume = volume;
        for (auto& [name, entry] : node.entries) self(self, *entry);
    };
    take_in(take_in, *found.node);
}

// Links are followed, and a file reports the traits of the volume it lies on.
std::error_code MemoryFileSystem::volume_traits(const std::string& folder, mirror::VolumeTraits& out) {
    Found found;
    if (const std::error_code e = find(folder, true, found)) return e;
    out = found.node->volume->traits;
    return {};
}

// Resolves name by name from the root: ".." steps back along the way taken
// (the folder above, as the system links it), links are followed on the
// way, and the last name too where `follow_final` says.
std::error_code MemoryFileSystem::find(const std::string& path, bool follow_final, Found& out) const {
    // Names still to take; a link's target names are spliced in at the front.
    std::deque<std::string> todo = names_of(path);
    std::vector<Node*> folders{root_.get()};
    std::vector<std::string> names{""};
    int followed = 0;
    while (!todo.empty()) {
        const std::string name = todo.front();
        todo.pop_front();
        // At the root ".." stays there. Otherwise it drops the last folder taken, so after a link
        // it goes back along the target's names.
        if (name == "..") {
            if (folders.size() > 1) {
                folders.pop_back();
                names.pop_back();
            }
            continue;
        }
        Node* folder = folders.back();
        // The previous name led to a file or link, so no name can follow it.
        if (folder->kind != EntryKind::folder) return error(std::errc::not_a_directory);
        const auto entry = std::find_if(folder->entries.begin(), folder->entries.end(),
                                        [&](const auto& named) { return same_name(*folder, named.first, name); });
        if (entry == folder->entries.end()) return error(std::errc::no_such_file_or_directory);
        const std::shared_ptr<Node>& node = entry->second;
        if (node->kind == EntryKind::link && (!todo.empty() || follow_final)) {
            if (++followed > MAX_LINKS_FOLLOWED) return error(std::errc::too_many_symbolic_link_levels);
            std::deque<std::string> target = names_of(node->target);
            // An absolute target restarts from the root.
            if (node->target.starts_with('/')) {
                folders.resize(1);
                names.resize(1);
            }
            todo.insert(todo.begin(), target.begin(), target.end());
            continue;
        }
        // On the last name, out gets the folders leading to it but not the entry itself.
        if (todo.empty()) {
            out = {std::move(folders), std::move(names), node, entry->first};
            return {};
        }
        // A file is pushed too; the check at the top of the loop refuses any name after it.
        folders.push_back(node.get());
        names.push_back(entry->first);
    }
    // The path ended on a folder already on the way ("/", "a/..").
    Node* last = folders.back();
    std::string name = names.back();
    folders.pop_back();
    names.pop_back();
    std::shared_ptr<Node> node;
    if (folders.empty()) {
        // The no-op deleter keeps this shared pointer from freeing the root that root_ owns.
        node = std::shared_ptr<Node>(root_.get(), [](Node*) {});
    } else {
        // Recovers the owning pointer by address from the parent's entries.
        for (const auto& [entry_name, entry] : folders.back()->entries)
            if (entry.get() == last) node = entry;
    }
    out = {std::move(folders), std::move(names), node, name};
    return {};
}

// The folder a path's last name goes in, links on the way followed.
std::error_code MemoryFileSystem::find_parent(const std::string& path, Found& parent, std::string& name) const {
    const std::deque<std::string> names = names_of(path);
    // "/" and "" have no last name.
    if (names.empty()) return error(std::errc::invalid_argument);
    name = names.back();
    // Works on the raw text, so the last name itself is not looked up or followed.
    if (const std::error_code e = find(parent_of(path), true, parent)) return e;
    if (parent.node->kind != EntryKind::folder) return error(std::errc::not_a_directory);
    return {};
}

// Links report their target's length as size; folders report 0. Hard links share one id, and
// mount_root marks only the tree's root.
EntryStatus MemoryFileSystem::status_of(const Node& node) const {
    EntryStatus status;
    status.kind = node.kind;
    status.size = node.kind == EntryKind::link ? node.target.size() : node.content.size();
    status.mtime_seconds = node.mtime_seconds;
    status.id = FileId{node.volume->device, node.inode};
    status.mount_root = &node == root_.get();
    return status;
}

// Entries are relative to root: "a => b" makes a another name for b's node (b's final link not
// followed, skipped when b is missing), "a -> t" a link to t, "x/" a folder, and anything else a
// file whose content is the entry text. " => " is tested before " -> ".
void MemoryFileSystem::build(const std::string& root, const std::vector<std::string>& entries) {
    const auto below = [&](const std::string& relative) { return root + "/" + relative; };
    for (const std::string& entry : entries) {
        std::string name;
        Found parent;
        if (const std::size_t same = entry.find(" => "); same != std::string::npos) {
            Found existing;
            if (find(below(entry.substr(same + 4)), false, existing)) continue;
            create_folders(parent_of(below(entry.substr(0, same))));
            if (!find_parent(below(entry.substr(0, same)), parent, name))
                parent.node->entries.emplace_back(name, existing.node);
        } else if (const std::size_t arrow = entry.find(" -> "); arrow != std::string::npos) {
            create_folders(parent_of(below(entry.substr(0, arrow))));
            if (find_parent(below(entry.substr(0, arrow)), parent, name)) continue;
            auto link = new_node(*parent.node, EntryKind::link);
            link->target = entry.substr(arrow + 4);
            parent.node->entries.emplace_back(name, std::move(link));
        } else if (entry.back() == '/') {
            create_folders(below(entry.substr(0, entry.size() - 1)));
        } else {
            // Given {"d/f"}, d is made and d/f holds the text "d/f".
            write(below(entry), entry);
        }
    }
}

// Any entry of the same name, by the volume's rules, is removed first, even a folder. The file
// then gets a new node, so other hard-linked names keep the old bytes. Nothing is made when the
// parent cannot be found.
void MemoryFileSystem::write(const std::string& path, const std::string& content, std::int64_t mtime_seconds) {
    create_folders(parent_of(path));
    Found parent;
    std::string name;
    if (find_parent(path, parent, name)) return;
    auto& entries = parent.node->entries;
    std::erase_if(entries, [&](const auto& named) { return same_name(*parent.node, named.first, name); });
    auto file = new_node(*parent.node, EntryKind::file);
    file->content = content;
    file->mtime_seconds = mtime_seconds;
    entries.emplace_back(name, std::move(file));
}

std::optional<std::string> MemoryFileSystem::content(const std::string& path) const {
    Found found;
    // Missing paths, folders and links that end on no file all give nullopt.
    if (find(path, true, found) || found.node->kind != EntryKind::file) return std::nullopt;
    return found.node->content;
}

// Keys are paths relative to root, values "dir", "link -> target" or file bytes. Links below root
// are shown, not followed, and each hard-linked name appears on its own.
std::map<std::string, std::string> MemoryFileSystem::snapshot(const std::string& root) const {
    std::map<std::string, std::string> out;
    Found found;
    if (find(root, true, found) || found.node->kind != EntryKind::folder) return out;
    const auto add = [&](const auto& self, const Node& folder, const std::string& prefix) -> void {
        for (const auto& [name, node] : folder.entries) {
            const std::string relative = prefix.empty() ? name : prefix + "/" + name;
            switch (node->kind) {
            case EntryKind::folder:
                out[relative] = "dir";
                self(self, *node, relative);
                break;
            case EntryKind::link: out[relative] = "link -> " + node->target; break;
            default: out[relative] = node->content; break;
            }
        }
    };
    add(add, *found.node, "");
    return out;
}

void MemoryFileSystem::begin_walk() { held_.clear(); }
void MemoryFileSystem::end_walk() { held_.clear(); }

// A path in a held folder refuses a final link where asked; a run's root
// is entered whatever leads there.
std::error_code MemoryFileSystem::enter_folder(const std::string& path, mirror::Links links, EntryStatus& out) {
    // held_ is keyed by path text, so refusal applies only where the parent was entered under
    // exactly the string parent_of gives. A run's root is found following links.
    const bool refuse = links == mirror::Links::refuse && held_.contains(parent_of(path));
    Found found;
    if (const std::error_code e = find(path, !refuse, found)) return e;
    if (found.node->kind != EntryKind::folder)
        return refuse ? make_error_code(mirror_errc::entry_replaced) : error(std::errc::not_a_directory);
    out = status_of(*found.node);
    // The inode is recorded with the path; leave_folder drops that record.
    held_[path] = found.node->inode;
    return {};
}

void MemoryFileSystem::leave_folder(const std::string& path) { held_.erase(path); }

// Appends, without clearing, from the entry's own folder up to the root; for the root nothing is
// added.
std::error_code MemoryFileSystem::folders_above(const std::string& path, std::vector<EntryStatus>& out) {
    Found found;
    if (const std::error_code e = find(path, true, found)) return e;
    for (auto folder = found.folders.rbegin(); folder != found.folders.rend(); ++folder)
        out.push_back(status_of(**folder));
    return {};
}

std::error_code MemoryFileSystem::status(const std::string& path, EntryStatus& out) {
    Found found;
    if (const std::error_code e = find(path, true, found)) return e;
    out = status_of(*found.node);
    return {};
}

// Unlike status, a final link is reported as itself.
std::error_code MemoryFileSystem::link_status(const std::string& path, EntryStatus& out) {
    Found found;
    if (const std::error_code e = find(path, false, found)) return e;
    out = status_of(*found.node);
    return {};
}

// Appends in the order the entries were made, each in its stored spelling. Figures come only with
// listed_figures and never for links, with 0 as their last field.
std::error_code MemoryFileSystem::list_folder(const std::string& path, std::vector<mirror::FolderEntry>& entries) {
    Found found;
    if (const std::error_code e = find(path, true, found)) return e;
    if (found.node->kind != EntryKind::folder) return error(std::errc::not_a_directory);
    for (const auto& [name, node] : found.node->entries) {
        mirror::FolderEntry entry{name, node->kind};
        if (traits_.listed_figures && node->kind != EntryKind::link)
            entry.figures = mirror::ListedFigures{status_of(*node).size, node->mtime_seconds, 0};
        entries.push_back(std::move(entry));
    }
    return {};
}

// Every path is taken from the root. A prefix that exists, links followed, must be a folder. A
// missing one is made unless its parent volume's traits refuse the name.
std::error_code MemoryFileSystem::create_folders(const std::string& path) {
    std::string made;
    for (const std::string& name : names_of(path)) {
        made += "/" + name;
        Found found;
        if (!find(made, true, found)) {
            if (found.node->kind != EntryKind::folder) return error(std::errc::not_a_directory);
            continue;
        }
        Found parent;
        std::string own;
        if (const std::error_code e = find_parent(made, parent, own)) return e;
        if (const std::error_code refused = mirror::name_refused(parent.node->volume->traits, own))
            return error(std::errc::invalid_argument);
        parent.node->entries.emplace_back(own, new_node(*parent.node, EntryKind::folder));
    }
    return {};
}

// The copy takes the place of whatever name stands at `to`, a file or a
// link, never a folder; a hard link's other names keep the old content.
std::error_code MemoryFileSystem::copy_file(const std::string& from, const std::string& to, mirror::LeftTemp&) {
    Found source;
    if (const std::error_code e = find(from, true, source)) return e;
    if (source.node->kind != EntryKind::file) return make_error_code(mirror_errc::not_a_regular_file);
    Found parent;
    std::string name;
    if (const std::error_code e = find_parent(to, parent, name)) return e;
    const mirror::VolumeTraits& volume = parent.node->volume->traits;
    if (mirror::name_refused(volume, name)) return error(std::errc::invalid_argument);
    if (const std::error_code refused = mirror::size_refused(volume, source.node->content.size())) return refused;
    auto& entries = parent.node->entries;
    const auto existing = std::find_if(entries.begin(), entries.end(),
                                       [&](const auto& named) { return same_name(*parent.node, named.first, name); });
    if (existing != entries.end() && existing->second->kind == EntryKind::folder)
        return error(std::errc::is_a_directory);
    // Copies the node, then gives it a fresh inode, the destination volume and the time as that
    // volume keeps it.
    auto copy = std::make_shared<Node>(*source.node);
    copy->inode = next_inode_++;
    copy->volume = parent.node->volume;
    copy->mtime_seconds = mirror::time_as_kept(volume, copy->mtime_seconds);
    // Replacing in place keeps the old entry's position, but the spelling becomes `name`.
    if (existing != entries.end()) {
        *existing = {name, std::move(copy)};
    } else {
        entries.emplace_back(name, std::move(copy));
    }
    return {};
}

// Takes the entry at `path` out of its folder where `may_go` allows it;
// `parent_id` is the folder the caller found it in.
std::error_code MemoryFileSystem::remove_from_folder(const std::string& path, const FileId& parent_id,
                                                     const std::function<std::error_code(EntryKind)>& may_go) {
    Found parent;
    std::string name;
    if (const std::error_code e = find_parent(path, parent, name)) return e;
    // Only the inode is compared: a different folder now standing at that path gives
    // folder_replaced.
    if (parent.node->inode != parent_id.inode) return make_error_code(mirror_errc::folder_replaced);
    auto& entries = parent.node->entries;
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& named) { return same_name(*parent.node, named.first, name); });
    // The last name is matched, not followed, so a link goes as itself.
    if (entry == entries.end()) return error(std::errc::no_such_file_or_directory);
    if (const std::error_code refused = may_go(entry->second->kind)) return refused;
    entries.erase(entry);
    return {};
}

// Files and links lose only this name; a node with other hard-linked names lives on under them.
std::error_code MemoryFileSystem::remove_entry(const std::string& path, const FileId& parent_id) {
    return remove_from_folder(path, parent_id, [](EntryKind kind) {
        return kind == EntryKind::folder ? error(std::errc::is_a_directory) : std::error_code{};
    });
}

// A link is refused as link_to_folder whatever it points to. A folder goes with everything below
// it in one erase.
std::error_code MemoryFileSystem::remove_folder_tree(const std::string& path, const FileId& parent_id) {
    return remove_from_folder(path, parent_id, [](EntryKind kind) {
        if (kind == EntryKind::link) return make_error_code(mirror_errc::link_to_folder);
        return kind == EntryKind::folder ? std::error_code{} : error(std::errc::not_a_directory);
    });
}

// On a volume blind to case, asking for "/A.TXT" where "a.txt" was made gives "a.txt".
std::error_code MemoryFileSystem::entry_name(const std::string& path, std::string& out) {
    Found found;
    if (const std::error_code e = find(path, false, found)) return e;
    out = found.name;
    return {};
}

// Another spelling of the same name; never over another entry.
std::error_code MemoryFileSystem::rename_entry(const std::string& path, const std::string& name) {
    Found found;
    if (const std::error_code e = find(path, false, found)) return e;
    // The root has no folder to hold a new spelling.
    if (found.folders.empty()) return error(std::errc::invalid_argument);
    const Node& folder = *found.folders.back();
    auto& entries = found.folders.back()->entries;
    for (auto& [own, node] : entries) {
        // Matching names on the same node are allowed, so "a.txt" can become "A.txt" where case is
        // ignored.
        if (same_name(folder, own, name) && node != found.node) return error(std::errc::file_exists);
    }
    for (auto& [own, node] : entries) {
        // Only the entry with this node and this spelling changes; other hard-linked names keep
        // theirs.
        if (node == found.node && own == found.name) own = name;
    }
    return {};
}

}  // namespace velmora::test
