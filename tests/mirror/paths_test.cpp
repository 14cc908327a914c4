/*
 * Checks the path helpers against tables of expected strings: joining a folder and a name,
 * stepping up to a parent, and measuring a Windows root. It also checks the filter of excluded
 * entry names. Each join and parent row runs through both the Windows and the POSIX version, so
 * one row shows where the two rule sets part on the same input. The POSIX rules treat a backslash
 * or a drive letter as ordinary characters, so most Windows-shaped paths have no POSIX parent.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "mirror/exclude_names.h"
#include "mirror/paths.h"

namespace velmora::mirror {
namespace {

// One input pair, with the whole joined string each rule set must give.
struct JoinCase {
    const char* path;
    const char* name;
    const char* windows;
    const char* posix;
};

// A separator is added only when the path does not already end in one, so "E:/backup/" gives
// "E:/backup/photos". On Windows a bare drive stays drive-relative, so "D:" gives "D:photos". An
// empty path gives the bare name.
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

// One table for the parent of a path by both rule sets; "-" marks a path
// that has none (a root, a bare name, nothing).
struct ParentCase {
    const char* path;
    const char* windows;
    const char* posix;
};

TEST(ParentPath, StepsUpOneNameAndStopsAtTheRoot) {
    const ParentCase cases[] = {
        {"/a/b", "/a", "/a"},
        {"/a/b/", "/a", "/a"},
        {"/a//b", "/a", "/a"},
        {"/a", "/", "/"},
        {"/", "-", "-"},
        {"//", "-", "-"},
        {"//a", "-", "/"},  // on Windows the start of a share name
        {"a/b", "a", "a"},
        {"a", "-", "-"},
        {"", "-", "-"},
        {"C:\\a\\b", "C:\\a", "-"},
        {"C:\\a\\", "C:\\", "-"},
        {"C:\\a", "C:\\", "-"},
        {"C:\\", "-", "-"},
        {"C:/a", "C:/", "C:"},
        {"C:a", "C:", "-"},
        {"C:", "-", "-"},
        {"\\a", "\\", "-"},
        {"photos\\a", "photos", "-"},
        {"\\\\server\\share\\a\\b", "\\\\server\\share\\a", "-"},
        {"\\\\server\\share\\a", "\\\\server\\share\\", "-"},
        {"\\\\server\\share", "-", "-"},
        {"\\\\?\\C:\\a", "\\\\?\\C:\\", "-"},
        {"\\\\?\\UNC\\server\\share\\a", "\\\\?\\UNC\\server\\share\\", "-"},
        {"/home/u/写真/a.jpg", "/home/u/写真", "/home/u/写真"},
    };
    // An empty result means there is no parent, shown as "-" so it matches the table.
    const auto or_none = [](std::string_view parent) { return parent.empty() ? std::string("-") : std::string(parent); };
    for (const ParentCase& c : cases) {
        EXPECT_EQ(or_none(parent_path_windows(c.path)), c.windows) << c.path;
        EXPECT_EQ(or_none(parent_path_posix(c.path)), c.posix) << c.path;
    }
}

TEST(RootLength, CoversDrivesSharesAndTheExtendedForms) {
    struct Case {
        const char* path;
        std::size_t root;
    };
    const Case cases[] = {
        {"C:\\a\\b", 3},          {"C:\\", 3},
        {"C:", 2},                {"C:photos", 2},
        {"\\a", 1},               {"photos\\a", 0},
        {"", 0},                  {"\\\\server\\share\\a", 15},
        {"\\\\server\\share", 14}, {"\\\\?\\C:\\a", 7},
        {"\\\\?\\UNC\\server\\share\\a", 21},
    };
    for (const Case& c : cases) EXPECT_EQ(root_length_windows(c.path), c.root) << c.path;
}

TEST(ExcludeNames, MatchesTheFiveNamesInAnyLetterCase) {
    // $RECYCLE.BIN appears in two letter cases, so these six spellings cover the five names.
    for (const char* name : {"$RECYCLE.BIN", "$Recycle.Bin", "System Volume Information", "KIROKU.TXT",
                             "Velmora_Config.txt", "velmora_pos.json"}) {
        EXPECT_TRUE(is_excluded(name)) << name;
    }
    // Only a whole name matches, so a suffix, a missing extension, a trailing space or an empty
    // name is not excluded.
    for (const char* name : {"kiroku.txt.bak", "kiroku", "velmora_pos.json ", "recycle.bin", ""}) {
        EXPECT_FALSE(is_excluded(name)) << name;
    }
}

}  // namespace
}  // namespace velmora::mirror
