// Whether a held target folder still lies below the target root, asked by
// handle before the first change a pass makes in it and again after every
// CHANGES_BETWEEN_CHECKS changes. A folder moved out of the target while
// the walk holds it takes at most that many changes in its new place; then
// nothing more is changed in it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <system_error>

#include "mirror/file_system.h"

namespace velmora::mirror {

inline constexpr std::size_t CHANGES_BETWEEN_CHECKS = 64;

class TargetWatch {
public:
    // `folder`, whose identity is `id`, is held by the walk; `root` is the
    // target root's identity. The root itself is never asked.
    TargetWatch(FileSystem& fs, std::string folder, const FileId& id, const FileId& root)
        : fs_(fs), folder_(std::move(folder)), is_root_(id == root), root_(root) {}

    // Nothing, or why no change may be made in the folder: left_target, or
    // the failure of asking where it lies (a check that cannot look refuses).
    std::error_code before_change();
    // The refusal found so far, without asking.
    const std::error_code& refusal() const { return refusal_; }

private:
    FileSystem& fs_;
    std::string folder_;
    bool is_root_;
    FileId root_;
    std::size_t changes_ = 0;
    std::error_code refusal_;
};

}  // namespace velmora::mirror
