#include "mirror/target_watch.h"

#include "mirror/mirror_errors.h"

namespace velmora::mirror {

std::error_code TargetWatch::before_change() {
    if (is_root_ || refusal_ || changes_++ % CHANGES_BETWEEN_CHECKS != 0) return refusal_;
    bool below = false;
    if (const std::error_code error = fs_.stays_below(folder_, root_, below)) return refusal_ = error;
    if (!below) refusal_ = make_error_code(mirror_errc::left_target);
    return refusal_;
}

}  // namespace velmora::mirror
