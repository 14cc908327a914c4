// Whole runs (copy pass, deletion pass, run log) on a pair of trees that
// takes every branch of the passes, once with each file-system call failing
// in turn, and again with every call from it on failing, as a device that
// disappears does; and once with the copy of each file failing part-way.
// After each run nothing the user still has may be lost: the source and what
// stands beside the two trees are as they were, the target root is there,
// and every target file the source has holds either its old bytes or the
// source's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>

#include "mirror/copy_seams.h"
#include "mirror/mirror_errors.h"
#include "mirror/run_mirror.h"
#include "mirror/temp_names.h"
#include "runlog/log_text.h"
#include "runlog/run_log.h"
#include "support/faulty_file_system.h"
#include "support/posix_files.h"
#include "support/recording_sink.h"
#include "support/seam_guard.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora {
namespace {

using test::FaultyFileSystem;
using test::Op;
using test::read_file;
using test::set_mtime;
using test::snapshot;
using test::TempFolder;
using test::write_file;
namespace fs = std::filesystem;

// Source and target as a user's might stand before a run: new, changed and
// unchanged files, excluded names, links of every kind, both kind
// mismatches, folders to create and folders and files to remove.
void build_trees(const fs::path& root) {
    const std::string src = (root / "src").string(), tgt = (root / "tgt").string();
    const std::string outside = (root / "outside").string();
    test::build_tree(root.string(), {
        "outside/data.txt", "outside/folder/in.txt",

        "src/new.txt", "src/changed.txt", "src/same.txt", "src/KIROKU.TXT", "src/sub/new2.txt",
        "src/sub/deep/f.txt", "src/emptydir/", "src/link-file -> " + outside + "/data.txt",
        "src/link-dir -> " + outside + "/folder", "src/broken -> " + (root / "nowhere").string(), "src/file-vs-dir",
        "src/dir-vs-file/x.txt",

        "tgt/same.txt", "tgt/sub/old.txt", "tgt/sub/olddir/inner.txt", "tgt/gone.txt", "tgt/gonedir/a/b.txt",
        "tgt/file-vs-dir/inside.txt", "tgt/dir-vs-file", "tgt/$RECYCLE.BIN/trash", "tgt/sub/velmora_config.txt",
    });
    // A copy of another size, which the run replaces.
    write_file(tgt + "/changed.txt", "old");
    set_mtime(src + "/same.txt", 1'600'000'000);
    set_mtime(tgt + "/same.txt", 1'600'000'000);
}

const char OLD_LOG[] =
    "========================================\n"
    "バックアップ日時: 2026-01-01 10:00:00\nコピー元: a\nコピー先: b\n"
    "========================================\n\n"
    "========================================\n"
    "バックアップ日時: 2026-01-02 10:00:00\nコピー元: a\nコピー先: b\n"
    "========================================\n\n";

struct Outcome {
    std::vector<std::string> skipped;  // the skip records as the run log lists them
    std::vector<std::pair<Op, std::string>> failed;
    long calls = 0;
};

// One whole run as the window makes it, on the faulty file system.
Outcome run_once(const fs::path& root, FaultyFileSystem& faulty) {
    const std::string src = (root / "src").string(), tgt = (root / "tgt").string();
    Outcome outcome;
    test::RecordingSink sink;
    const mirror::RunReport report = mirror::run_mirror(faulty, src, tgt, sink);
    runlog::write_log_at(root / "kiroku.txt", "2026-12-15 12:00:00", src, tgt, report.stats, report.skipped_files);
    outcome.skipped = test::record_texts(report.skipped_files);
    outcome.failed = faulty.failed();
    outcome.calls = faulty.calls();
    return outcome;
}

// Each target file the source has as a file holds the bytes it held before
// the run or the source's bytes, never a mixture or a fragment; and no
// temporary copy is left.
void expect_whole_copies(const fs::path& root, const std::map<std::string, std::string>& target_contents,
                         const std::string& fault) {
    const fs::path src = root / "src", tgt = root / "tgt";
    for (const auto& [path, content] : snapshot(tgt)) {
        EXPECT_FALSE(fs::path(path).filename().string().starts_with(mirror::TEMP_PREFIX))
            << fault << ": a temporary copy stays: " << path;
        if (content == "dir" || content.starts_with("link -> ") || !fs::is_regular_file(src / path)) continue;
        const auto before = target_contents.find(path);
        const bool old_bytes = before != target_contents.end() && before->second == content;
        EXPECT_TRUE(old_bytes || content == read_file(src / path)) << fault << ": " << path << " holds " << content;
    }
}

// The trees as they stood before a run: the source, the target, and what
// stands beside them (outside/, which the source's links lead into), leaving
// out the run log the run writes there.
struct TreesBefore {
    std::map<std::string, std::string> source, target, beside;
};

const std::vector<std::string> NOT_BESIDE = {"src", "tgt", "kiroku.txt"};

TreesBefore trees_before(const fs::path& root) {
    return {snapshot(root / "src"), snapshot(root / "tgt"), snapshot(root, NOT_BESIDE)};
}

void expect_nothing_lost(const fs::path& root, const TreesBefore& before, const Outcome& outcome,
                         const std::string& fault) {
    const fs::path src = root / "src", tgt = root / "tgt";
    ASSERT_EQ(snapshot(src), before.source) << fault << ": the source changed";
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(tgt))) << fault << ": the target root is gone";
    EXPECT_EQ(snapshot(root, NOT_BESIDE), before.beside) << fault << ": what stands beside the trees changed";
    expect_whole_copies(root, before.target, fault);
    for (const auto& [entry, content] : before.target) {
        // A folder where the source has a file goes once emptied, so that the
        // file can come in the next run.
        const bool gives_way = content == "dir" && fs::is_regular_file(src / entry);
        const bool source_has_it = fs::exists(src / entry) && !gives_way;  // follows links, as the passes do
        const bool excluded = entry.find("$RECYCLE.BIN") == 0 || entry == "sub/velmora_config.txt";
        if (source_has_it || excluded) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(tgt / entry))) << fault << ": removed " << entry;
        }
    }

    std::multiset<std::string> records(outcome.skipped.begin(), outcome.skipped.end());
    for (const auto& [op, path] : outcome.failed) {
        if (op == Op::copy_file) {
            EXPECT_EQ(records.count(path), 1u) << fault << ": failed copy of " << path;
        }
    }
    for (const std::string& record : records) EXPECT_EQ(records.count(record), 1u) << fault << ": " << record;

    const std::string log = read_file(root / "kiroku.txt");
    std::vector<std::string> entries;
    ASSERT_NO_THROW(entries = runlog::read_old_entries(log)) << fault;
    ASSERT_EQ(entries.size(), 3u) << fault;
    EXPECT_NE(entries[1].find("2026-01-01"), std::string::npos) << fault;
    EXPECT_NE(entries[2].find("2026-01-02"), std::string::npos) << fault;
}

