// A file system held in memory, so that the passes' decisions run on any
// platform in milliseconds: names matched with or without regard to letter
// case, listings with or without figures, links and hard links. Failures
// come from wrapping it in FaultyFileSystem, as for the real one.
//
// Paths are texts of names apart by '/', from the root "/". Every entry has
// an identity of its own (hard links share one), and the root has nothing
// above it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mirror/file_system.h"

namespace velmora::test {

class MemoryFileSystem final : public mirror::FileSystem {
public:
    struct Traits {
        // Names match in another letter case, as on Windows; an entry keeps
        // the spelling it was made with.
        bool case_blind = false;
        // Listings carry each entry's size and time, as on Windows.
        bool listed_figures = false;
    };

    MemoryFileSystem();
    explicit MemoryFileSystem(Traits traits);
    ~MemoryFileSystem() override;

    // Entries below `root` from the descriptions build_tree takes ("a/b.txt"
    // a file holding its own description, "a/b/" a folder, "a/l -> x" a
    // link), and "a/h => a/b.txt" a hard link to an entry (path below
    // `root`). Missing parent folders are made.
    void build(const std::string& root, const std::vector<std::string>& entries);
    void write(const std::string& path, const std::string& content, std::int64_t mtime_seconds = 0);
    // A file's content, links followed; nothing where no file is.
    std::optional<std::string> content(const std::string& path) const;
    // What a tree holds, as snapshot() of tree_files.h gives it for a real
    // one: "dir", a file's content, or "link -> target", keyed by the path
    // relative to `root`; links not followed.
    std::map<std::string, std::string> snapshot(const std::string& root) const;

    // Makes the folder at `path` (and what it holds) a volume of its own
    // with the rules `traits`, on a device of its own: copies into it keep
    // times as finely as it does, and it refuses the names and sizes it
    // cannot hold as FAT and exFAT do.
    void mount_volume(const std::string& path, const mirror::VolumeTraits& traits);

    std::error_code volume_traits(const std::string& folder, mirror::VolumeTraits& out) override;

    void begin_walk() override;
    void end_walk() override;
    std::error_code enter_folder(const std::string& path, mirror::Links links, mirror::EntryStatus& out) override;
    void leave_folder(const std::string& path) override;
    std::error_code folders_above(const std::string& path, std::vector<mirror::EntryStatus>& out) override;
    std::error_code status(const std::string& path, mirror::EntryStatus& out) override;
    std::error_code link_status(const std::string& path, mirror::EntryStatus& out) override;
    std::error_code list_folder(const std::string& path, std::vector<mirror::FolderEntry>& entries) override;
    std::error_code create_folders(const std::string& path) override;
    std::error_code copy_file(const std::string& from, const std::string& to, mirror::LeftTemp& left) override;
    std::error_code remove_entry(const std::string& path, const mirror::FileId& parent) override;
    std::error_code remove_folder_tree(const std::string& path, const mirror::FileId& parent) override;
    std::error_code entry_name(const std::string& path, std::string& out) override;
    std::error_code rename_entry(const std::string& path, const std::string& name) override;

    struct Node;
    struct Found;

private:
    std::error_code find(const std::string& path, bool follow_final, Found& out) const;
    std::error_code find_parent(const std::string& path, Found& parent, std::string& name) const;
    std::error_code remove_from_folder(const std::string& path, const mirror::FileId& parent_id,
                                       const std::function<std::error_code(mirror::EntryKind)>& may_go);
    mirror::EntryStatus status_of(const Node& node) const;
    // Whether two names in `folder` are one, by its volume's rules.
    bool same_name(const Node& folder, std::string_view a, std::string_view b) const;
    std::shared_ptr<Node> new_node(const Node& folder, mirror::EntryKind kind);

    struct Volume {
        mirror::VolumeTraits traits;
        std::uint64_t device;
    };

    Traits traits_;
    std::deque<Volume> volumes_;  // the root's first
    std::unique_ptr<Node> root_;
    std::uint64_t next_inode_ = 2;
    std::map<std::string, std::uint64_t> held_;  // folders entered, by path
};

}  // namespace velmora::test
