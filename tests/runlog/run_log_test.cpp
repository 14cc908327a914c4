/*
 * Tests write_log_at and write_log, which read the existing log, put the new run's entry in front
 * of the older ones up to thirty, and rewrite the file. The WriteLog fixture captures stdout,
 * where the writer reports read and write failures; an empty capture means success. Expected
 * contents are built with the same log_text functions, so the tests check merging, keeping an
 * undecodable log aside under another name and leaving the old file whole when a write fails, not
 * the wording of an entry.
 */
#include "runlog/run_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/line_end.h"
#include "platform_wording.h"
#include "runlog/log_file.h"
#include "runlog/log_text.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::runlog {
namespace {

// The test folder, the byte helpers and the platforms' wordings.
using namespace velmora::test;
namespace fs = std::filesystem;
using Entries = std::vector<std::string>;

const std::string SEP = "========================================";
// Also the default timestamp of LoggedRun. The kept-aside name kiroku_20250102-090305.txt below is
// built from it.
const std::string TIME = "2025-01-02 09:03:05";

// One run as the run sequence hands it to the writer.
struct LoggedRun {
    // Defaults give a run with zero counts and no skips. Tests override only the fields they vary.
    std::string timestamp = TIME;
    std::string src = "D:\\";
    std::string tgt = "E:\\";
    mirror::Stats stats{};
    mirror::SkippedFiles skipped{};

    // The entry the writer is expected to store for this run, before framing.
    std::string entry() const { return build_entry(timestamp, src, tgt, stats, skipped); }
};

class WriteLog : public ::testing::Test {
protected:
    TempFolder tmp;
    // A new folder and path for each test, since the fixture is built again for every TEST_F.
    std::string log = tmp / "kiroku.txt";

