/*
 * Tests for the Windows path and text helpers, each driven by a table of cases whose label is
 * printed when a check fails. UTF-8 and UTF-16 must convert both ways without change, lone
 * surrogates included, and bytes that are not UTF-8 must become U+FFFD. Paths must reach the
 * system in the extended-length form, with dot segments resolved but names kept exactly as typed.
 * Further checks cover stripping that prefix back off, joining paths, and turning a FILETIME into
 * Unix seconds.
 */
#include "mirror/windows/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "mirror/paths.h"
#include "mirror/windows/file_time.h"

namespace velmora::mirror::windows {
namespace {

// The `utf8` and `utf16` texts are meant to be the same name, so each must convert into the other;
// `what` labels the case in a failure message.
struct TextCase {
    const char* what;
    std::string utf8;
    std::wstring utf16;
};

TEST(WindowsText, ConvertsBothWaysWithoutLosingAName) {
    const TextCase cases[] = {
        {"empty", "", L""},
        {"ASCII path", "E:\\backup\\photos", L"E:\\backup\\photos"},
        {"two-byte", "caf\xC3\xA9", L"caf\u00E9"},
        {"Japanese", "D:\\写真\\日本語のファイル.txt", L"D:\\写真\\日本語のファイル.txt"},
        {"Greek and Cyrillic", "Ελληνικά Русский", L"Ελληνικά Русский"},
        {"outside the BMP (a surrogate pair)", "\xF0\x9F\x98\x80.txt", L"\xD83D\xDE00.txt"},
        {"lone high surrogate", "a\xED\xA0\x80z", std::wstring{L'a', wchar_t(0xD800), L'z'}},
        {"lone low surrogate at the end", "a\xED\xBF\xBF", std::wstring{L'a', wchar_t(0xDFFF)}},
    };
    // Both directions are checked, so any lossy step fails the case.
    for (const TextCase& c : cases) {
        EXPECT_EQ(to_utf16(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(to_utf8(c.utf16), c.utf8) << c.what;
    }
}

// Only one direction is checked, since the replacement character cannot convert back to the bad
// bytes.
TEST(WindowsText, ReplacesBytesThatAreNotUtf8) {
    const TextCase cases[] = {
        {"stray byte", "a\xFF" "b", L"a\xFFFD" L"b"},
        {"overlong slash", "\xC0\xAF", L"\xFFFD\xFFFD"},
        {"cut short", "x\xE6\x97", L"x\xFFFD\xFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"continuation byte alone", "\x80", L"\xFFFD"},
    };
    // Each bad byte gives its own U+FFFD: "\xF4\x90\x80\x80" gives four, and the overlong
    // "\xC0\xAF" gives two rather than a slash.
    for (const TextCase& c : cases) EXPECT_EQ(to_utf16(c.utf8), c.utf16) << c.what;
}

// Puts a backslash before each copy of `segment`: 30 copies of a ten-letter name give 330
// characters, well beyond MAX_PATH (260).
std::string segments(int count, const std::string& segment) {
    std::string path;
    for (int i = 0; i < count; ++i) path += "\\" + segment;
    return path;
}

// Every path goes to the system in the extended-length form, where a name
// is taken literally: what the walk checked is what the call opens.
TEST(ApiPath, GivesEveryPathTheExtendedLengthFormWithItsNamesAsTyped) {
    const std::string deep = segments(30, "abcdefghij");  // 330 characters
    std::string japanese = "C:\\";  // 720 bytes of UTF-8, 243 units of UTF-16
    for (int i = 0; i < 240; ++i) japanese += "日";
    const struct {
        std::string path;
        std::wstring api;
    } cases[] = {
        {"C:\\a\\b", L"\\\\?\\C:\\a\\b"},
        {"D:\\", L"\\\\?\\D:\\"},
        {"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {"C:/a/./b/../c", L"\\\\?\\C:\\a\\c"},
        {"C:\\a\\\\b\\", L"\\\\?\\C:\\a\\b"},
        {"C:\\a\\..\\..", L"\\\\?\\C:\\"},
        // A trailing space or dot, or a device name, is a name like any other.
        {"E:\\backup ", L"\\\\?\\E:\\backup "},
        {"E:\\backup.", L"\\\\?\\E:\\backup."},
        {"E:\\backup. \\x.", L"\\\\?\\E:\\backup. \\x."},
        {"E:\\...", L"\\\\?\\E:\\..."},
        {"E:\\NUL", L"\\\\?\\E:\\NUL"},
        {japanese, L"\\\\?\\" + to_utf16(japanese)},
        {"C:" + deep, L"\\\\?\\C:" + to_utf16(deep)},
        {"\\\\server\\share" + deep, L"\\\\?\\UNC\\server\\share" + to_utf16(deep)},
        {"C:/x/./y/../" + deep.substr(1), L"\\\\?\\C:\\x" + to_utf16(deep)},
        // Already in that form, or a device path: as it is.
        {"\\\\?\\C:" + deep, L"\\\\?\\C:" + to_utf16(deep)},
        {"\\\\?\\C:\\backup ", L"\\\\?\\C:\\backup "},
        {"\\\\.\\C:" + deep, L"\\\\.\\C:" + to_utf16(deep)},
    };
    for (const auto& c : cases) EXPECT_EQ(api_path(c.path), c.api) << c.path;
}

// A path that is not fully qualified starts where the system says; the
// names typed after that stay as typed.
TEST(ApiPath, StartsAPathThatIsNotFullyQualifiedWhereTheSystemSays) {
    // The current folder is read with MAX_PATH units; a longer one makes the call answer beyond
    // that and the assertion fail.
    wchar_t current[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, current), 0u);
    std::wstring here = current;
    // GetCurrentDirectoryW ends with a backslash only at a drive's root, so one is added before
    // names are appended.
    if (here.back() != L'\\') here += L'\\';
    EXPECT_EQ(api_path("photos. "), L"\\\\?\\" + here + L"photos. ");
    EXPECT_EQ(api_path(".\\a\\..\\b"), L"\\\\?\\" + here + L"b");
    // A path starting with one backslash is rooted at the current drive, so only "C:\" of the
    // current folder applies.
    const std::wstring drive = here.substr(0, 3);  // "C:\"
    EXPECT_EQ(api_path("\\top "), L"\\\\?\\" + drive + L"top ");
    // A drive letter without a backslash, as in "C:photos", is relative to that drive's current
    // folder, which here is `here`.
    EXPECT_EQ(api_path(to_utf8(drive.substr(0, 2)) + "photos"), L"\\\\?\\" + here + L"photos");
}

TEST(UserForm, StripsTheExtendedLengthPrefixOnly) {
    struct Case {
        const wchar_t* user;
        const wchar_t* extended;
    };
    const Case cases[] = {
        {L"C:\\Users\\写真", L"\\\\?\\C:\\Users\\写真"},
        {L"C:\\", L"\\\\?\\C:\\"},
        {L"\\\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a"},
        // A volume without a drive letter has no shorter form.
        {L"\\\\?\\Volume{0b1c}\\a", L"\\\\?\\Volume{0b1c}\\a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(user_form(c.extended), c.user);
        EXPECT_EQ(extended_length_form(c.user), c.extended);
    }
    // A path without the prefix comes back unchanged.
    EXPECT_EQ(user_form(L"C:\\plain"), L"C:\\plain");
}

TEST(JoinPath, UsesTheWindowsRulesOnWindows) {
    EXPECT_EQ(join_path("D:\\", "photos"), "D:\\photos");
    // With no separator after the colon, the result stays drive-relative rather than gaining a
    // backslash.
    EXPECT_EQ(join_path("D:", "photos"), "D:photos");
    EXPECT_EQ(join_path("E:\\backup", "photos"), "E:\\backup\\photos");
    EXPECT_EQ(join_path("E:/backup/", "写真"), "E:/backup/写真");
    EXPECT_TRUE(is_path_separator('\\'));
    EXPECT_TRUE(is_path_separator('/'));
    EXPECT_EQ(parent_path("E:\\backup\\写真"), "E:\\backup");
    // The parent of a name at the top keeps the root's separator, so "E:/" and not the
    // drive-relative "E:".
    EXPECT_EQ(parent_path("E:/backup"), "E:/");
}

TEST(FileTime, DropsTheFractionTowardZeroOnBothSidesOf1970) {
    struct Case {
        const char* what;
        std::int64_t units_from_epoch;  // 100 ns
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"the epoch", 0, 0},
        {"0.9 s after", 9'000'000, 0},
        {"1.1 s after", 11'000'000, 1},
        {"100 ns short of 2 s", 19'999'999, 1},
        {"0.1 s before", -1'000'000, 0},
        {"1 s before", -10'000'000, -1},
        {"1.5 s before", -15'000'000, -1},
        {"1601-01-01", -FILETIME_OF_UNIX_EPOCH, -11'644'473'600},
    };
    // The signed offset is added to FILETIME_OF_UNIX_EPOCH before the cast, so times before 1970
    // stay valid unsigned FILETIMEs. For example, -15,000,000 units is -1.5 s and must give -1,
    // not -2. The last case is FILETIME 0, which is -11,644,473,600 s.
    for (const Case& c : cases) {
        EXPECT_EQ(unix_seconds(static_cast<std::uint64_t>(FILETIME_OF_UNIX_EPOCH + c.units_from_epoch)), c.seconds)
            << c.what;
    }
}

}  // namespace
}  // namespace velmora::mirror::windows
