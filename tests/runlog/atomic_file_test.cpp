/*
 * Exercises read_whole_file and replace_file_atomically inside a fresh temporary folder. Each
 * failure is turned into its std::system_error message by failure_of and compared with the
 * platform's own wording for that error. The replace tests check the folder afterwards, to prove
 * that a success leaves only the target and that a failure leaves the target as it was. The
 * open-failure test blocks the temporary name with a folder, so temporary_path_for must name the
 * same path replace_file_atomically writes first.
 */
#include "runlog/atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "platform_wording.h"
#include "temp_folder.h"

namespace velmora::runlog {
namespace {

using testing::names_in;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;
namespace fs = std::filesystem;
using namespace std::string_literals;

using testing::folder_in_the_way_of_open;
using testing::folder_in_the_way_of_rename;
using testing::os_message;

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

TEST(ReadWholeFile, ReturnsTheBytesAsTheyAre) {
    const TempFolder tmp;
    // The string holds a byte order mark, CRLF, a lone CR and an embedded NUL; the s suffix keeps
    // the NUL and everything after it. More than 200 KiB forces several reads, and every byte must
    // come back unchanged.
    std::string bytes = "\xEF\xBB\xBF" "a\r\nb\rc\0d"s;
    bytes += std::string(200 * 1024, 'x');  // longer than one read
    write_bytes(tmp / "f", bytes);
    EXPECT_EQ(read_whole_file(tmp / "f"), bytes);
}

TEST(ReadWholeFile, FailsWithTheSystemsWording) {
    const TempFolder tmp;
    fs::create_directory(tmp / "folder");
    EXPECT_EQ(failure_of([&] { read_whole_file(tmp / "missing"); }), os_message(ENOENT));
    EXPECT_EQ(failure_of([&] { read_whole_file(tmp / "folder"); }), folder_in_the_way_of_open());
}

TEST(ReplaceFileAtomically, CreatesOrReplacesTheFileAndLeavesNothingBeside) {
    const TempFolder tmp;
    replace_file_atomically(tmp / "log", "first");
    EXPECT_EQ(read_bytes(tmp / "log"), "first");
    replace_file_atomically(tmp / "log", "second, longer");
    EXPECT_EQ(read_bytes(tmp / "log"), "second, longer");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"log"});
}

TEST(ReplaceFileAtomically, AFailedRenameLeavesTheTargetAndRemovesTheNewFile) {
    const TempFolder tmp;
    fs::create_directory(tmp / "log");
    write_bytes(tmp / "log" / "inside", "kept");
    // With a folder at the target, the final rename fails. Afterwards only "log" is listed, so the
    // temporary file was removed, and the folder's content is untouched.
    EXPECT_EQ(failure_of([&] { replace_file_atomically(tmp / "log", "new"); }), folder_in_the_way_of_rename());
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"log"});
    EXPECT_EQ(read_bytes(tmp / "log" / "inside"), "kept");
}

TEST(ReplaceFileAtomically, AFailedOpenLeavesTheTargetAndWhateverBlockedIt) {
    const TempFolder tmp;
    write_bytes(tmp / "log", "old");
    // A folder at the temporary name makes the open fail before anything is written. That folder
    // must still exist afterwards, so the failure path removes only what it created itself.
    fs::create_directory(temporary_path_for(tmp / "log"));
    EXPECT_EQ(failure_of([&] { replace_file_atomically(tmp / "log", "new"); }), folder_in_the_way_of_open());
    EXPECT_EQ(read_bytes(tmp / "log"), "old");
    EXPECT_TRUE(fs::is_directory(temporary_path_for(tmp / "log")));
}

TEST(ReplaceFileAtomically, FailsInAFolderThatDoesNotExist) {
    const TempFolder tmp;
    EXPECT_EQ(failure_of([&] { replace_file_atomically(tmp / "missing" / "log", "new"); }), os_message(ENOENT));
}

}  // namespace
}  // namespace velmora::runlog