    // Writes the run's entry and returns what the writer printed.
    std::string write(const LoggedRun& run) {
        ::testing::internal::CaptureStdout();
        // The timestamp is passed in, so the results do not depend on the clock.
        write_log_at(log, run.timestamp, run.src, run.tgt, run.stats, run.skipped);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(WriteLog, FirstRunCreatesTheFileWithOneFramedEntry) {
    const LoggedRun run{.stats = {.copied_files = 5, .copied_dirs = 1, .deleted_files = 2, .deleted_dirs = 0}};
    EXPECT_EQ(write(run), "");
    const std::string nl(LINE_END);
    std::string expected_entry = run.entry();
    // Replaces each \n with the platform line end. Stepping past the inserted text by nl.size()
    // keeps a \n inside a CRLF from being matched again.
    for (std::size_t at = 0; (at = expected_entry.find('\n', at)) != std::string::npos; at += nl.size()) {
        expected_entry.replace(at, 1, nl);
    }
    EXPECT_EQ(read_file(log), SEP + nl + expected_entry + nl + SEP + nl + nl);
    // No temporary or kept-aside file is left beside the log after a successful write.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"kiroku.txt"});
}

TEST_F(WriteLog, TwoRunsReadBackUnchangedNewestFirst) {
    const LoggedRun with_skips{.timestamp = "2025-01-01 08:00:00",
                         .src = "/home/u/写真",
                         .tgt = "/mnt/バックアップ",
                         .stats = {.copied_files = 3, .copied_dirs = 0, .deleted_files = 0, .deleted_dirs = 4},
                         .skipped = {{mirror::SkipRecord::file_failed, "/home/u/写真/a.jpg (Permission denied)"},
                                     {mirror::SkipRecord::file_failed, "/home/u/写真/b.jpg (Input/output error)"}}};
    const LoggedRun without_skips{.timestamp = "2025-01-02 08:00:00"};
    const LoggedRun third{.timestamp = "2025-01-03 08:00:00", .src = "C:\\data"};
    write(with_skips);
    write(without_skips);
    // Newest first: the second run's entry comes before the first's.
    EXPECT_EQ(read_file(log), frame_entries({without_skips.entry(), with_skips.entry()}));
    write(third);
    EXPECT_EQ(read_file(log), frame_entries({third.entry(), without_skips.entry(), with_skips.entry()}));
}

TEST_F(WriteLog, TheThirtyFirstRunDropsTheOldest) {
    Entries newest_first;
    for (int i = 1; i <= 31; ++i) {
        const LoggedRun run{.src = "run " + std::to_string(i)};
        write(run);
        // Inserting at the front mirrors the writer's newest-first order.
        newest_first.insert(newest_first.begin(), run.entry());
    }
    // Drops run 1, the oldest of 31, so 30 remain with run 2 last.
    newest_first.pop_back();
    const Entries kept = read_old_entries(read_file(log));
    ASSERT_EQ(kept.size(), 30u);
    EXPECT_EQ(kept, newest_first);
    EXPECT_NE(kept.back().find("コピー元: run 2\n"), std::string::npos);
}

TEST_F(WriteLog, HandEditsLoseNoEntryAndTheByteOrderMarkGoes) {
    const std::string b = "バックアップ日時: 2025-01-01 10:00:00\nメモ: 手で書き足した";
    const std::string a = "バックアップ日時: 2024-12-31 10:00:00\nコピー元: D:\\";
    // A hand-edited file: a BOM, CRLF line ends, a missing separator after b, an unlabelled note
    // and a trailing lone separator.
    write_file(log, "\xEF\xBB\xBF" + SEP + "\r\n" + b + "\r\n\r\n" +  // separator after b removed
                         "ただのメモ\r\n" + SEP + "\r\n" + a + "\r\n" + SEP + "\r\n\r\n" + SEP + "\r\n");
    const LoggedRun run;
    EXPECT_EQ(write(run), "");
    // The note stays in b's piece, trimmed at its end. The empty trailing piece and the BOM are
    // gone, and a is kept.
    EXPECT_EQ(read_file(log), frame_entries({run.entry(), b + "\n\nただのメモ", a}));
}

TEST_F(WriteLog, EqualsSignsInAPathOrRecordDoNotCutTheEntry) {
    const LoggedRun inside_a_line{.timestamp = "2025-01-01 08:00:00", .src = "/a/" + SEP + "/b"};
    const LoggedRun on_a_line_of_its_own{.timestamp = "2025-01-02 08:00:00",
                                   .src = "/a\n" + SEP + "\nb",
                                   .skipped = {{mirror::SkipRecord::file_failed, "x\n" + SEP}}};
    const LoggedRun next{.timestamp = "2025-01-03 08:00:00"};
    write(inside_a_line);
    write(on_a_line_of_its_own);
    write(next);
    const Entries kept = read_old_entries(read_file(log));
    // The middle entry comes back in protected form, including its skip record's separator line.
    EXPECT_EQ(kept, (Entries{next.entry(), protect_separator_lines(on_a_line_of_its_own.entry()),
                             inside_a_line.entry()}));
    EXPECT_NE(kept[1].find("コピー元: /a\n " + SEP + "\nb\n"), std::string::npos);
}

TEST_F(WriteLog, AnUndecodableLogIsKeptAsideAndReported) {
    // Bytes that are not UTF-8. SEP and CRLF take bytes 0 to 41, so the bad byte is at offset 42,
    // reported one-based as 43.
    const std::string shift_jis = SEP + "\r\n\x83\x6F\x83\x62\x83\x4E\x83\x41\x83\x62\x83\x76\r\n" + SEP + "\r\n";
    write_file(log, shift_jis);
    const LoggedRun run;
    // The kept-aside name is the log's stem plus the run's timestamp without punctuation.
    const std::string kept = tmp / "kiroku_20250102-090305.txt";
    EXPECT_EQ(write(run), "過去ログの読み込みに失敗しました: UTF-8 として正しくないバイト列があります (43 バイト目)"
                          " (読み込めなかったログは " + kept + " として残しました)\n");
    // The kept-aside copy holds the exact original bytes, and the log is rewritten with only the
    // new entry.
    EXPECT_EQ(read_file(kept), shift_jis);
    EXPECT_EQ(read_file(log), frame_entries({run.entry()}));
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"kiroku.txt", "kiroku_20250102-090305.txt"}));
}

