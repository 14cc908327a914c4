/*
 * Hands out one shared set of copy seams, made on first use.
 */
#include "mirror/copy_seams.h"

namespace velmora::mirror {

CopySeams& copy_seams() {
    static CopySeams seams;
    return seams;
}

}  // namespace velmora::mirror
