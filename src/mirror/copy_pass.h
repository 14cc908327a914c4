// The copy pass: brings the target tree up to date with the source tree.
#pragma once

#include <string>

#include "mirror/file_system.h"
#include "mirror/run_records.h"
#include "mirror/run_roots.h"

namespace velmora::mirror {

// Walks `src` depth-first in listing order and copies into `dst` every file
// that the target lacks or that differs (another size, or a later
// whole-second modification time), creating missing folders. A copy takes
// the old one's place only when complete and unchanged meanwhile; nothing is
// written into a target folder that is part of the source, nor into a real
// folder standing in a file's place. Every failure becomes a skip record and
// the walk goes on; only a nesting deeper than MAX_NESTING leaves it, as
// NestingTooDeep.
void custom_copy(const std::string& src, const std::string& dst, SkippedFiles& skipped_files, Stats& stats);
// `held`, where given, receives the roots the pass held, for the deletion
// pass of the same run.
void custom_copy(FileSystem& fs, const std::string& src, const std::string& dst, SkippedFiles& skipped_files,
                 Stats& stats, RunRoots* held = nullptr);

}  // namespace velmora::mirror
