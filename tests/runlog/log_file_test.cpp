/*
 * Tests reading and atomically replacing the log file, and setting aside an unreadable log,
 * through the velmora::test helpers. build_tree makes a folder for each name ending in "/" and a
 * file for every other name. The checks on read_file rely on each such file holding its own
 * relative path as content. Each failure is compared as its std::system_error message with the
 * platform's wording, by way of failure_of.
 */
#include "runlog/log_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform_wording.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::runlog {
namespace {

// The test folder, the byte helpers and the platforms' wordings.
using namespace velmora::test;
namespace fs = std::filesystem;
using namespace std::string_literals;

// The message of the std::system_error that `action` throws.
template <typename Action>
std::string failure_of(Action action) {
    // Any other exception type passes through uncaught. The "no failure" text makes a call that
    // did not throw show up as a readable mismatch.
    try {
        action();
    } catch (const std::system_error& error) {
        return error.code().message();
    }
    return "no failure";
}

// --- Reading the file whole and writing it anew ---

TEST(ReadWholeFile, ReturnsTheBytesAsTheyAre) {
    const TempFolder tmp;
    std::string bytes = "\xEF\xBB\xBF" "a\r\nb\rc\0d"s;
    // More than 200 KiB forces several reads, and the BOM, CR, CRLF and NUL bytes must survive
    // them.
    bytes += std::string(200 * 1024, 'x');  // longer than one read
    write_file(tmp / "f", bytes);
    EXPECT_EQ(read_whole_file(tmp / "f"), bytes);
}

TEST(ReadWholeFile, FailsWithTheSystemsWording) {
    const TempFolder tmp;
    build_tree(tmp.path(), {"folder/"});
    EXPECT_EQ(failure_of([&] { read_whole_file(tmp / "missing"); }), os_message(ENOENT));
    EXPECT_EQ(failure_of([&] { read_whole_file(tmp / "folder"); }), folder_in_the_way_of_open());
}

TEST(ReplaceFileAtomically, CreatesOrReplacesTheFileAndLeavesNothingBeside) {
    const TempFolder tmp;
    replace_file_atomically(tmp / "log", "first");
    EXPECT_EQ(read_file(tmp / "log"), "first");
    replace_file_atomically(tmp / "log", "second, longer");
    EXPECT_EQ(read_file(tmp / "log"), "second, longer");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"log"});
}

TEST(ReplaceFileAtomically, AFailedRenameLeavesTheTargetAndRemovesTheNewFile) {
    const TempFolder tmp;
    build_tree(tmp.path(), {"log/inside"});
    EXPECT_EQ(failure_of([&] { replace_file_atomically(tmp / "log", "new"); }), folder_in_the_way_of_rename());
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"log"});
    // The file inside the blocking folder still holds the path build_tree wrote, so the failed
    // replace did not touch it.
    EXPECT_EQ(read_file(tmp / "log/inside"), "log/inside");
}

TEST(ReplaceFileAtomically, AFailedOpenLeavesTheTargetAndWhateverBlockedIt) {
    const TempFolder tmp;
    write_file(tmp / "log", "old");
    // A folder at the temporary name blocks the open, and it must remain afterwards.
    fs::create_directory(temporary_path_for(tmp / "log"));
    EXPECT_EQ(failure_of([&] { replace_file_atomically(tmp / "log", "new"); }), folder_in_the_way_of_open());
    EXPECT_EQ(read_file(tmp / "log"), "old");
    EXPECT_TRUE(fs::is_directory(temporary_path_for(tmp / "log")));
}

TEST(ReplaceFileAtomically, FailsInAFolderThatDoesNotExist) {
    const TempFolder tmp;
    EXPECT_EQ(failure_of([&] { replace_file_atomically(tmp / "missing/log", "new"); }), os_message(ENOENT));
}

// --- Keeping an unreadable log aside ---

TEST(KeptLogPath, HoldsTheStemTheDigitsOfTheTimeAndTheExtension) {
    EXPECT_EQ(kept_log_path("kiroku.txt", "2025-01-02 09:03:05", 1), fs::path("kiroku_20250102-090305.txt"));
    EXPECT_EQ(kept_log_path("kiroku.txt", "2025-01-02 09:03:05", 2), fs::path("kiroku_20250102-090305_2.txt"));
    EXPECT_EQ(kept_log_path("/w/kiroku.txt", "2025-01-02 09:03:05", 1),
              fs::path("/w/kiroku_20250102-090305.txt"));
}

TEST(KeepLogAside, RenamesToTheFirstFreeNameWithoutReplacingAny) {
    const TempFolder tmp;
    // The log, the first kept name and a folder at the second kept name leave _3 as the first free
    // name.
    build_tree(tmp.path(), {"kiroku.txt", "kiroku_20250102-090305.txt", "kiroku_20250102-090305_2.txt/"});

    EXPECT_EQ(keep_log_aside(tmp / "kiroku.txt", "2025-01-02 09:03:05"), fs::path(tmp / "kiroku_20250102-090305_3.txt"));
    // The moved file keeps the content build_tree wrote under its old name, and the earlier kept
    // file is not overwritten.
    EXPECT_EQ(read_file(tmp / "kiroku_20250102-090305_3.txt"), "kiroku.txt");
    EXPECT_EQ(read_file(tmp / "kiroku_20250102-090305.txt"), "kiroku_20250102-090305.txt");
    EXPECT_FALSE(fs::exists(tmp / "kiroku.txt"));
}

TEST(KeepLogAside, FailsWhenTheLogCannotBeRenamed) {
    const TempFolder tmp;
    // With no log present, the rename throws and the folder stays empty.
    EXPECT_THROW(keep_log_aside(tmp / "kiroku.txt", "2025-01-02 09:03:05"), std::system_error);
    EXPECT_TRUE(names_in(tmp.path()).empty());
}

}  // namespace
}  // namespace velmora::runlog
