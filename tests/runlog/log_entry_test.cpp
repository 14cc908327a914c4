/*
 * Checks the text of one run's log entry and the local timestamps it starts with. build_entry lays
 * out the time, source and target, a rule line, the five counts and, only when there are skipped
 * files, a list of them. It returns the text with no trailing newline. local_timestamp formats
 * seconds since the epoch as local time; on POSIX systems InTimeZone pins the zone so that the
 * result is fixed.
 */
#include "runlog/log_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>

#include "runlog/local_clock.h"

namespace velmora::runlog {
namespace {

TEST(BuildEntry, WithoutSkipRecordsEndsWithTheSkipCountLine) {
    const mirror::Stats stats{.copied_files = 12, .copied_dirs = 3, .deleted_files = 0, .deleted_dirs = 1};
    // With no skip records, the skip-count line ends the entry and no list heading follows.
    EXPECT_EQ(build_entry("2025-01-02 09:03:05", "D:\\", "E:\\", stats, {}),
              "バックアップ日時: 2025-01-02 09:03:05\n"
              "コピー元: D:\\\n"
              "コピー先: E:\\\n"
              "----------------------------------------\n"
              "・コピーしたファイル数 : 12 件\n"
              "・コピーしたフォルダ数 : 3 件\n"
              "・削除したファイル数   : 0 件\n"
              "・削除したフォルダ数   : 1 件\n"
              "・スキップしたファイル数: 0 件");
}

TEST(BuildEntry, WithSkipRecordsListsThemInOrder) {
    const mirror::Stats stats{.copied_files = 1, .copied_dirs = 0, .deleted_files = 2, .deleted_dirs = 0};
    // Records are listed in the order given; b comes before a, so nothing sorts them.
    const mirror::SkippedFiles skipped = {{mirror::SkipRecord::file_failed, "/src/b.txt (Permission denied)"},
                                         {mirror::SkipRecord::file_failed, "/src/a.txt (No space left on device)"}};
    EXPECT_EQ(build_entry("2025-12-31 23:59:59", "/home/u/写真", "/mnt/backup", stats, skipped),
              "バックアップ日時: 2025-12-31 23:59:59\n"
              "コピー元: /home/u/写真\n"
              "コピー先: /mnt/backup\n"
              "----------------------------------------\n"
              "・コピーしたファイル数 : 1 件\n"
              "・コピーしたフォルダ数 : 0 件\n"
              "・削除したファイル数   : 2 件\n"
              "・削除したフォルダ数   : 0 件\n"
              "・スキップしたファイル数: 2 件\n"
              "【スキップされたファイル一覧】\n"
              "  - /src/b.txt (Permission denied)\n"
              "  - /src/a.txt (No space left on device)");
}

TEST(BuildEntry, LargeCountsAreUnpadded) {
    // The largest 64-bit value prints in full, 20 digits, after the same label as small counts.
    const mirror::Stats stats{.copied_files = 18446744073709551615u, .copied_dirs = 0, .deleted_files = 0,
                              .deleted_dirs = 0};
    EXPECT_NE(build_entry("t", "s", "g", stats, {}).find("・コピーしたファイル数 : 18446744073709551615 件\n"),
              std::string::npos);
}

TEST(BuildEntry, BytesThatAreNotUtf8ShowAsReplacementCharacters) {
    const std::string name_in_latin1 = "/src/caf\xe9.txt";
    // Each byte that is not valid UTF-8 here becomes one U+FFFD, in the target folder and in the
    // skipped name alike.
    const std::string entry = build_entry("t", "/src", "/dst\xff", {}, {{mirror::SkipRecord::file_failed, name_in_latin1}});
    EXPECT_NE(entry.find("コピー先: /dst\uFFFD\n"), std::string::npos);
    EXPECT_NE(entry.find("  - /src/caf\uFFFD.txt"), std::string::npos);
}

#ifndef _WIN32
// Runs the test body in a fixed time zone and restores the caller's.
class InTimeZone {
public:
    // The caller's TZ is saved before it is replaced. tzset makes the C library read the new zone
    // now rather than at some later call.
    explicit InTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    InTimeZone(const InTimeZone&) = delete;
    InTimeZone& operator=(const InTimeZone&) = delete;
    // An empty old_ means TZ was unset before, so it is unset again instead of being set to an
    // empty value.
    ~InTimeZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(LocalClock, FormatsTheLocalDateAndTimeWithTwoDigitFields) {
    // In POSIX TZ syntax "JST-9" means nine hours ahead of UTC. 1735808585 is 2025-01-02 09:03:05
    // UTC, which gives 18:03:05 local, and epoch 0 gives 09:00:00.
    const InTimeZone zone("JST-9");
    EXPECT_EQ(local_timestamp(1735808585), "2025-01-02 18:03:05");
    EXPECT_EQ(local_timestamp(0), "1970-01-01 09:00:00");
}
#endif

TEST(LocalClock, NowHasTheLogsDateAndTimeShape) {
    // The current time cannot be predicted, so only its shape is checked.
    EXPECT_TRUE(std::regex_match(local_timestamp_now(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

}  // namespace
}  // namespace velmora::runlog
