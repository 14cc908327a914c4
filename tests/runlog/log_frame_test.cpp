/*
 * Checks how entries are written into the log file and read back. frame_entries puts a separator
 * line before and after each entry and an empty line after the frame, writing every line break as
 * LINE_END. protect_separator_lines moves in, by one space, any line that is exactly the
 * separator, so that read_old_entries does not cut an entry there. The last two tests prove that a
 * frame and a read give back the entries, and that a second round changes nothing.
 */
#include "runlog/log_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/line_end.h"
#include "runlog/line_breaks.h"
#include "runlog/log_merge.h"

namespace velmora::runlog {
namespace {

using Entries = std::vector<std::string>;

const std::string SEP = "========================================";

TEST(FrameEntries, FramesEachEntryWithSeparatorLinesAndAnEmptyLine) {
    // LINE_END is the platform's line end; entries given with "\n" come out with it.
    const std::string nl(LINE_END);
    EXPECT_EQ(frame_entries({"バックアップ日時: b\nx", "バックアップ日時: a"}),
              SEP + nl + "バックアップ日時: b" + nl + "x" + nl + SEP + nl + nl +  //
                  SEP + nl + "バックアップ日時: a" + nl + SEP + nl + nl);
    // No entries give an empty string, not a lone separator.
    EXPECT_EQ(frame_entries({}), "");
}

TEST(FrameEntries, WritesEveryLineBreakOfAnEntryAsTheLineEnd) {
    // CRLF and a lone CR in an entry each become a single line end.
    EXPECT_EQ(frame_entries({"a\r\nb\rc"}), to_platform_line_ends(SEP + "\na\nb\nc\n" + SEP + "\n\n"));
}

struct ProtectCase {
    const char* name;
    std::string entry;
    std::string expected;
};

class ProtectSeparatorLines : public ::testing::TestWithParam<ProtectCase> {};

TEST_P(ProtectSeparatorLines, MovesInOnlyLinesThatReadAsSeparators) {
    EXPECT_EQ(protect_separator_lines(GetParam().entry), GetParam().expected);
}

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
    const Entries entries = {
        "バックアップ日時: 3\nコピー元: /a/" + SEP + "\nコピー先: /b",
        "バックアップ日時: 2\nコピー元: /a\n " + SEP + "\nb\n【スキップされたファイル一覧】\n  - x\n " + SEP,
        "バックアップ日時: 1\n\n\u3000 内側の空白 \u3000\n",
    };
    Entries expected = entries;
    // The last entry loses its trailing U+3000, space and newline, while the empty line and the
    // inner spaces remain.
    expected[2] = "バックアップ日時: 1\n\n\u3000 内側の空白";  // the merge trims the ends of a piece
    EXPECT_EQ(read_old_entries(frame_entries(entries)), expected);
}

TEST(FrameEntries, AnEntryWithASeparatorLineIsNotCutAtTheNextMerge) {
    const std::string entry = "バックアップ日時: x\nコピー元: /a\n" + SEP + "\nb\n・スキップしたファイル数: 0 件";
    const Entries read_back = read_old_entries(frame_entries({entry}));
    ASSERT_EQ(read_back.size(), 1u);
    // What comes back is the protected entry, not the original, because its separator line was
    // moved in when framed.
    EXPECT_EQ(read_back[0], protect_separator_lines(entry));
    // Stable from then on: a second round leaves it as it is.
    EXPECT_EQ(read_old_entries(frame_entries(read_back)), read_back);
}

}  // namespace
}  // namespace velmora::runlog
