// How the copy pass takes hold of the target folder of a pair before it
// writes anything into it: made where it is missing; a real folder entered
// as one, never through a link it became meanwhile; a link to a folder
// followed only where it leads outside the source and above neither root.
#pragma once

#include <optional>
#include <string>

#include "mirror/file_system.h"
#include "mirror/reach.h"
#include "mirror/run_records.h"
#include "mirror/target_watch.h"

namespace velmora::mirror {

struct TargetAdmission {
    enum Outcome {
        admitted,       // held, and it may be written into
        refused,        // nothing may be written into it; `record` says why
        file_in_place,  // a file (or a link to one) stands where the folder belongs
    };
    Outcome outcome = refused;
    bool created = false;  // missing, and made here
    std::optional<SkipRecord> record;
    bool through_link = false;  // entered through a link to a folder elsewhere
};

// Enters the target folder at `d` into `target`, which holds it for as long
// as the caller keeps it, and says whether it may be written into. A folder
// is made only where `parent`, the watch on the folder it goes in, allows a
// change.
TargetAdmission admit_target_folder(FileSystem& fs, Reach& reach, TargetWatch& parent, const std::string& d,
                                    std::optional<EnteredFolder>& target);

}  // namespace velmora::mirror
