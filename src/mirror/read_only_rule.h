// What a change to a target entry (its replacement by a new copy, or its
// removal) does with the entry's read-only mark, on a system that has one
// (Windows). The mark on a copy is the run's own, taken from the source with
// the file: it is lifted just before the run changes that copy, and put back
// where the change then fails. A file with another name too (a hard link)
// may be the source's own: it keeps its mark, and the change is refused, as
// the system refuses it. Plain data in, one step out, so the rule is tested
// as a table on any system.
#pragma once

#include <cstdint>

namespace velmora::mirror {

struct MarkedEntry {
    bool read_only = false;
    bool folder_or_link = false;  // never marked as a file is: a link counts as itself
    std::uint32_t names = 1;      // its hard links
};

enum class ReadOnlyStep : std::uint8_t {
    change,            // no mark of the run's in the way
    lift_then_change,  // the run's own mark: lifted, and put back if the change fails
    refuse,            // the mark of a file that may be another's
};

ReadOnlyStep read_only_step(const MarkedEntry& entry);

}  // namespace velmora::mirror
