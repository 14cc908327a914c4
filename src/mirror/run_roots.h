// The two roots of a run as its copy pass held them. The deletion pass
// works only in these very folders: a root whose path leads elsewhere by
// then (swapped for a link, renamed, unmounted) is not searched again.
#pragma once

#include <optional>

#include "mirror/file_system.h"

namespace velmora::mirror {

struct RunRoots {
    std::optional<FileId> source;  // none where the copy pass could not hold it
    // None where the copy pass could not hold it, or would not take the pair
    // on (the roots nest, or cannot be placed).
    std::optional<FileId> target;
};

}  // namespace velmora::mirror