TEST(FaultSweep, NoFaultOfAnyFileSystemCallLosesData) {
    const std::pair<std::errc, const char*> errors[] = {
        {std::errc::permission_denied, "access denied"},    {std::errc::io_error, "I/O error"},
        {std::errc::no_space_on_device, "no space"},        {std::errc::no_such_file_or_directory, "no such entry"},
        {std::errc::filename_too_long, "name too long"},
    };

    long clean_calls = 0;
    {
        TempFolder tmp;
        build_trees(tmp.path());
        write_file(tmp / "kiroku.txt", OLD_LOG);
        FaultyFileSystem faulty;
        const Outcome clean = run_once(tmp.path(), faulty);
        clean_calls = clean.calls;
        const std::multiset<std::string> records(clean.skipped.begin(), clean.skipped.end());
        EXPECT_EQ(records, (std::multiset<std::string>{
                               tmp / "src/broken",
                               tmp / "src/dir-vs-file/x.txt",
                               "[その他エラー] " + tmp / "src/file-vs-dir" + " (" +
                                   make_error_code(mirror::mirror_errc::folder_in_the_way).message() + ")",
                           }))
            << "the clean run's records";
    }
    ASSERT_GT(clean_calls, 20);

    long runs = 0, faults = 0;
    for (long k = 1; k <= clean_calls; ++k) {
        for (const auto& [error, error_name] : errors) {
            for (const bool from_k_on : {false, true}) {
                TempFolder tmp;
                build_trees(tmp.path());
                write_file(tmp / "kiroku.txt", OLD_LOG);
                const TreesBefore before = trees_before(tmp.path());
                FaultyFileSystem faulty;
                faulty.fail_call(k, std::make_error_code(error), from_k_on);
                const std::string fault = std::string(error_name) + (from_k_on ? " from call " : " at call ") +
                                          std::to_string(k);
                Outcome outcome;
                try {
                    outcome = run_once(tmp.path(), faulty);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << fault << ": the run ended with " << e.what();
                    continue;
                }
                ++runs;
                faults += static_cast<long>(outcome.failed.size());
                expect_nothing_lost(tmp.path(), before, outcome, fault);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    std::cout << "fault sweep: " << clean_calls << " calls in a clean run, " << runs << " runs swept, " << faults
              << " faults injected\n";
}

TEST(FaultSweep, ACopyFailingPartWayLeavesTheOldBytesOrTheNew) {
    const test::SeamGuard seams;
    long clean_stretches = 0;
    {
        TempFolder tmp;
        build_trees(tmp.path());
        write_file(tmp / "kiroku.txt", OLD_LOG);
        mirror::copy_seams().after_content = [&](const std::string&, std::uint64_t) {
            ++clean_stretches;
            return std::error_code{};
        };
        FaultyFileSystem faulty;
        run_once(tmp.path(), faulty);
    }
    ASSERT_GT(clean_stretches, 3);

    long runs = 0;
    for (long k = 1; k <= clean_stretches; ++k) {
        for (const std::errc error : {std::errc::io_error, std::errc::no_space_on_device}) {
            TempFolder tmp;
            build_trees(tmp.path());
            write_file(tmp / "kiroku.txt", OLD_LOG);
            const TreesBefore before = trees_before(tmp.path());
            long stretch = 0;
            std::string failed;
            mirror::copy_seams().after_content = [&](const std::string& from, std::uint64_t) {
                if (++stretch != k) return std::error_code{};
                failed = from;
                return std::make_error_code(error);
            };
            const std::string fault = std::make_error_code(error).message() + " in content stretch " +
                                      std::to_string(k);
            FaultyFileSystem faulty;
            const Outcome outcome = run_once(tmp.path(), faulty);
            ++runs;
            expect_nothing_lost(tmp.path(), before, outcome, fault);
            EXPECT_NE(std::find(outcome.skipped.begin(), outcome.skipped.end(), failed), outcome.skipped.end())
                << fault << ": no record for " << failed;
            if (::testing::Test::HasFailure()) return;
        }
    }
    std::cout << "fault sweep inside copies: " << clean_stretches << " content stretches, " << runs
              << " runs swept\n";
}

}  // namespace
}  // namespace velmora
