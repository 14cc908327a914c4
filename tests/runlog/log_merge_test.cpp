/*
 * Tests reading the entries out of an old log and merging a new one in. read_old_entries cuts the
 * text at lines that are exactly the separator and keeps each piece that begins with the date
 * label, after trimming it. It throws LogDecodeError at the first invalid UTF-8 byte.
 * trim_white_space and is_log_white_space fix which characters count as space at the ends of a
 * piece. merge_entries puts the new entry first and keeps at most MAX_LOG_COUNT entries.
 */
#include "runlog/log_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runlog/run_log.h"

namespace velmora::runlog {
namespace {

using Entries = std::vector<std::string>;

const std::string SEP = "========================================";
const std::string A = "バックアップ日時: 2025-01-01 10:00:00\nコピー元: D:\\\n・スキップしたファイル数: 0 件";
const std::string B = "バックアップ日時: 2025-01-02 10:00:00\nコピー元: E:\\\n・スキップしたファイル数: 0 件";

// Mirrors frame_entries with "\n" line ends, so the expected pieces can be written out by hand.
std::string framed(const std::string& entry) {
    return SEP + "\n" + entry + "\n" + SEP + "\n\n";
}

struct OldLogCase {
    const char* name;
    std::string file_text;
    Entries expected;
};

class ReadOldEntries : public ::testing::TestWithParam<OldLogCase> {};

TEST_P(ReadOldEntries, KeepsTheLabelledPiecesInFileOrder) {
    EXPECT_EQ(read_old_entries(GetParam().file_text), GetParam().expected);
}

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

TEST(LogWhiteSpace, IsExactlyTheLogsSet) {
    // Included: the C0 separators 0x1C–0x1F, NEL, NBSP and the Unicode space separators. Excluded:
    // zero-width characters, the BOM, U+180E and the ideographic and katakana punctuation.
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
    EXPECT_EQ(trim_white_space("\u3000\u00A0\u2028 \t\r\n\x1C" "a b\u3000c" "\u0085\u205F\n"), "a b\u3000c");
    // The BOM is not space, so it stops the trim at both ends and the string is unchanged.
    EXPECT_EQ(trim_white_space("\uFEFF a \uFEFF"), "\uFEFF a \uFEFF");
    EXPECT_EQ(trim_white_space(" \u3000 "), "");
    EXPECT_EQ(trim_white_space(""), "");
}

struct InvalidCase {
    const char* name;
    std::string bytes;
    std::size_t offset;
};

class UndecodableLog : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(UndecodableLog, FailsWithTheOffsetOfTheFirstBadByte) {
    try {
        read_old_entries(GetParam().bytes);
        FAIL() << "decoded";
    } catch (const LogDecodeError& error) {
        EXPECT_EQ(error.byte_offset(), GetParam().offset);
        // The message counts bytes from 1, so it shows the offset plus one.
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

    // MAX_LOG_COUNT old entries plus the new one exceed the limit by one. The oldest, "old 29", is
    // dropped, leaving "new", then "old 0" through "old 28".
    Entries old;
    for (int i = 0; i < MAX_LOG_COUNT; ++i) old.push_back("old " + std::to_string(i));
    const Entries merged = merge_entries("new", old);
    ASSERT_EQ(merged.size(), 30u);
    EXPECT_EQ(merged.front(), "new");
    EXPECT_EQ(merged[1], "old 0");
    EXPECT_EQ(merged.back(), "old 28");
}

}  // namespace
}  // namespace velmora::runlog
