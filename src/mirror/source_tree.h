// The source tree as both passes guard it: a target folder that turns out to
// be part of the source (reached through a link, or through another mount of
// a source folder, which shows the same folder under a second name) is never
// written into, walked or removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "mirror/file_system.h"

namespace velmora::mirror {

class SourceTree {
public:
    SourceTree(FileSystem& fs, std::string root_path, const FileId& root_id)
        : fs_(fs), root_path_(std::move(root_path)), root_id_(root_id) {}

    const std::string& root_path() const { return root_path_; }
    const FileId& root_id() const { return root_id_; }

    // Whether the target folder at `path` is part of the source tree: the
    // source root itself, a link that resolves into the source, or a mount
    // root that shows one of the source's folders. `status` is what the
    // path leads to; `is_link` whether the path itself is a link. An error
    // where a link cannot be resolved: it might lead anywhere.
    std::error_code check_outside(const std::string& path, const EntryStatus& status, bool is_link);

    // Whether a folder of this identity is the source root or one above it.
    bool holds_root(const FileId& id);

    // Whether an absolute path with every link resolved lies in the source.
    bool real_path_within(const std::string& real);

private:
    bool is_source_folder(const FileId& id);
    void collect_folders(const std::string& folder, int depth);

    FileSystem& fs_;
    std::string root_path_;
    FileId root_id_;
    std::optional<std::vector<FileId>> root_chain_;  // the root and every folder above it
    std::optional<std::vector<FileId>> folders_;     // every real folder of the source, sorted
};

}  // namespace velmora::mirror
