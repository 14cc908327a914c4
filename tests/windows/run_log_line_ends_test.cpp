// The run log on Windows: "kiroku.txt" in the working folder, every line
// break CR LF.
#include <gtest/gtest.h>

#include <string>

#include "runlog/log_text.h"
#include "runlog/run_log.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::runlog {
namespace {

using test::read_file;
using test::TempFolder;
using test::wide;

// Every LF has a CR before it and every CR an LF after it.
bool only_crlf_line_breaks(const std::string& bytes) {
    // Each byte is checked once: an LF fails unless a CR comes right before it, a CR fails unless
    // an LF comes right after it, so "a\r\nb\n" fails on its last byte and an empty string passes.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\n' && (at == 0 || bytes[at - 1] != '\r')) return false;
        if (bytes[at] == '\r' && (at + 1 == bytes.size() || bytes[at + 1] != '\n')) return false;
    }
    return true;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Each search resumes past the end of the last match, so matches never overlap: "aaaa" holds
    // "aa" twice, not three times.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(RunLogOnWindows, EveryLineBreakIsCrLfAndOldEntriesComeBackWhole) {
    const TempFolder tmp;
    const std::filesystem::path log = wide(tmp / "kiroku.txt");
    const mirror::SkippedFiles skipped = {{mirror::SkipRecord::file_failed, "D:\\写真\\a.txt"},
                                         {mirror::SkipRecord::access_denied, "D:\\写真\\x", "Access is denied."}};
    ::testing::internal::CaptureStdout();
    // The later run is written second, yet its entry is expected at the top of the file; neither
    // write may print anything.
    write_log_at(log, "2024-05-06 07:08:09", "D:\\写真", "E:\\backup", mirror::Stats{1, 2, 3, 4}, skipped);
    write_log_at(log, "2024-05-07 07:08:09", "D:\\写真", "E:\\backup", mirror::Stats{}, {});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    const std::string bytes = read_file(tmp / "kiroku.txt");
    EXPECT_TRUE(only_crlf_line_breaks(bytes)) << bytes;
    const std::string separator(SEPARATOR);
    const std::string newest_first = separator + "\r\nバックアップ日時: 2024-05-07 07:08:09\r\n";
    EXPECT_EQ(bytes.substr(0, newest_first.size()), newest_first);
    // The 4 bytes after the last separator are CR LF CR LF: a separator line and then one empty
    // line close the file.
    EXPECT_EQ(bytes.substr(bytes.size() - separator.size() - 4), separator + "\r\n\r\n");
    // Two entries give four separator lines, so an older entry that lost or doubled one when
    // rewritten changes the count.
    EXPECT_EQ(count_of(bytes, separator + "\r\n"), 4u);
    EXPECT_EQ(count_of(bytes, "  - D:\\写真\\a.txt\r\n"), 1u);
    EXPECT_EQ(count_of(bytes, "・削除したフォルダ数   : 4 件\r\n"), 1u);
}

TEST(RunLogOnWindows, WriteLogWritesKirokuInTheWorkingFolder) {
    const TempFolder tmp;
    wchar_t saved[MAX_PATH];
    // The working folder is saved and put back right after write_log, before any check, so later
    // tests do not run inside this temporary folder.
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(wide(tmp.path()).c_str()));
    ::testing::internal::CaptureStdout();
    write_log("D:\\", "E:\\", mirror::Stats{}, {});
    const std::string output = ::testing::internal::GetCapturedStdout();
    SetCurrentDirectoryW(saved);

    EXPECT_EQ(output, "");
    const std::string bytes = read_file(tmp / "kiroku.txt");
    EXPECT_TRUE(only_crlf_line_breaks(bytes)) << bytes;
    EXPECT_EQ(count_of(bytes, "コピー元: D:\\\r\nコピー先: E:\\\r\n"), 1u);
}

}  // namespace
}  // namespace velmora::runlog
