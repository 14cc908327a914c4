#include <gtest/gtest.h>

#include "mirror/exclude_names.h"
#include "mirror/paths.h"

namespace velmora::mirror {
namespace {

struct JoinCase {
    const char* path;
    const char* name;
    const char* windows;
    const char* posix;
};

TEST(JoinPath, FollowsEachPlatformsRules) {
    const JoinCase cases[] = {
        {"D:\\", "photos", "D:\\photos", "D:\\/photos"},
        {"D:", "photos", "D:photos", "D:/photos"},
        {"E:\\backup", "photos", "E:\\backup\\photos", "E:\\backup/photos"},
        {"E:/backup/", "photos", "E:/backup/photos", "E:/backup/photos"},
        {"\\\\server\\share", "x", "\\\\server\\share\\x", "\\\\server\\share/x"},
        {"/", "home", "/home", "/home"},
        {"/srv/data", "a b", "/srv/data\\a b", "/srv/data/a b"},
        {"/srv/data/", "a", "/srv/data/a", "/srv/data/a"},
        {"", "a", "a", "a"},
        {"1:", "a", "1:\\a", "1:/a"},  // not a drive letter
    };
    for (const JoinCase& c : cases) {
        EXPECT_EQ(join_path_windows(c.path, c.name), c.windows) << c.path;
        EXPECT_EQ(join_path_posix(c.path, c.name), c.posix) << c.path;
    }
}

TEST(ExcludeNames, MatchesTheFiveNamesInAnyLetterCase) {
    for (const char* name : {"$RECYCLE.BIN", "$Recycle.Bin", "System Volume Information", "KIROKU.TXT",
                             "Velmora_Config.txt", "velmora_pos.json"}) {
        EXPECT_TRUE(is_excluded(name)) << name;
    }
    for (const char* name : {"kiroku.txt.bak", "kiroku", "velmora_pos.json ", "recycle.bin", ""}) {
        EXPECT_FALSE(is_excluded(name)) << name;
    }
}

}  // namespace
}  // namespace velmora::mirror
