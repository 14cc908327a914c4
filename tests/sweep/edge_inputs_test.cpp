// Whole runs on names that push at the edges: bytes that are not UTF-8, line
// breaks, runs of equals signs that look like the log's separator, the
// longest names and deepest paths the platform allows. No run may fail, and
// the run log must read back with every entry it had.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "mirror/run_mirror.h"
#include "runlog/log_text.h"
#include "runlog/run_log.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora {
namespace {

using test::build_tree;
using test::read_file;
using test::snapshot;
using test::TempFolder;
namespace fs = std::filesystem;

// One whole run and its entry in the log; the skip records as the log lists them.
std::vector<std::string> run_and_log(const std::string& src, const std::string& tgt, const fs::path& log,
                                     const std::string& timestamp) {
    test::RecordingSink sink;
    const mirror::RunReport report = mirror::run_mirror(mirror::real_file_system(), src, tgt, sink);
    runlog::write_log_at(log, timestamp, src, tgt, report.stats, report.skipped_files);
    return test::record_texts(report.skipped_files);
}

TEST(EdgeInputs, OddNamesAreMirroredAndTheLogStaysReadable) {
    TempFolder tmp;
    const std::string separator(40, '=');
    const std::string src = tmp / ("src " + separator);  // a path holding the separator
    const std::string tgt = tmp / ("tgt\nwith a line break " + std::string(100, 'x'));
    const std::vector<std::string> names = {
        "caf\xe9.txt",                                     // Latin-1, not UTF-8
        "line\nbreak.txt",                                 // a line break inside a name
        separator,                                         // a name that is the separator
        "x\n" + separator + "\nバックアップ日時: 9.txt",  // one that would cut and forge an entry
        std::string(NAME_MAX, 'n'),                        // the longest name
        " spaced ",                                        // surrounding spaces
    };
    // A file whose path just fits the platform's limit in the source, and so
    // not in the longer target: it is copied all the same (each name resolved
    // in its open folder) or, where the platform refuses, recorded.
    std::string deep = src;
    while (deep.size() + 2 * 250 < PATH_MAX) deep += "/" + std::string(250, 'd');
    const std::size_t fitting = PATH_MAX - 10 - deep.size() - 1;
    ASSERT_LE(fitting, static_cast<std::size_t>(NAME_MAX));
    ASSERT_GT(tgt.size() - src.size(), 10u);
    std::vector<std::string> source_tree = names;
    source_tree.push_back(deep.substr(src.size() + 1) + "/" + std::string(fitting, 'f'));
    build_tree(src, source_tree);
    build_tree(tgt, {"stale\xff"});

    const fs::path log = tmp / "kiroku.txt";
    std::vector<std::string> skipped;
    ASSERT_NO_THROW(skipped = run_and_log(src, tgt, log, "2026-12-15 10:00:00"));
    for (const std::string& name : names) EXPECT_EQ(read_file(fs::path(tgt) / name), name);
    EXPECT_FALSE(fs::exists(fs::path(tgt) / "stale\xff"));
    // Asked for inside its folder, as the run resolves it.
    const mirror::EnteredFolder deep_target(mirror::real_file_system(), tgt + deep.substr(src.size()),
                                            mirror::Links::follow);
    const std::string deep_copy = tgt + deep.substr(src.size()) + "/" + std::string(fitting, 'f');
    if (!deep_target.error() && mirror::exists(mirror::real_file_system(), deep_copy)) {
        EXPECT_TRUE(skipped.empty());
    } else {
        EXPECT_EQ(skipped, (std::vector<std::string>{deep + "/" + std::string(fitting, 'f')}));
    }

    ASSERT_NO_THROW(run_and_log(src, tgt, log, "2026-12-15 11:00:00"));
    std::vector<std::string> entries;
    ASSERT_NO_THROW(entries = runlog::read_old_entries(read_file(log)));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].starts_with("バックアップ日時: 2026-12-15 11:00:00\n"));
    EXPECT_TRUE(entries[1].starts_with("バックアップ日時: 2026-12-15 10:00:00\n"));
    EXPECT_NE(entries[1].find("コピー元: " + src + "\n"), std::string::npos);
}

}  // namespace
}  // namespace velmora
