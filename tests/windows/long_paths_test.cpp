// Trees deeper than the classic 260-character limit: copied and mirrored,
// with records and lines in the form the user writes paths in.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/mirror_run.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::mirror {
namespace {

using test::build_tree;
using test::LockedFile;
using test::mirror_run;
using test::snapshot;
using test::wide;

// Eight levels of 44 characters plus seven separators make 359 UTF-16 units below the run's
// folders.
constexpr int LEVELS = 8;

// Eight folders of 44 characters each below the run's folders.
std::string deep_relative() {
    std::string path;
    for (int level = 1; level <= LEVELS; ++level) {
        if (!path.empty()) path += "\\";
        path += "深い階層のフォルダ-level-" + std::to_string(level) + "-abcdefghijklmnopqrstuvwxyz";
    }
    return path;
}

class LongPaths : public test::SourceAndTargetTest {
protected:
    // The base class's src and dst are set before these members, so they can be built from them.
    std::string src_deep = src + "\\" + deep_relative();
    std::string dst_deep = dst + "\\" + deep_relative();

    void SetUp() override {
        SourceAndTargetTest::SetUp();
        // The guard keeps the test meaningful: anything under 260 units would pass without
        // long-path handling.
        ASSERT_GT(wide(src_deep).size(), 300u);
    }
};

TEST_F(LongPaths, ADeepTreeIsCopiedAndMirrored) {
    build_tree(src_deep, {"file.txt", "sub/more.txt"});
    build_tree(dst_deep, {"stale.txt", "stale folder/x.txt"});

    // The first run copies both files, makes sub, and removes the stale file and folder, so both
    // trees then match.
    const test::RunOutcome first = mirror_run(src, dst);
    EXPECT_EQ(snapshot(dst), snapshot(src));
    EXPECT_EQ(first.stats, (Stats{2, 1, 1, 1}));
    EXPECT_TRUE(first.skipped.empty());
    EXPECT_TRUE(first.lines.empty());

    // A second run finds nothing to copy or delete.
    EXPECT_EQ(mirror_run(src, dst).stats, Stats{});
}

TEST_F(LongPaths, RecordsAndLinesShowTheUsersPaths) {
    // dst_deep\blocked is a file where the source has a folder.
    build_tree(src_deep, {"locked.txt", "blocked/f.txt", "blocked/sub/g.txt"});
    build_tree(dst_deep, {"blocked", "in use.txt"});
    // The held-open source file can't be copied, so it becomes a skip record.
    const LockedFile source_lock(src_deep + "\\locked.txt");
    const LockedFile target_lock(dst_deep + "\\in use.txt");

    const test::RunOutcome run = mirror_run(src, dst);

    std::vector<std::string> records = run.skipped;
    // Sorting fixes the order: "[" sorts after the drive letter, so the folder-creation record
    // comes last, and "blocked" sorts before "locked".
    std::sort(records.begin(), records.end());
    ASSERT_EQ(records.size(), 3u) << ::testing::PrintToString(records);
    EXPECT_EQ(records[0], src_deep + "\\blocked\\f.txt");
    EXPECT_EQ(records[1], src_deep + "\\locked.txt");
    const std::string creation = "[フォルダ作成失敗] " + dst_deep + "\\blocked\\sub (";
    // Only the prefix is compared; the reason text in the parentheses comes from the system.
    EXPECT_EQ(records[2].substr(0, creation.size()), creation);
    EXPECT_EQ(records[2].back(), ')');

    EXPECT_EQ(run.lines, std::vector<std::string>{"削除失敗: " + dst_deep + "\\in use.txt (" +
                                                  test::win32_message(ERROR_SHARING_VIOLATION) + ")"});
    // The file standing where the source has a folder is left as it was.
    EXPECT_EQ(test::read_file(dst_deep + "\\blocked"), "blocked");
    EXPECT_EQ(run.stats, Stats{});
}

}  // namespace
}  // namespace velmora::mirror
