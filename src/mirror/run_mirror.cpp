/*
 * Runs the copy pass, then the deletion pass, and returns both passes' counts and the copy pass's
 * skip records in one report.
 */
#include "mirror/run_mirror.h"

#include <optional>

#include "mirror/copy_pass.h"
#include "mirror/deletion_pass.h"

namespace velmora::mirror {

RunReport run_mirror(FileSystem& fs, const std::string& src, const std::string& tgt, RunSink& sink) {
    RunReport report;
    // Filled by custom_copy and then handed to cleanup_target, so the two passes must run in this
    // order.
    RunRoots held;
    custom_copy(fs, src, tgt, report.skipped_files, report.stats, &held);
    sink.deletion_begins();
    cleanup_target(fs, src, tgt, report.stats, sink, held);
    return report;
}

}  // namespace velmora::mirror
