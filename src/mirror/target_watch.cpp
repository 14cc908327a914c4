#include "mirror/target_watch.h"

#include "mirror/mirror_errors.h"

namespace velmora::mirror {

// Why this folder no longer lies below its anchor, or nothing.
std::error_code TargetWatch::left() const {
    if (anchored_) return {};
    bool below = false;
    if (const std::error_code error = fs_.stays_below(folder_, anchor_, below)) return error;
    return below ? std::error_code{} : make_error_code(mirror_errc::left_target);
}

// Where the folder left, the highest folder above it that left too is the
// one that moved: it and everything below it stop, and it is named.
std::error_code TargetWatch::before_change() {
    if (stopped_) return make_error_code(mirror_errc::left_target);
    if (changes_++ % CHANGES_BETWEEN_CHECKS != 0) return {};
    std::error_code why = left();
    if (!why) return {};
    TargetWatch* moved = this;
    for (TargetWatch* up = above_; up != nullptr; up = up->above_) {
        const std::error_code up_left = up->left();
        if (!up_left) break;
        moved = up;
        why = up_left;
    }
    for (TargetWatch* level = this; level != moved->above_; level = level->above_) level->stopped_ = true;
    moved->refusal_ = why;
    return why;
}

}  // namespace velmora::mirror
