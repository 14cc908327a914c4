/*
 * Tests the text side of the run log. build_entry turns one run's stats and skip records into a
 * labelled entry, and frame_entries wraps entries between separator lines using the platform line
 * end. read_old_entries splits an old log back into entries, so framing and then reading is
 * expected to give the entries back. protect_separator_lines indents a line that is exactly a
 * separator so that a stored entry is not cut there later. merge_entries puts the new entry first
 * and keeps at most MAX_LOG_COUNT entries, and read_old_entries throws LogDecodeError with a byte
 * offset when the file is not UTF-8.
 */
#include "runlog/log_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/line_end.h"
#include "runlog/run_log.h"

namespace velmora::runlog {
namespace {

using Entries = std::vector<std::string>;

// Forty equals signs. Only a line that is exactly this text counts as a frame boundary, as the
// protect and read cases below show.
const std::string SEP = "========================================";

// --- One run's entry and the local clock ---

TEST(BuildEntry, WithoutSkipRecordsEndsWithTheSkipCountLine) {
    // The skip count line is taken from the skipped list, not from Stats, so an empty list gives 0
    // and no list header.
    const mirror::Stats stats{.copied_files = 12, .copied_dirs = 3, .deleted_files = 0, .deleted_dirs = 1};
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
    // Records are listed in the order given, not sorted, so b comes before a.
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
    // The largest 64-bit count is printed in full after one space, with no padding or digit
    // grouping.
    const mirror::Stats stats{.copied_files = 18446744073709551615u, .copied_dirs = 0, .deleted_files = 0,
                              .deleted_dirs = 0};
    EXPECT_NE(build_entry("t", "s", "g", stats, {}).find("・コピーしたファイル数 : 18446744073709551615 件\n"),
              std::string::npos);
}

TEST(BuildEntry, BytesThatAreNotUtf8ShowAsReplacementCharacters) {
    // The lone high byte is not valid UTF-8. build_entry replaces such bytes with U+FFFD, in paths
    // and in records, instead of failing, while read_old_entries throws on them.
    const std::string name_in_latin1 = "/src/caf\xe9.txt";
    const std::string entry = build_entry("t", "/src", "/dst\xff", {}, {{mirror::SkipRecord::file_failed, name_in_latin1}});
    EXPECT_NE(entry.find("コピー先: /dst\uFFFD\n"), std::string::npos);
    EXPECT_NE(entry.find("  - /src/caf\uFFFD.txt"), std::string::npos);
}

#ifndef _WIN32
// Runs the test body in a fixed time zone and restores the caller's.
class InTimeZone {
public:
    // Saves any existing TZ so the destructor can put it back. tzset makes the C library read TZ
    // again; without it, local_timestamp would keep using the old zone.
    explicit InTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Copying is deleted so the restore in the destructor runs exactly once.
    InTimeZone(const InTimeZone&) = delete;
    InTimeZone& operator=(const InTimeZone&) = delete;
    ~InTimeZone() {
        // If TZ was not set before, it is removed again instead of being left at the test zone.
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> old_;
};

TEST(LocalClock, FormatsTheLocalDateAndTimeWithTwoDigitFields) {
    // In POSIX TZ syntax, JST-9 is nine hours ahead of UTC. So 1735808585 (2025-01-02 09:03:05
    // UTC) shows as 18:03:05, and the epoch shows as 09:00:00.
    const InTimeZone zone("JST-9");
    EXPECT_EQ(local_timestamp(1735808585), "2025-01-02 18:03:05");
    EXPECT_EQ(local_timestamp(0), "1970-01-01 09:00:00");
}
#endif

TEST(LocalClock, NowHasTheLogsDateAndTimeShape) {
    // For the current time only the shape can be checked: every field is zero-padded to a fixed
    // width.
    EXPECT_TRUE(std::regex_match(local_timestamp_now(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

// --- Framing the entries ---

TEST(FrameEntries, FramesEachEntryWithSeparatorLinesAndAnEmptyLine) {
    // Framing also rewrites each \n inside an entry as the platform line end.
    const std::string nl(LINE_END);
    // Each entry becomes a separator, its lines, a separator and an empty line, in the order
    // given.
    EXPECT_EQ(frame_entries({"バックアップ日時: b\nx", "バックアップ日時: a"}),
              SEP + nl + "バックアップ日時: b" + nl + "x" + nl + SEP + nl + nl +  //
                  SEP + nl + "バックアップ日時: a" + nl + SEP + nl + nl);
    // No entries give empty text, not a lone separator.
    EXPECT_EQ(frame_entries({}), "");
}

TEST(FrameEntries, WritesEveryLineBreakOfAnEntryAsTheLineEnd) {
    // CRLF, a lone CR and LF inside an entry each count as one break, and all come out as the
    // platform line end.
    EXPECT_EQ(frame_entries({"a\r\nb\rc"}), to_platform_line_ends(SEP + "\na\nb\nc\n" + SEP + "\n\n"));
}

// One protect_separator_lines case: name becomes the gtest case suffix, entry is the input and
// expected the output.
struct ProtectCase {
    const char* name;
    std::string entry;
    std::string expected;
};

class ProtectSeparatorLines : public ::testing::TestWithParam<ProtectCase> {};

TEST_P(ProtectSeparatorLines, MovesInOnlyLinesThatReadAsSeparators) {
    EXPECT_EQ(protect_separator_lines(GetParam().entry), GetParam().expected);
}

// Only a whole line equal to SEP gets one leading space. A SEP inside a line, a longer run of
// equals signs and an already indented line are left alone, and empty lines survive.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtectSeparatorLines,
    ::testing::Values(ProtectCase{"NoSeparator", "a\nb", "a\nb"},
                      ProtectCase{"InsideALine", "コピー元: /x/" + SEP, "コピー元: /x/" + SEP},
                      ProtectCase{"LongerRun", "a\n" + SEP + "=", "a\n" + SEP + "="},
                      ProtectCase{"MiddleLine", "コピー元: /x\n" + SEP + "\ny", "コピー元: /x\n " + SEP + "\ny"},
                      ProtectCase{"LastLine", "  - /x\n" + SEP, "  - /x\n " + SEP},
                      ProtectCase{"FirstLine", SEP + "\na", " " + SEP + "\na"},
                      ProtectCase{"AlreadyMovedIn", "a\n " + SEP, "a\n " + SEP},
                      ProtectCase{"EmptyLinesKept", "\n\n", "\n\n"}),
    [](const ::testing::TestParamInfo<ProtectCase>& case_info) { return std::string(case_info.param.name); });

TEST(FrameEntries, EntriesComeBackFromTheirFramesCharacterForCharacter) {
    // The second entry already holds indented separator lines, which must survive unchanged. The
    // third ends in ideographic and ASCII spaces and a newline.
    const Entries entries = {
        "バックアップ日時: 3\nコピー元: /a/" + SEP + "\nコピー先: /b",
        "バックアップ日時: 2\nコピー元: /a\n " + SEP + "\nb\n【スキップされたファイル一覧】\n  - x\n " + SEP,
        "バックアップ日時: 1\n\n\u3000 内側の空白 \u3000\n",
    };
    Entries expected = entries;
    expected[2] = "バックアップ日時: 1\n\n\u3000 内側の空白";  // the merge trims the ends of a piece
    // Framing and then reading gives the same list, apart from the trimmed third entry.
    EXPECT_EQ(read_old_entries(frame_entries(entries)), expected);
}

TEST(FrameEntries, AnEntryWithASeparatorLineIsNotCutAtTheNextMerge) {
    // Its third line is exactly SEP, so once framed it would read as a frame end unless protected.
    const std::string entry = "バックアップ日時: x\nコピー元: /a\n" + SEP + "\nb\n・スキップしたファイル数: 0 件";
    const Entries read_back = read_old_entries(frame_entries({entry}));
    ASSERT_EQ(read_back.size(), 1u);
    // What comes back is the protected form, with a space before the separator line, not the
    // original text.
    EXPECT_EQ(read_back[0], protect_separator_lines(entry));
    // Stable from then on: a second round leaves it as it is.
    EXPECT_EQ(read_old_entries(frame_entries(read_back)), read_back);
}

// --- Reading the old log back and merging ---

const std::string A = "バックアップ日時: 2025-01-01 10:00:00\nコピー元: D:\\\n・スキップしたファイル数: 0 件";
// Together with A, two minimal labelled entries. The label is what makes read_old_entries keep a
// piece.
const std::string B = "バックアップ日時: 2025-01-02 10:00:00\nコピー元: E:\\\n・スキップしたファイル数: 0 件";

std::string framed(const std::string& entry) {
    // Frames one entry with bare \n, so the read cases below hold on every platform.
    return SEP + "\n" + entry + "\n" + SEP + "\n\n";
}

// One old-log case: name becomes the gtest case suffix, file_text is the file's bytes and expected
// the entries read back.
struct OldLogCase {
    const char* name;
    std::string file_text;
    Entries expected;
};

class ReadOldEntries : public ::testing::TestWithParam<OldLogCase> {};

TEST_P(ReadOldEntries, KeepsTheLabelledPiecesInFileOrder) {
    EXPECT_EQ(read_old_entries(GetParam().file_text), GetParam().expected);
}

// A piece is the trimmed text between separator lines. It is kept if it holds the label, even
// without the space after the colon, and dropped otherwise. Text not split by a separator line
// stays in one piece, so removing both separators merges B, the note and A. A byte order mark at
// the very start of the file is dropped, while one inside a framed piece stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOldEntries,
    ::testing::Values(
        OldLogCase{"EmptyFile", "", {}},
        OldLogCase{"AsWritten", framed(B) + framed(A), {B, A}},
        OldLogCase{"OneSeparatorBetweenEntriesRemoved", SEP + "\n" + B + "\n" + SEP + "\n\n" + A + "\n" + SEP + "\n\n",
                   {B, A}},
        OldLogCase{"BothSeparatorsBetweenEntriesRemoved",
                   SEP + "\n" + B + "\n\nメモ\n\n" + A + "\n" + SEP + "\n\n",
                   {B + "\n\nメモ\n\n" + A}},
        OldLogCase{"AllSeparatorsRemovedWithLabel", "\n  " + B + "\n\n" + A + "\n\n", {B + "\n\n" + A}},
        OldLogCase{"AllSeparatorsRemovedWithoutLabel", "ただのメモ\n", {}},
        OldLogCase{"TextBetweenFramesWithoutLabelIsDropped", framed(B) + "メモ: 後で確認\n" + framed(A), {B, A}},
        OldLogCase{"LabelWithoutTheFollowingSpaceCounts", framed("バックアップ日時:手書き"), {"バックアップ日時:手書き"}},
        OldLogCase{"ByteOrderMarkBeforeTheFirstSeparator", "\xEF\xBB\xBF" + framed(B) + framed(A), {B, A}},
        OldLogCase{"ByteOrderMarkInsideAnEntryStays", framed("\xEF\xBB\xBF" + B), {"\xEF\xBB\xBF" + B}},
        OldLogCase{"CrLfLineEndsReadAsLf",
                   SEP + "\r\n" + "バックアップ日時: x\r\nコピー元: y" + "\r\n" + SEP + "\r\n\r\n",
                   {"バックアップ日時: x\nコピー元: y"}},
        OldLogCase{"CrLineEndsReadAsLf", SEP + "\r" + "バックアップ日時: x\rコピー元: y" + "\r" + SEP + "\r\r",
                   {"バックアップ日時: x\nコピー元: y"}},
        OldLogCase{"SeparatorInsideALineDoesNotCut",
                   framed("バックアップ日時: x\nコピー元: /a/" + SEP + "/b\n  - " + SEP + SEP),
                   {"バックアップ日時: x\nコピー元: /a/" + SEP + "/b\n  - " + SEP + SEP}},
        OldLogCase{"LongerRunOfEqualsSignsOnALineDoesNotCut", framed("バックアップ日時: x\n=" + SEP),
                   {"バックアップ日時: x\n=" + SEP}},
        OldLogCase{"MovedInSeparatorLineDoesNotCut", framed("バックアップ日時: x\n " + SEP + "\ny"),
                   {"バックアップ日時: x\n " + SEP + "\ny"}},
        OldLogCase{"UnterminatedLastFrame", SEP + "\n" + B, {B}}),
    [](const ::testing::TestParamInfo<OldLogCase>& case_info) { return std::string(case_info.param.name); });

// Includes tab through CR, 0x1C to 0x1F, NEL, no-break space, the ideographic space and the other
// spaces listed. Excludes zero-width space, U+180E, U+2060 and the BOM.
TEST(LogWhiteSpace, IsExactlyTheLogsSet) {
    for (const char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                             0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
        EXPECT_TRUE(is_log_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    for (const char32_t c : {0x00, 0x08, 0x0E, 0x1B, 0x21, 0x84, 0x86, 0x9F, 0x180E, 0x200B, 0x2027, 0x202A, 0x2060,
                             0x3001, 0xFEFF, 0x30FB}) {
        EXPECT_FALSE(is_log_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(LogWhiteSpace, TrimsBothEndsButNotTheByteOrderMarkOrInnerSpace) {
    // Whitespace is stripped from both ends only, so the ideographic space between b and c stays.
    EXPECT_EQ(trim_white_space("\u3000\u00A0\u2028 \t\r\n\x1C" "a b\u3000c" "\u0085\u205F\n"), "a b\u3000c");
    // U+FEFF is not whitespace here, so trimming stops at it on both sides and the spaces next to
    // it stay.
    EXPECT_EQ(trim_white_space("\uFEFF a \uFEFF"), "\uFEFF a \uFEFF");
    // A string of nothing but whitespace trims to empty.
    EXPECT_EQ(trim_white_space(" \u3000 "), "");
    EXPECT_EQ(trim_white_space(""), "");
}

struct InvalidCase {
    const char* name;
    std::string bytes;
    // Zero-based offset of the first byte of the first invalid sequence.
    std::size_t offset;
};

class UndecodableLog : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(UndecodableLog, FailsWithTheOffsetOfTheFirstBadByte) {
    try {
        read_old_entries(GetParam().bytes);
        FAIL() << "decoded";
    } catch (const LogDecodeError& error) {
        EXPECT_EQ(error.byte_offset(), GetParam().offset);
        // The message gives the offset one-based, so offset 41 is reported as byte 42.
        EXPECT_EQ(std::string(error.what()),
                  "UTF-8 として正しくないバイト列があります (" + std::to_string(GetParam().offset + 1) + " バイト目)");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndecodableLog,
    ::testing::Values(InvalidCase{"ShiftJis", SEP + "\n\x83\x6F\x83\x62\x83\x4E", 41},
                      InvalidCase{"LoneContinuationByte", "ab\x80", 2},
                      InvalidCase{"OverlongSlash", "\xC0\xAF", 0},
                      InvalidCase{"Surrogate", "x\xED\xA0\x80", 1},
                      InvalidCase{"BeyondU10FFFF", "\xF4\x90\x80\x80", 0},
                      InvalidCase{"CutAtTheEnd", "日本\xE8\xAA", 6},
                      InvalidCase{"Latin1AfterAGoodEntry", framed(A) + "caf\xE9", framed(A).size() + 3}),
    [](const ::testing::TestParamInfo<InvalidCase>& case_info) { return std::string(case_info.param.name); });

TEST(MergeEntries, PutsTheNewEntryFirstAndKeepsAtMostThirty) {
    EXPECT_EQ(merge_entries("new", {}), Entries{"new"});
    EXPECT_EQ(merge_entries("new", {"b", "a"}), (Entries{"new", "b", "a"}));

    Entries old;
    // Thirty old entries plus the new one: the new entry goes first and the oldest, old 29, is
    // dropped.
    for (int i = 0; i < MAX_LOG_COUNT; ++i) old.push_back("old " + std::to_string(i));
    const Entries merged = merge_entries("new", old);
    ASSERT_EQ(merged.size(), 30u);
    EXPECT_EQ(merged.front(), "new");
    EXPECT_EQ(merged[1], "old 0");
    EXPECT_EQ(merged.back(), "old 28");
}

}  // namespace
}  // namespace velmora::runlog
