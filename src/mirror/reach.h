// A run's reach: the target tree and nothing else. The source tree, every
// folder above the source root and the target root with every folder above
// it are told apart from the target's own folders by identity (device and
// inode, volume and file ID), whatever links, junctions, mounts or drive
// letters lead to them; the folders above each root are taken by handle,
// not from the path's text.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "mirror/file_system.h"

namespace velmora::mirror {

// How the two roots of a run lie to each other.
enum class Nesting { apart, same, target_inside_source, source_inside_target };

// The folders of one tree, mounts inside it included, gathered by handle
// without following links, the first time a folder of a file system that
// can show in the tree is asked about: another mount of one of them shows
// nothing of the way there.
class TreeFolders {
public:
    TreeFolders(FileSystem& fs, std::string root_path, const FileId& root_id)
        : fs_(fs), root_path_(std::move(root_path)), root_id_(root_id) {}
    // Whether the folder `id` is one of the tree's; an error where that
    // cannot be told (a folder of the tree could not be looked through).
    std::error_code holds(const FileId& id, bool& out);

private:
    void collect(const std::string& folder, int depth);
    void unseen(const std::error_code& error);

    FileSystem& fs_;
    std::string root_path_;
    FileId root_id_;
    struct IdLess {
        bool operator()(const FileId& a, const FileId& b) const;
    };
    std::optional<std::set<FileId, IdLess>> folders_;
    std::set<std::uint64_t> devices_;  // the file systems the gathering met
    std::set<std::uint64_t> asked_;    // and those it was made for
    std::error_code gathering_error_;
};

class Reach {
public:
    // Both roots entered (FileSystem::enter_folder) by the caller, as
    // described by `source` and `target`. An error where the folders above
    // either root cannot be taken: then nothing is known to be safe.
    // Where the roots nest, the refusal (refuse_nesting) comes back too.
    static std::error_code take(FileSystem& fs, const std::string& source_root, const EntryStatus& source,
                                const std::string& target_root, const EntryStatus& target, std::optional<Reach>& out);

    // An error where a folder on either root's way cannot be placed.
    std::error_code nesting(Nesting& out);
    // The nesting as a refusal: inside_source_tree, holds_source_tree or
    // same_folder; none where the roots lie apart; an error of the system
    // where it cannot be told.
    std::error_code refuse_nesting();

    // Refuses a target folder below the root that the walk is about to enter
    // or remove: the source root or a folder above it, the target root or
    // a folder above it, or a folder inside the source. `through_link`: the
    // folder was reached through a link, so where it lies is asked whole;
    // a real folder entered by handle from a folder already checked needs
    // that only where it is the root of another mount.
    std::error_code check_target_folder(const std::string& path, const EntryStatus& folder, bool through_link);

    const FileId& source_root_id() const { return source_chain_.front().id; }

private:
    Reach(FileSystem& fs, const std::string& source_root, std::vector<EntryStatus> source_chain,
          const std::string& target_root, std::vector<EntryStatus> target_chain)
        : source_root_(source_root),
          target_root_(target_root),
          source_chain_(std::move(source_chain)),
          target_chain_(std::move(target_chain)),
          source_folders_(fs, source_root, source_chain_.front().id),
          target_folders_(fs, target_root, target_chain_.front().id),
          fs_(fs) {}

    // Whether a folder whose chain (itself, then the folders above it) is
    // `chain` lies inside the tree whose root's chain is `root_chain`.
    static std::error_code lies_inside(const std::vector<EntryStatus>& chain,
                                       const std::vector<EntryStatus>& root_chain, TreeFolders& folders, bool& out);

    // Whether the folder at `path` (its chain `chain`) lies inside the tree
    // at `root`: by identity, then by where it sits in its file system.
    std::error_code lies_inside(const std::string& path, const std::vector<EntryStatus>& chain,
                                const std::string& root, const std::vector<EntryStatus>& root_chain,
                                TreeFolders& folders, bool& out);

    std::string source_root_;
    std::string target_root_;
    std::vector<EntryStatus> source_chain_;  // the source root, then every folder above it
    std::vector<EntryStatus> target_chain_;  // the target root, then every folder above it
    TreeFolders source_folders_;
    TreeFolders target_folders_;
    FileSystem& fs_;
};

// How a source and a target path lie to each other, each folder entered for
// the question and left again; an error where either cannot be entered or
// the folders above it cannot be taken.
std::error_code nesting_of(FileSystem& fs, const std::string& source, const std::string& target, Nesting& out);

}  // namespace velmora::mirror