TEST_F(WriteLog, AnUnreadableLogThatCannotBeKeptAsideIsNotWrittenOver) {
    write_file(log, "\xFF old entries");
    std::vector<std::string> every_name_taken;
    // Takes every name the writer is expected to try: the plain one, then _2 through _100, each as
    // a folder.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string name = "kiroku_20250102-090305";
        if (attempt > 1) name += "_" + std::to_string(attempt);
        every_name_taken.push_back(name + ".txt/");
    }
    build_tree(tmp.path(), every_name_taken);
    EXPECT_EQ(write(LoggedRun{}),
              "過去ログの読み込みに失敗しました: UTF-8 として正しくないバイト列があります (1 バイト目)\n"
              "ログの書き込みに失敗しました: 読み込めなかったログを別名で残せませんでした: " +
                  os_message(EEXIST) + "\n");
    // With nowhere to keep it, the unreadable log is left as it was instead of being overwritten.
    EXPECT_EQ(read_file(log), "\xFF old entries");
}

TEST_F(WriteLog, ALogThatIsAFolderFailsBothWaysAndLosesNothing) {
    // A folder with a file inside stands at the log path, so both the read and the final rename
    // fail.
    build_tree(tmp.path(), {"kiroku.txt/note.txt"});
    EXPECT_EQ(write(LoggedRun{}), "過去ログの読み込みに失敗しました: " + folder_in_the_way_of_open() + "\n" +
                                "ログの書き込みに失敗しました: " + folder_in_the_way_of_rename() + "\n");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"kiroku.txt"});
    EXPECT_EQ(read_file(tmp / "kiroku.txt/note.txt"), "kiroku.txt/note.txt");
}

TEST_F(WriteLog, AFailedWriteLeavesThePreviousLogWhole) {
    write(LoggedRun{.timestamp = "2025-01-01 08:00:00"});
    const std::string before = read_file(log);
    // A folder at the temporary path makes the write fail before the log is touched.
    fs::create_directory(temporary_path_for(log));
    EXPECT_EQ(write(LoggedRun{}), "ログの書き込みに失敗しました: " + folder_in_the_way_of_open() + "\n");
    EXPECT_EQ(read_file(log), before);
}

#ifndef _WIN32
TEST_F(WriteLog, ALinkedLogIsRewrittenWhereItPoints) {
    // The log path is a symbolic link to a file in another folder.
    build_tree(tmp.path(), {"elsewhere/", "kiroku.txt -> " + tmp / "elsewhere/log.txt"});
    const LoggedRun first{.timestamp = "2025-01-01 08:00:00"};
    const LoggedRun second;
    write(first);
    write(second);
    // The link itself is not replaced by a regular file; the new text goes to its target.
    EXPECT_TRUE(fs::is_symlink(log));
    EXPECT_EQ(read_file(tmp / "elsewhere/log.txt"), frame_entries({second.entry(), first.entry()}));
}
#endif

// Changes the working directory for one test and restores it.
class InWorkingDirectory {
public:
    // Copying is deleted so the previous directory is restored exactly once.
    explicit InWorkingDirectory(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    InWorkingDirectory(const InWorkingDirectory&) = delete;
    InWorkingDirectory& operator=(const InWorkingDirectory&) = delete;
    ~InWorkingDirectory() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST(WriteLogInWorkingDirectory, WritesKirokuTxtThereWithTheTimeOfNow) {
    const TempFolder tmp;
    const InWorkingDirectory in_tmp(tmp.path());
    // write_log takes no timestamp: it uses the current time and LOG_FILE in the working
    // directory.
    write_log("/src", "/dst", {}, {{mirror::SkipRecord::file_failed, "/src/x (Permission denied)"}});
    write_log("/src", "/dst", {}, {});
    const Entries kept = read_old_entries(read_file(tmp / LOG_FILE));
    ASSERT_EQ(kept.size(), 2u);
    // Only the year's first digit can be checked, since the time comes from the clock.
    EXPECT_TRUE(kept[0].starts_with("バックアップ日時: 2"));
    EXPECT_TRUE(kept[0].ends_with("\n・スキップしたファイル数: 0 件"));
    EXPECT_TRUE(kept[1].ends_with("\n【スキップされたファイル一覧】\n  - /src/x (Permission denied)"));
}

}  // namespace
}  // namespace velmora::runlog
