// Whole runs from a source that keeps names apart by letter case onto a
// target volume with rules of its own, as a FAT or exFAT stick has them on
// Linux, held in memory: each case pair keeps one copy and records the
// other, a case-only rename costs no backup, FAT's even seconds cost no
// copy, and a name or a size the volume cannot hold costs no write.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "mirror/mirror_errors.h"
#include "mirror/run_words.h"
#include "support/forwarding_file_system.h"
#include "support/memory_file_system.h"
#include "support/mirror_run.h"

namespace velmora::mirror {

// How a failing case names the volume's rules.
void PrintTo(const VolumeTraits& traits, std::ostream* out) {
    *out << (traits.time_step_seconds == 2 ? "FAT32" : "exFAT") << " rules";
}

namespace {

using test::MemoryFileSystem;
using Tree = std::map<std::string, std::string>;

constexpr VolumeTraits FAT32 = {.names_match_another_spelling = true,
                                .time_step_seconds = 2,
                                .windows_names = true,
                                .largest_file = 0xFFFFFFFFull,
                                .sparse_files = false};
constexpr VolumeTraits EXFAT = {.names_match_another_spelling = true, .windows_names = true, .sparse_files = false};

std::string other_error(const std::string& path, mirror_errc why) {
    return "[その他エラー] " + path + " (" + std::string(reason_text(why)) + ")";
}

std::string folder_not_made(const std::string& path, mirror_errc why) {
    return "[フォルダ作成失敗] " + path + " (" + std::string(reason_text(why)) + ")";
}


using Unrenamable = test::UnrenamableFileSystem;

// The stick's rules, as FAT32 and exFAT have them.
class OntoAStick : public ::testing::TestWithParam<VolumeTraits> {
protected:
    OntoAStick() { fs_.mount_volume("/stick", GetParam()); }
    MemoryFileSystem fs_;
};

TEST_P(OntoAStick, EachCasePairKeepsOneCopyAndRecordsTheOtherInEveryRun) {
    fs_.write("/src/a.txt", "lower", 1'000);
    fs_.write("/src/A.txt", "upper", 1'000);
    fs_.write("/src/same.txt", "same", 1'000);
    fs_.write("/src/SAME.txt", "SAME", 1'000);
    fs_.write("/src/Dir/one", "1", 1'000);
    fs_.write("/src/dir/two", "2", 1'000);
    const Tree kept = {{"a.txt", "lower"}, {"same.txt", "same"}, {"Dir", "dir"}, {"Dir/one", "1"}};
    const std::vector<std::string> records = {other_error("/src/A.txt", mirror_errc::same_target_entry),
                                              other_error("/src/SAME.txt", mirror_errc::same_target_entry),
                                              other_error("/src/dir", mirror_errc::same_target_entry)};

    const test::RunOutcome first = test::mirror_run("/src", "/stick", fs_);
    EXPECT_EQ(fs_.snapshot("/stick"), kept) << test::listed(first);
    EXPECT_EQ(first.stats, (Stats{3, 1, 0, 0}));
    EXPECT_EQ(first.skipped, records);

    const test::RunOutcome again = test::mirror_run("/src", "/stick", fs_);
    EXPECT_EQ(fs_.snapshot("/stick"), kept) << test::listed(again);
    EXPECT_EQ(again.stats, (Stats{0, 0, 0, 0}));
    EXPECT_EQ(again.skipped, records);
    EXPECT_TRUE(again.lines.empty()) << test::listed(again);
}

TEST_P(OntoAStick, ACaseOnlyRenameInTheSourceCostsNoBackup) {
    fs_.write("/src/Readme.txt", "read me", 1'000);
    fs_.write("/src/Photos/a.jpg", "a", 1'000);
    fs_.write("/src/Photos/b.jpg", "b", 1'000);
    test::mirror_run("/src", "/stick", fs_);
    fs_.rename_entry("/src/Readme.txt", "README.txt");
    fs_.rename_entry("/src/Photos", "PHOTOS");

    const test::RunOutcome run = test::mirror_run("/src", "/stick", fs_);

    EXPECT_EQ(fs_.snapshot("/stick"), (Tree{{"README.txt", "read me"},
                                            {"PHOTOS", "dir"},
                                            {"PHOTOS/a.jpg", "a"},
                                            {"PHOTOS/b.jpg", "b"}}))
        << test::listed(run);
    EXPECT_EQ(run.stats, (Stats{0, 0, 0, 0}));
    EXPECT_TRUE(run.skipped.empty()) << test::listed(run);
}

// A source name the stick lists in another spelling that it cannot be
// given (the rename refused) is still the source name's copy: the deletion
// pass leaves it.
TEST_P(OntoAStick, ACopyStillSpeltOtherwiseIsNeverRemoved) {
    fs_.write("/src/Report.txt", "report", 1'000);
    fs_.write("/stick/report.TXT", "report", 1'000);
    Unrenamable fs(fs_);

    const test::RunOutcome run = test::mirror_run("/src", "/stick", fs);

    EXPECT_EQ(fs_.snapshot("/stick"), (Tree{{"report.TXT", "report"}})) << test::listed(run);
    EXPECT_EQ(run.stats, (Stats{0, 0, 0, 0}));
    ASSERT_EQ(run.skipped.size(), 1u);
    EXPECT_TRUE(run.skipped[0].starts_with("[その他エラー] /stick/Report.txt (" +
                                           std::string(reason_text(mirror_errc::not_respelled))))
        << run.skipped[0];
}

TEST_P(OntoAStick, ANameTheStickCannotHoldCostsNoWriteAndSaysWhy) {
    const std::vector<std::string> names = {"a:b", "q?", "x*", "CON", "aux.txt", "end.", "trail "};
    for (const std::string& name : names) fs_.write("/src/" + name, "content", 1'000);
    fs_.write("/src/dir?/inner", "inner", 1'000);
    fs_.write("/src/fine.txt", "fine", 1'000);
    std::vector<std::string> records;
    for (const std::string& name : names) records.push_back(other_error("/src/" + name, mirror_errc::name_not_held));
    records.push_back(folder_not_made("/stick/dir?", mirror_errc::name_not_held));

    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE(run_number);
        const test::RunOutcome run = test::mirror_run("/src", "/stick", fs_);
        EXPECT_EQ(fs_.snapshot("/stick"), (Tree{{"fine.txt", "fine"}})) << test::listed(run);
        EXPECT_EQ(run.stats.copied_files, run_number == 1 ? 1 : 0);
        EXPECT_EQ(run.skipped, records);
    }
}

INSTANTIATE_TEST_SUITE_P(FatAndExfat, OntoAStick, ::testing::Values(FAT32, EXFAT),
                         [](const auto& param_info) { return param_info.param.time_step_seconds == 2 ? "fat32" : "exfat"; });

// FAT keeps a write time in even seconds: a file with an odd-second time is
// kept a second earlier, and is unchanged on the next run all the same; a
// file changed two seconds later is copied again.
TEST(OntoFat, OddSecondTimesCostNoCopyOnTheNextRun) {
    MemoryFileSystem fs;
    fs.mount_volume("/stick", FAT32);
    fs.write("/src/odd.txt", "odd", 1'700'000'001);
    fs.write("/src/even.txt", "even", 1'700'000'002);
    test::mirror_run("/src", "/stick", fs);

    EXPECT_EQ(test::mirror_run("/src", "/stick", fs).stats, (Stats{0, 0, 0, 0}));
    fs.write("/src/odd.txt", "ODD", 1'700'000'003);
    EXPECT_EQ(test::mirror_run("/src", "/stick", fs).stats, (Stats{1, 0, 0, 0}));
}

TEST(OntoAVolume, AFileLargerThanTheVolumeHoldsCostsNoWriteAndSaysWhy) {
    MemoryFileSystem fs;
    fs.mount_volume("/small", {.largest_file = 4});
    fs.write("/src/big", "12345", 1'000);
    fs.write("/src/fits", "1234", 1'000);

    const test::RunOutcome run = test::mirror_run("/src", "/small", fs);

    EXPECT_EQ(fs.snapshot("/small"), (Tree{{"fits", "1234"}}));
    EXPECT_EQ(run.skipped, std::vector<std::string>{other_error("/src/big", mirror_errc::too_large_for_volume)});
}

}  // namespace
}  // namespace velmora::mirror
