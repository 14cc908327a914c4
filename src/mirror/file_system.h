// The file-system calls of the two passes, behind one small interface.
//
// The real implementation (real_file_system) is a thin layer over the
// platform's calls; tests wrap it to make a chosen call fail, which is how
// access-denied, disk-full and I/O errors are produced when tests run as root.
// Every call answers with an error code in the platform's own category, so
// its message() is the operating system's own wording; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace velmora::mirror {

enum class EntryKind : std::uint8_t {
    unknown,  // the listing did not say; ask status()
    file,
    folder,
    link,     // only from link_status() and listings, which do not follow links
    other,    // device, pipe, socket
};

// Which entry a path leads to: equal ids mean the same folder or file.
// Windows' file IDs have 128 bits (ReFS uses them all): `inode_high` holds
// the upper half, which stays 0 elsewhere.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t inode_high = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

struct EntryStatus {
    EntryKind kind = EntryKind::unknown;
    std::uint64_t size = 0;
    // Modification time as Unix time in whole seconds, the fraction dropped
    // toward zero (so -1.5 s gives -1).
    std::int64_t mtime_seconds = 0;
    FileId id;
    // The root of a mount (on Linux a bind mount too, which shows the same
    // folder again under another name).
    bool mount_root = false;
};

// An entry's figures as its folder's listing gives them, where the platform's
// listing carries them (Windows' does; Linux's gives names and kinds alone).
// Given only for an entry that is no link nor any other reparse point, so
// they are what status() would report of it.
struct ListedFigures {
    std::uint64_t size = 0;
    std::int64_t mtime_seconds = 0;  // rounded as EntryStatus::mtime_seconds
    std::uint32_t attributes = 0;    // the platform's attribute bits, as listed
};

// The rules of the volume a folder lies on, as that volume answers them:
// a stick formatted FAT or exFAT keeps them on Linux as on Windows.
struct VolumeTraits {
    // A name can match an entry spelt otherwise (letter case; on Windows
    // also a short name), so that two names of a source folder may land on
    // one entry here.
    bool names_match_another_spelling = false;
    // Whether the volume said so. Where it could not (a volume that tells
    // only by an entry it holds, and holds none yet), names are taken to
    // match, which never costs another file's copy, and it is asked again.
    bool case_told = true;
    // How finely the volume keeps a modification time, in whole seconds:
    // FAT keeps even seconds only.
    std::int64_t time_step_seconds = 1;
    // The volume refuses what a Windows name cannot hold: the characters
    // <>:"/\|?* and controls, a final dot or space, and the device names
    // (CON, AUX, NUL, PRN, COM1 to COM9, LPT1 to LPT9, with or without an
    // extension).
    bool windows_names = false;
    // The largest file the volume holds, in bytes; 0 where it sets no limit
    // of its own (FAT: 4 GiB less one byte).
    std::uint64_t largest_file = 0;
    // A file's holes stay holes in a copy (FAT and exFAT keep none).
    bool sparse_files = true;
    // The volume keeps a file encrypted as its source is (Windows' EFS, on
    // NTFS).
    bool encryption = false;
    // The rules above are all the volume has for names. False where it
    // cannot say (a FUSE or network file system may refuse names of its
    // own): a name that some volume refuses is then tried before a copy is
    // written under it.
    bool names_told = true;

    friend bool operator==(const VolumeTraits&, const VolumeTraits&) = default;
};

// Whether entering a folder follows a final link: a folder listed as a real
// folder is entered only if it still is one.
enum class Links : std::uint8_t { refuse, follow };

// A temporary copy that could be neither put in place nor removed, and why.
struct LeftTemp {
    std::string path;
    std::error_code error;
};

struct FolderEntry {
    std::string name;
    // The kind as the listing reports it, without following links: a hint
    // that spares a status() call where it decides the question.
    EntryKind kind = EntryKind::unknown;
    // Where the listing carries them: enough for the change test without a
    // status() call.
    std::optional<ListedFigures> figures = std::nullopt;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    /// Called as a walk begins and as it ends: whatever the file system keeps
    /// open to speed a walk up is dropped, so nothing stays open between
    /// runs and each walk sees the folders as they are now.
    virtual void begin_walk() {}
    virtual void end_walk() {}

    /// Opens the folder at `path` and holds it until leave_folder(path), so
    /// that every call on an entry directly inside it resolves the entry's
    /// name in this very folder, whatever is renamed, swapped or mounted on
    /// the way meanwhile. A path whose folder is held is opened there, a
    /// final link followed or refused as `links` says (refused: the error is
    /// entry_replaced); any other path (a run's root) is opened by path,
    /// following links. `out` describes the folder opened.
    virtual std::error_code enter_folder(const std::string& path, Links links, EntryStatus& out) = 0;
    virtual void leave_folder(const std::string& path) = 0;
    /// The folders above the held folder at `path`, nearest first, up to the
    /// root, as the system links them (by handle, not by the path's text):
    /// where a link or another mount led, the folders above it there.
    virtual std::error_code folders_above(const std::string& path, std::vector<EntryStatus>& out) = 0;
    /// Whether the held folder at `path` still lies below the folder
    /// `anchor`, by handle. By default from folders_above.
    virtual std::error_code stays_below(const std::string& path, const FileId& anchor, bool& out);
    /// Whether a folder of the file system `device` can show anywhere inside
    /// the held folder at `root` (whose identity is `root_id`): its own file
    /// system, or one mounted somewhere below it. False only where the system
    /// proves otherwise; by default true, so that the caller looks through
    /// the tree's folders.
    virtual std::error_code may_show_device(const std::string& root, const FileId& root_id, std::uint64_t device,
                                            bool& out);
    /// Whether the held folder at `folder` sits inside the tree of the held
    /// folder at `root` by where it lies in its file system: below the root,
    /// or below the folder that a mount standing in the tree shows, through
    /// whatever mount it was reached, a folder hidden in the tree by a later
    /// mount included. By default false: where the system keeps no table of
    /// mounts, identity and the folders above tell it all.
    virtual std::error_code sits_in_tree(const std::string& folder, const std::string& root, bool& out);

