// Runs the two passes on the real file system as a run does, and collects
// what they leave: the counters, the skip records and the lines on
// standard output.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mirror/copy_pass.h"
#include "mirror/deletion_pass.h"
#include "win_tree.h"

namespace velmora::testing {

struct RunOutcome {
    mirror::Stats stats;
    mirror::SkippedFiles skipped;
    std::vector<std::string> lines;
};

// Standard output is in text mode on Windows, so a line may end in CR LF.
inline std::vector<std::string> lines_of(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

inline RunOutcome copy_only(const std::string& src, const std::string& dst,
                            mirror::FileSystem& fs = mirror::real_file_system()) {
    RunOutcome outcome;
    mirror::custom_copy(fs, src, dst, outcome.skipped, outcome.stats);
    return outcome;
}

inline RunOutcome cleanup_only(const std::string& src, const std::string& dst,
                               mirror::FileSystem& fs = mirror::real_file_system()) {
    RunOutcome outcome;
    ::testing::internal::CaptureStdout();
    mirror::cleanup_target(fs, src, dst, outcome.stats);
    outcome.lines = lines_of(::testing::internal::GetCapturedStdout());
    return outcome;
}

// The copy pass, then the deletion pass.
inline RunOutcome mirror_run(const std::string& src, const std::string& dst,
                             mirror::FileSystem& fs = mirror::real_file_system()) {
    RunOutcome outcome = copy_only(src, dst, fs);
    const RunOutcome cleanup = cleanup_only(src, dst, fs);
    outcome.stats.deleted_files = cleanup.stats.deleted_files;
    outcome.stats.deleted_dirs = cleanup.stats.deleted_dirs;
    outcome.lines = cleanup.lines;
    return outcome;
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

}  // namespace velmora::testing
