// The text of one run's entry in the run log.
#pragma once

#include <string>

#include "mirror/run_records.h"

namespace velmora::runlog {

// The entry's lines joined by "\n", without a line break after the last:
// date and time, the two paths, the four counts, the skip count and, when
// there are skip records, their list.
std::string build_entry(const std::string& timestamp, const std::string& src, const std::string& tgt,
                        const mirror::Stats& stats, const mirror::SkippedFiles& skipped_files);

}  // namespace velmora::runlog