    /// The entry a path names, following links.
    virtual std::error_code status(const std::string& path, EntryStatus& out) = 0;
    /// The entry a path names itself; a final link is reported as a link.
    virtual std::error_code link_status(const std::string& path, EntryStatus& out) = 0;
    /// Every entry of a folder but "." and "..", in the order the file system gives them.
    virtual std::error_code list_folder(const std::string& path, std::vector<FolderEntry>& entries) = 0;
    /// Creates a folder: inside its held folder where that is held, else (a
    /// run's root) by path together with any missing parents.
    virtual std::error_code create_folders(const std::string& path) = 0;
    /// Copies a file's content, holes, modification time and permission
    /// bits, following links at the source, into the held folder of `to`.
    /// The copy is written under a temporary name beside `to` and then put in
    /// the place of whatever stands at `to` (a file, a link, a pipe) in one
    /// step, so that on any failure the old entry stays as it was; nothing at
    /// `to` is ever opened. A source that changed while it was copied gives
    /// changed_during_copy and no copy. A temporary copy that could not be
    /// removed again is named in `left`.
    virtual std::error_code copy_file(const std::string& from, const std::string& to, LeftTemp& left) = 0;
    /// Removes a file or a link itself, never a folder, from its held folder.
    /// `parent` is the folder the caller found the entry in: where the held
    /// folder is another one, nothing is removed.
    virtual std::error_code remove_entry(const std::string& path, const FileId& parent) = 0;
    /// Removes a real folder with everything in it from its held folder, never
    /// following a link and never entering another mount on the way; a link
    /// to a folder is refused. `parent` as for remove_entry.
    virtual std::error_code remove_folder_tree(const std::string& path, const FileId& parent) = 0;

    /// The rules of the volume the held folder at `folder` lies on, asked of
    /// that volume (a folder on another mount or drive has its own). An
    /// error where the volume cannot be asked; `out` then holds the rules a
    /// caller must assume. By default those of a volume that keeps names
    /// apart by case and sets no limits.
    virtual std::error_code volume_traits(const std::string& folder, VolumeTraits& out);
    /// Whether two names are one name on a volume that matches names without
    /// regard to case (Windows: ordinal, as the system compares them; a
    /// short name is another name here). By default ASCII letters alone.
    virtual bool same_name_by_case_rules(std::string_view a, std::string_view b) const;
    /// A key for `name` under those rules: two names have one key where
    /// they are one name. By default ASCII letters lowered.
    virtual std::string case_key(std::string_view name) const;

    /// The name the entry that `path` leads to has in its folder, as the
    /// folder holds it; where another spelling of a name can match an entry
    /// (names_match_another_spelling), it may differ from the path's last
    /// name. By default the path's last name.
    virtual std::error_code entry_name(const std::string& path, std::string& out);
    /// Gives the entry at `path` the name `name` in its held folder, never
    /// replacing another entry. Needed only where another spelling can match
    /// an entry; by default refused.
    virtual std::error_code rename_entry(const std::string& path, const std::string& name);
};

// Brackets one walk of a pass.
class WalkScope {
public:
    explicit WalkScope(FileSystem& fs) : fs_(fs) { fs_.begin_walk(); }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;
    ~WalkScope() { fs_.end_walk(); }

private:
    FileSystem& fs_;
};

// Holds a folder entered for a walk (FileSystem::enter_folder) and leaves it
// when it goes out of scope.
class EnteredFolder {
public:
    EnteredFolder(FileSystem& fs, std::string path, Links links) : fs_(fs), path_(std::move(path)) {
        error_ = fs_.enter_folder(path_, links, status_);
    }
    EnteredFolder(const EnteredFolder&) = delete;
    EnteredFolder& operator=(const EnteredFolder&) = delete;
    ~EnteredFolder() { leave(); }

    const std::error_code& error() const { return error_; }
    const EntryStatus& status() const { return status_; }
    // Leaves early: on Windows a held folder cannot be removed.
    void leave() {
        if (!error_ && !left_) fs_.leave_folder(path_);
        left_ = true;
    }

private:
    FileSystem& fs_;
    std::string path_;
    EntryStatus status_;
    std::error_code error_;
    bool left_ = false;
};

// The platform's file system. One instance serves any number of runs.
FileSystem& real_file_system();

// The existence test: true when the path names an entry, following links;
// false when it does not or when the test itself fails.
bool exists(FileSystem& fs, const std::string& path);

// The folder test: true for a folder or a link to one; false otherwise or
// when the test fails.
bool is_folder(FileSystem& fs, const std::string& path);

// Whether a listed name can be joined into a path: not empty, not "." or
// "..", and holding no separator of the platform (a share served from
// another system can list a name with a backslash).
bool is_joinable_name(std::string_view name);

}  // namespace velmora::mirror
