/*
 * GoogleTest cases for normalise_path_windows and normalise_path_posix, each run over several
 * named tables of PathCase input and expected output. The Windows tables cover separators, dot
 * segments, network shares, text kept as given and relative forms. The POSIX tables cover
 * separators and dot segments. case_name turns each case's description into its test name, and
 * operator<< lets GoogleTest print a failing case with its input and expected output.
 */
#include "app/settings/path_normalisers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace velmora::app {
namespace {

// what serves both as the source of the test name and as the label in failure output.
struct PathCase {
    const char* what;
    std::string input;
    std::string expected;
};

// GoogleTest prints a parameter with this operator, for example: trailing slash goes:
// "/home/user/" -> "/home/user".
std::ostream& operator<<(std::ostream& out, const PathCase& c) {
    return out << c.what << ": \"" << c.input << "\" -> \"" << c.expected << '"';
}

// "dot-dot at the root vanishes" -> "dot_dot_at_the_root_vanishes", for test names.
std::string case_name(const testing::TestParamInfo<PathCase>& info) {
    // Every character that is not a letter or digit, spaces and hyphens included, becomes '_',
    // because GoogleTest test names may hold only such characters and underscores.
    std::string name = info.param.what;
    for (char& c : name) {
        // The cast to unsigned char is needed because std::isalnum is undefined for negative char
        // values, which bytes of non-ASCII text can have.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class WindowsNormaliser : public testing::TestWithParam<PathCase> {};

TEST_P(WindowsNormaliser, Normalises) {
    EXPECT_EQ(normalise_path_windows(GetParam().input), GetParam().expected);
}

// Each prefix such as Separators makes its own suite, so one test body runs once per row, as
// Separators/WindowsNormaliser.Normalises/drive_root_stays. Both separators are accepted and
// backslashes are written out. A root separator, after a drive or on its own, is kept; any other
// trailing one goes.
INSTANTIATE_TEST_SUITE_P(Separators, WindowsNormaliser, testing::Values(
    PathCase{"drive root stays", R"(D:\)", R"(D:\)"},
    PathCase{"slash root becomes backslash", "D:/", R"(D:\)"},
    PathCase{"slashes become backslashes", "D:/Photos/2024", R"(D:\Photos\2024)"},
    PathCase{"mixed separators", R"(D:/Photos\2024/May)", R"(D:\Photos\2024\May)"},
    PathCase{"repeated separators collapse", R"(D:\\Photos\\\2024)", R"(D:\Photos\2024)"},
    PathCase{"trailing separator goes", R"(D:\Photos\)", R"(D:\Photos)"},
    PathCase{"trailing separators go", "D:/Photos//", R"(D:\Photos)"},
    PathCase{"rooted path without drive", "/Photos/", R"(\Photos)"},
    PathCase{"lone separator is the root", "/", R"(\)"}), case_name);

// Dot-dot never climbs above a root; there it simply vanishes, so "D:\Photos\..\..\.." reduces to
// "D:\". Only segments that are exactly "." or ".." are special, so "..." and ".git" are names.
INSTANTIATE_TEST_SUITE_P(DotSegments, WindowsNormaliser, testing::Values(
    PathCase{"dot segments vanish", R"(D:\.\Photos\.\2024\.)", R"(D:\Photos\2024)"},
    PathCase{"dot-dot removes the segment before it", R"(D:\Photos\..\Backup)", R"(D:\Backup)"},
    PathCase{"dot-dot after a dot-dot", R"(D:\a\b\..\..\c)", R"(D:\c)"},
    PathCase{"dot-dot at the root vanishes", R"(D:\..\Photos)", R"(D:\Photos)"},
    PathCase{"dot-dot past the root vanishes", R"(D:\Photos\..\..\..)", R"(D:\)"},
    PathCase{"dot-dot past the root without drive", R"(\Photos\..\..)", R"(\)"},
    PathCase{"three dots is a name", R"(D:\a.b\...\)", R"(D:\a.b\...)"},
    PathCase{"dot prefix is a name", R"(D:\.git\..hidden)", R"(D:\.git\..hidden)"}), case_name);

// A doubled opening separator followed by server and share forms a root, like a drive, and dot-dot
// stops there. Three opening separators count as a single root instead. A verbatim "\\?\" prefix
// turns off every rule.
INSTANTIATE_TEST_SUITE_P(NetworkShares, WindowsNormaliser, testing::Values(
    PathCase{"share root stays", R"(\\server\share)", R"(\\server\share)"},
    PathCase{"share root keeps its separator", R"(\\server\share\)", R"(\\server\share\)"},
    PathCase{"share with slashes", "//server/share/Photos/", R"(\\server\share\Photos)"},
    PathCase{"separators after the opening two collapse", R"(\\server\\share\\Photos)", R"(\\server\share\Photos)"},
    PathCase{"dot-dot back to the share root", R"(\\server\share\Photos\..)", R"(\\server\share\)"},
    PathCase{"dot-dot cannot leave the share", R"(\\server\share\..\..\Photos)", R"(\\server\share\Photos)"},
    PathCase{"server alone", R"(\\server)", R"(\\server)"},
    PathCase{"three opening separators are a plain root", R"(\\\server\share)", R"(\server\share)"},
    PathCase{"verbatim path is left alone", R"(\\?\D:\a\..\b/)", R"(\\?\D:\a\..\b/)"}), case_name);

// Letter case and non-ASCII names pass through unchanged, and an empty input stays empty rather
// than becoming ".".
INSTANTIATE_TEST_SUITE_P(KeptAsGiven, WindowsNormaliser, testing::Values(
    PathCase{"letter case stays", R"(d:\MiXeD\case\)", R"(d:\MiXeD\case)"},
    PathCase{"non-ASCII names", "E:/バックアップ/./写真/", R"(E:\バックアップ\写真)"},
    PathCase{"empty stays empty", "", ""}), case_name);

// Without a root, leading dot-dots cannot be resolved and are kept. A relative path that resolves
// to nothing becomes ".", but a drive-relative one becomes just its drive, so "D:foo\.." gives
// "D:".
INSTANTIATE_TEST_SUITE_P(RelativeForms, WindowsNormaliser, testing::Values(
    PathCase{"bare drive stays drive-relative", "D:", "D:"},
    PathCase{"drive-relative path", R"(D:foo\.\bar\)", R"(D:foo\bar)"},
    PathCase{"drive-relative back to the drive", R"(D:foo\..)", "D:"},
    PathCase{"drive-relative keeps leading dot-dot", R"(D:..\foo)", R"(D:..\foo)"},
    PathCase{"relative path", R"(foo\bar\..\baz)", R"(foo\baz)"},
    PathCase{"relative dot-dot beyond the start stays", R"(foo\..\..)", ".."},
    PathCase{"relative leading dot-dots stay", R"(..\..\a\.\)", R"(..\..\a)"},
    PathCase{"relative path resolving to nothing", R"(foo\..)", "."},
    PathCase{"lone dot", ".", "."}), case_name);

class PosixNormaliser : public testing::TestWithParam<PathCase> {};

TEST_P(PosixNormaliser, Normalises) {
    EXPECT_EQ(normalise_path_posix(GetParam().input), GetParam().expected);
}

// Only '/' separates segments. A leading "//" collapses like any other repeat, so "//" alone is
// the root.
INSTANTIATE_TEST_SUITE_P(Separators, PosixNormaliser, testing::Values(
    PathCase{"root stays", "/", "/"},
    PathCase{"plain path stays", "/home/user/Photos", "/home/user/Photos"},
    PathCase{"repeated slashes collapse", "/home//user///Photos", "/home/user/Photos"},
    PathCase{"trailing slash goes", "/home/user/", "/home/user"},
    PathCase{"leading double slash collapses", "//home/user", "/home/user"},
    PathCase{"double slash alone is the root", "//", "/"},
    PathCase{"leading triple slash collapses", "///home", "/home"},
    PathCase{"backslash is part of a name", R"(/home/a\b\)", R"(/home/a\b\)"},
    PathCase{"non-ASCII names", "/mnt/バックアップ//写真/", "/mnt/バックアップ/写真"},
    PathCase{"empty stays empty", "", ""}), case_name);

// The dot rules match the Windows ones: "./a/b/../c" drops the leading dot and resolves "b/.." to
// give "a/c".
INSTANTIATE_TEST_SUITE_P(DotSegments, PosixNormaliser, testing::Values(
    PathCase{"dot segments vanish", "/home/./user/.", "/home/user"},
    PathCase{"dot-dot removes the segment before it", "/home/user/../other", "/home/other"},
    PathCase{"dot-dot at the root vanishes", "/../home", "/home"},
    PathCase{"dot-dot past the root vanishes", "/home/../..", "/"},
    PathCase{"three dots is a name", "/a/.../", "/a/..."},
    PathCase{"relative path", "./a/b/../c", "a/c"},
    PathCase{"relative dot-dot beyond the start stays", "a/../..", ".."},
    PathCase{"relative leading dot-dots stay", "../../a/./", "../../a"},
    PathCase{"relative path resolving to nothing", "a/..", "."}), case_name);

}  // namespace
}  // namespace velmora::app
