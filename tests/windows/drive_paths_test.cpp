// Runs given drive paths as the user writes them: a drive root ("D:\") and
// a bare drive ("D:", the drive's current folder). Records and lines join
// names by the Windows rules: "D:\" and "a" give "D:\a", "D:" and "a" "D:a".
#include <gtest/gtest.h>

#include <algorithm>

#include "links_and_drives.h"
#include "mirror/paths.h"
#include "support/mirror_run.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::mirror {
namespace {

using test::LockedFile;
using test::mirror_run;
using test::read_file;
using test::wide;

class DrivePaths : public test::SourceAndTargetTest {
protected:
    void SetUp() override {
        SourceAndTargetTest::SetUp();
        // dst\blocked is a file where the source has a folder; dst\in use.txt
        // is held open during the run.
        test::build_tree(tmp.path(), {"src/a.txt", "src/blocked/f.txt", "src/blocked/sub/g.txt", "dst/blocked",
                                      "dst/in use.txt"});
    }

    // Runs from `source` into `target`, which name `src` and `dst`, and
    // checks every path the run reports against them.
    void run_and_check(const std::string& source, const std::string& target) {
        const LockedFile lock(dst + "\\in use.txt");
        const test::RunOutcome run = mirror_run(source, target);

        std::vector<std::string> records = run.skipped;
        std::sort(records.begin(), records.end());
        ASSERT_EQ(records.size(), 2u) << ::testing::PrintToString(records);
        EXPECT_EQ(records[0], join_path(source, "blocked\\f.txt"));
        const std::string creation = "[フォルダ作成失敗] " + join_path(target, "blocked\\sub") + " (";
        EXPECT_EQ(records[1].substr(0, creation.size()), creation);
        EXPECT_EQ(run.lines, std::vector<std::string>{"削除失敗: " + join_path(target, "in use.txt") + " (" +
                                                      test::win32_message(ERROR_SHARING_VIOLATION) + ")"});
        EXPECT_EQ(read_file(dst + "\\a.txt"), "src/a.txt");
        EXPECT_EQ(run.stats, (Stats{1, 0, 0, 0}));
    }
};

TEST_F(DrivePaths, ABareDriveIsItsCurrentFolder) {
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(wide(src).c_str()));
    run_and_check(src.substr(0, 2), dst);  // "C:" for the folder src
    SetCurrentDirectoryW(saved);
}

TEST_F(DrivePaths, ADriveRootEndsInItsSeparator) {
    const std::vector<wchar_t> letters = test::free_drive_letters();
    ASSERT_GE(letters.size(), 2u);
    const test::MappedDrive source(letters[0], src);
    const test::MappedDrive target(letters[1], dst);
    if (!source.mapped() || !target.mapped())
        GTEST_SKIP() << "needs a real Windows machine: this system does not map drive letters to folders "
                        "(Wine 8 accepts DefineDosDeviceW but maps nothing)";
    run_and_check(source.root(), target.root());  // "Z:\" and "Y:\"
}

}  // namespace
}  // namespace velmora::mirror
