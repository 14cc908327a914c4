// The file-system calls of the two passes, behind one small interface.
//
// The real implementation (real_file_system) is a thin layer over the
// platform's calls; tests wrap it to make a chosen call fail, which is how
// access-denied, disk-full and I/O errors are produced when tests run as root.
// Every call answers with an error code in the platform's own category, so
// its message() is the operating system's own wording; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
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

    /// The entry a path names, following links.
    virtual std::error_code status(const std::string& path, EntryStatus& out) = 0;
    /// The entry a path names itself; a final link is reported as a link.
    virtual std::error_code link_status(const std::string& path, EntryStatus& out) = 0;
    /// Every entry of a folder but "." and "..", in the order the file system gives them.
    virtual std::error_code list_folder(const std::string& path, std::vector<FolderEntry>& entries) = 0;
    /// Creates a folder together with any missing parents.
    virtual std::error_code create_folders(const std::string& path) = 0;
    /// Copies a file's content, modification time and permission bits, following
    /// links at the source. The copy is written under a temporary name beside
    /// `to` and then put in the place of whatever stands at `to` (a file, a
    /// link, a pipe) in one step, so that on any failure the old entry stays
    /// as it was; nothing at `to` is ever opened. A source that changed while
    /// it was copied gives changed_during_copy and no copy.
    virtual std::error_code copy_file(const std::string& from, const std::string& to) = 0;
    /// Removes a file or a link itself, never a folder. `parent` is the folder
    /// the caller found the entry in: where the path now leads into another
    /// folder (one on the way swapped meanwhile), nothing is removed.
    virtual std::error_code remove_entry(const std::string& path, const FileId& parent) = 0;
    /// Removes a real folder with everything in it, never following a link and
    /// never entering another mount on the way; a link to a folder is refused.
    /// `parent` as for remove_entry.
    virtual std::error_code remove_folder_tree(const std::string& path, const FileId& parent) = 0;
    /// The absolute path with every link resolved.
    virtual std::error_code real_path(const std::string& path, std::string& out) = 0;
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

// The platform's file system. One instance serves any number of runs.
FileSystem& real_file_system();

// The existence test: true when the path names an entry, following links;
// false when it does not or when the test itself fails.
bool exists(FileSystem& fs, const std::string& path);

// The folder test: true for a folder or a link to one; false otherwise or
// when the test fails.
bool is_folder(FileSystem& fs, const std::string& path);

// Walks from `path` up to its root, one parent_path at a time, handing
// `visit` the identity of each folder on the way, nearest first, until it
// answers true; folders that cannot be examined are passed. The walk reads
// the text, so `path` should have its links resolved (real_path). True when
// `visit` answered true.
bool walk_up(FileSystem& fs, std::string_view path, const std::function<bool(const FileId&)>& visit);

}  // namespace velmora::mirror
