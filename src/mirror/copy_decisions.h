// What the copy pass does with each source entry, decided from what its walk
// has learnt of the entry and of its target counterpart. Plain data goes
// in, one action comes out; nothing here touches a file system, so the rules
// read, and are tested, as tables. The walk keeps the listing, the held
// folders and the reach checks, learns the facts and carries the action out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "mirror/file_system.h"
#include "mirror/run_records.h"

namespace velmora::mirror {

// What the walk does with one entry.
struct CopyAction {
    enum Step : std::uint8_t {
        none,     // nothing more with this entry
        enter,    // a folder: walk the pair
        compare,  // a file: learn both sides' figures, then decide_file
        copy,     // copy the file to its target path
    };
    Step step = none;
    // Made whatever the step, in this order: a rename that failed is
    // recorded, and the entry is still entered, compared or recorded.
    std::vector<SkipRecord> records = {};

    friend bool operator==(const CopyAction&, const CopyAction&) = default;
};

// One source entry with a name that can be joined, as its folder's listing
// gave it.
struct SourceEntryFacts {
    std::string_view s = {};  // its path
    std::string_view d = {};  // its target counterpart's path
    // The target entry it would use is another source name's (where the file
    // system matches names in another spelling): its kind is then not asked.
    bool lands_on_another_name = false;
    // The rename of its target entry to its own spelling, where one was made
    // and failed.
    std::error_code renaming = {};
    // The kind behind the name; a name that cannot be examined (a broken
    // link) is taken as a file, whose copy then fails.
    EntryKind kind = EntryKind::unknown;
    // Why the target's volume cannot hold the name, where it cannot.
    std::error_code name_refused = {};
};

// Enter a folder, compare a file, record what is neither.
CopyAction decide_source_entry(const SourceEntryFacts& entry);

// An entry of a source folder whose target counterpart could not be had as
// a folder, for the reason `why` (a file stands there): a folder in it is
// one that cannot be made, anything else a file that cannot be copied.
SkipRecord record_beside_file(const SourceEntryFacts& entry, const std::error_code& why);

// A source file and its target counterpart, as far as the change test needs
// them: the target's status; where it answers as a folder, whether it is
// itself a link; otherwise the source's status.
struct FilePairFacts {
    std::string_view s = {};
    std::optional<EntryStatus> target = std::nullopt;  // none where the target has no entry that answers
    std::error_code target_link_error = {};  // asking whether a folder target is a link failed
    bool target_is_link = false;
    std::error_code source_error = {};  // reading the source's status failed
    EntryStatus source = {};
    // How finely the target's volume keeps modification times.
    std::int64_t target_time_step_seconds = 1;
};

// The change test: copy where the target lacks the file, or the sizes
// differ, or the source's whole-second time, as the target's volume keeps
// it, is later; nothing where the file is unchanged; a record where the pair
// cannot be compared or a real folder stands in the file's place.
CopyAction decide_file(const FilePairFacts& pair);

// The record of a file that failed: the engine's own refusals say why; the
// file system's failures stand as the bare path.
SkipRecord failed_file_record(std::string s, const std::error_code& error);

}  // namespace velmora::mirror
