// What a rerun over an unchanged tree costs on Windows: the calls on the
// file-system interface, the Win32 opens beneath them, and the wall time.
// An unchanged file is decided from the two folder listings, without
// opening it on either side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "mirror/file_system.h"
#include "mirror/run_mirror.h"
#include "support/counting_file_system.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"
#include "win32_call_count.h"

namespace velmora::mirror {
namespace {

using test::RecordingSink;
using test::TempFolder;

constexpr int FOLDERS = 100;
constexpr int FILES_PER_FOLDER = 100;
constexpr double UNCHANGED_FILES = FOLDERS * FILES_PER_FOLDER;

// The same files in both trees, the target's written after the source's,
// so that each target copy is of equal size and not older. Each folder is
// made once: this is most of the test's time under Wine.
void write_unchanged_trees(const std::string& src, const std::string& dst) {
    for (const std::string& root : {src, dst}) {
        for (int folder = 0; folder < FOLDERS; ++folder) {
            const std::string folder_path = root + "\\folder " + std::to_string(folder);
            test::make_folders(folder_path);
            for (int file = 0; file < FILES_PER_FOLDER; ++file) {
                const std::string content = "content of file " + std::to_string(file);
                const HANDLE made = CreateFileW(test::long_form(folder_path + "\\file " + std::to_string(file)).c_str(),
                                                GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                ASSERT_NE(made, INVALID_HANDLE_VALUE);
                DWORD written = 0;
                WriteFile(made, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
                CloseHandle(made);
            }
        }
    }
}

TEST(Rerun, OfUnchangedFilesOpensAlmostNothing) {
    const TempFolder tmp;
    const std::string src = tmp / "src";
    const std::string dst = tmp / "dst";
    ASSERT_NO_FATAL_FAILURE(write_unchanged_trees(src, dst));

    test::CountingFileSystem fs;
    RecordingSink sink;
    RunReport report;
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t opens = 0;
    std::uint64_t listings = 0;
    {
        const test::Win32CallCount win32;
        report = run_mirror(fs, src, dst, sink);
        opens = win32.opens();
        listings = win32.listings();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(report.stats, Stats{});
    EXPECT_TRUE(report.skipped_files.empty());
    EXPECT_TRUE(sink.lines.empty());

    const double opens_per_file = static_cast<double>(opens) / UNCHANGED_FILES;
    const test::FileSystemCalls& calls = fs.calls();
    std::printf("rerun opens per unchanged file: %.4f\n", opens_per_file);
    std::printf("rerun of %d unchanged files in %d folders: %llu opens, %llu listings; %llu file-system calls"
                " (status %llu, link_status %llu, list_folder %llu, enter_folder %llu, changes %llu);"
                " %.2f s\n",
                FOLDERS * FILES_PER_FOLDER, FOLDERS, static_cast<unsigned long long>(opens),
                static_cast<unsigned long long>(listings), static_cast<unsigned long long>(calls.total()),
                static_cast<unsigned long long>(calls.status), static_cast<unsigned long long>(calls.link_status),
                static_cast<unsigned long long>(calls.list_folder), static_cast<unsigned long long>(calls.enter_folder),
                static_cast<unsigned long long>(calls.changes), seconds);
    std::fflush(stdout);
    // Per folder pair: each pass enters both folders (four opens), and each
    // held folder serves its own listing: nothing per unchanged file.
    EXPECT_LE(opens_per_file, 0.05);
}

// The count sees the engine's own opens: one status query, one open; a
// folder entered by path and one entered inside it, one each.
TEST(Rerun, TheCountSeesEachOpenOfTheEngine) {
    const TempFolder tmp;
    test::build_tree(tmp.path(), {"one.txt", "sub/"});
    EntryStatus status;
    const test::Win32CallCount win32;
    ASSERT_FALSE(real_file_system().status(tmp / "one.txt", status));
    EXPECT_EQ(win32.opens(), 1u);
    {
        const EnteredFolder folder(real_file_system(), tmp.path(), Links::follow);
        const EnteredFolder inside(real_file_system(), tmp / "sub", Links::refuse);
        ASSERT_FALSE(inside.error());
    }
    EXPECT_EQ(win32.opens(), 3u);
    std::vector<FolderEntry> entries;
    ASSERT_FALSE(real_file_system().list_folder(tmp.path(), entries));
    EXPECT_EQ(win32.listings(), 1u);
}

}  // namespace
}  // namespace velmora::mirror
