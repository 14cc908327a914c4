/*
 * Maps a target entry's read-only mark, kind and name count to the step its change takes.
 */
#include "mirror/read_only_rule.h"

namespace velmora::mirror {

ReadOnlyStep read_only_step(const MarkedEntry& entry) {
    if (!entry.read_only || entry.folder_or_link) return ReadOnlyStep::change;
    // Only a count of exactly one lifts the mark; zero or several names refuse.
    return entry.names == 1 ? ReadOnlyStep::lift_then_change : ReadOnlyStep::refuse;
}

}  // namespace velmora::mirror
