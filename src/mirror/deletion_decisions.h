// What the deletion pass does with each target entry, decided from what its
// walk has learnt: what the source says of the name, and, for a removal,
// what the target entry is. Plain data goes in, one action comes out;
// nothing here touches a file system, so the rules read, and are tested, as
// tables. The walk keeps the listings, the held folders, the proof of
// absence and the reach checks, and carries the action out.
#pragma once

#include <cstdint>
#include <system_error>

#include "mirror/absence_proof.h"
#include "mirror/run_records.h"

namespace velmora::mirror {

struct DeletionAction {
    enum Step : std::uint8_t {
        leave,          // the entry stays, and nothing is said
        withhold,       // the entry stays; a notice gives `reason`
        remove,         // the source lacks the name: decide_removal says how
        walk,           // the source has the name: walk the entry if it is a folder
        remove_folder,  // remove the folder with everything inside it
        remove_entry,   // remove the entry itself (a file, a link)
    };
    Step step = leave;
    WithheldReason reason = {};

    friend bool operator==(const DeletionAction&, const DeletionAction&) = default;
};

// One target entry with a name that can be joined.
struct TargetEntryFacts {
    Presence source;           // what the source says of the name
    bool source_lost = false;  // the source root went or changed: a notice has said so
};

// Remove what the source provably lacks, walk what it has, and leave the
// rest: an entry the source holds only under another spelling, and one the
// source could not be asked about (with a notice, unless the source root
// itself is gone).
DeletionAction decide_target_entry(const TargetEntryFacts& entry);

// A target entry whose name the source lacks, as far as removing it needs.
struct RemovalFacts {
    bool is_folder = false;         // it answers as a folder, following a link
    bool is_link = false;           // it is itself a link (asked only of a folder)
    std::error_code reach_refusal = {};  // why a real folder is out of reach (asked only of one)
};

// A file or a link goes itself; a folder with everything inside it, unless it
// is out of the run's reach. A link to a folder is handed to the whole-folder
// removal, which refuses it: nothing is ever removed through a link.
DeletionAction decide_removal(const RemovalFacts& target);

}  // namespace velmora::mirror
