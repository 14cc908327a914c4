// Runs the two passes as a run does, on the real file system or a test's,
// and collects what they leave: the counters, the skip records and the
// deletion pass's lines for standard output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mirror/copy_pass.h"
#include "mirror/run_mirror.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::test {

struct RunOutcome {
    mirror::Stats stats;
    std::vector<std::string> skipped;  // the skip records as the run log lists them
    std::vector<std::string> lines;    // the deletion pass's lines for standard output
};

inline RunOutcome copy_only(const std::string& src, const std::string& dst,
                            mirror::FileSystem& fs = mirror::real_file_system()) {
    RunOutcome outcome;
    mirror::SkippedFiles skipped_files;
    mirror::custom_copy(fs, src, dst, skipped_files, outcome.stats);
    outcome.skipped = record_texts(skipped_files);
    return outcome;
}

// A whole run: the copy pass, then the deletion pass.
inline RunOutcome mirror_run(const std::string& src, const std::string& dst,
                             mirror::FileSystem& fs = mirror::real_file_system()) {
    RecordingSink sink;
    const mirror::RunReport report = mirror::run_mirror(fs, src, dst, sink);
    return {report.stats, record_texts(report.skipped_files), std::move(sink.lines)};
}

// The records and the lines of a run, one a line, for a failure message.
inline std::string listed(const RunOutcome& run) {
    std::string all = "records:";
    for (const std::string& record : run.skipped) all += "\n  " + record;
    all += "\nlines:";
    for (const std::string& line : run.lines) all += "\n  " + line;
    return all;
}

// A test with an empty source and target folder in a fresh temporary folder.
class SourceAndTargetTest : public ::testing::Test {
protected:
    TempFolder tmp;
    std::string src = tmp / "src";
    std::string dst = tmp / "dst";

    void SetUp() override {
        make_folders(src);
        make_folders(dst);
    }
};

}  // namespace velmora::test
