// One run of the mirror: the copy pass, then the deletion pass.
#pragma once

#include <string>

#include "mirror/file_system.h"
#include "mirror/run_records.h"
#include "mirror/run_sink.h"

namespace velmora::mirror {

struct RunReport {
    Stats stats;
    SkippedFiles skipped_files;
};

// Copies `src` into `tgt` (custom_copy), then removes from `tgt` what `src`
// no longer has (cleanup_target), telling `sink` as the deletion pass begins
// and for each of its lines. The deletion pass works in the roots the copy
// pass held and removes nothing where either one's path leads elsewhere by
// then. A nesting deeper than MAX_NESTING leaves as NestingTooDeep.
RunReport run_mirror(FileSystem& fs, const std::string& src, const std::string& tgt, RunSink& sink);

}  // namespace velmora::mirror
