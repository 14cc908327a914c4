// Whether the held target folders of a walk still lie below the target root,
// asked by handle before the walk's first change and again after every
// CHANGES_BETWEEN_CHECKS changes, wherever the walk then stands. A folder
// moved out of the target while the walk holds it (itself or one above it)
// takes at most that many changes in its new place; then nothing more is
// changed in it or below it, and the walk goes on beside it.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>
#include <utility>

#include "mirror/file_system.h"

namespace velmora::mirror {

inline constexpr std::size_t CHANGES_BETWEEN_CHECKS = 64;

// One held target folder of a walk, with the watch on the folder above it.
class TargetWatch {
public:
    // `folder`, whose identity is `id`, is held by the walk and must stay
    // below `anchor`: the target root, or the folder a link in the target
    // led to (which is never asked itself). `changes` counts the walk's
    // changes; `above` is the watch on the folder above, none for the root.
    TargetWatch(FileSystem& fs, std::string folder, const FileId& id, const FileId& anchor, std::size_t& changes,
                TargetWatch* above = nullptr)
        : fs_(fs), folder_(std::move(folder)), anchored_(id == anchor), anchor_(anchor), changes_(changes),
          above_(above), stopped_(above != nullptr && above->stopped_) {}

    // Nothing, or why no change may be made here: left_target, or the
    // failure of asking (a check that cannot look refuses).
    std::error_code before_change();
    // Whether nothing more may change in this folder.
    bool stopped() const { return stopped_; }
    // Why, where this is the folder that left (the one to name); nothing
    // for a folder below it, or one never stopped.
    const std::error_code& refusal() const { return refusal_; }

private:
    std::error_code left() const;

    FileSystem& fs_;
    std::string folder_;
    bool anchored_;
    FileId anchor_;
    std::size_t& changes_;
    TargetWatch* above_;
    bool stopped_;
    std::error_code refusal_;
};

}  // namespace velmora::mirror
