// The system's own errors on Windows: what a reason reads like wherever it
// reaches the user, and which codes prove that an entry is gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/windows/system_errors.h"
#include "mirror/deletion_pass.h"
#include "runlog/run_log.h"
#include "support/forwarding_file_system.h"
#include "support/mirror_run.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::mirror {
namespace {

using test::read_file;
using test::win32_message;

bool is_japanese_ui() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

// One line of UTF-8 (a byte that is not becomes U+FFFD on the way to the
// log), without the system's final full stop.
void expect_one_clean_line(const std::string& reason) {
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_FALSE(reason.ends_with(".") || reason.ends_with("\xE3\x80\x82") || reason.ends_with(" ")) << reason;
    EXPECT_EQ(reason.find("\xEF\xBF\xBD"), std::string::npos) << reason;
    const std::wstring wide = test::wide(reason);
    EXPECT_EQ(test::narrow(wide), reason) << "not UTF-8: " << reason;
}

TEST(SystemMessages, OneLineOfUtf8WithoutTheFinalFullStop) {
    // The Japanese registration of this suite must not pass in English.
    if (const char* language = std::getenv("VELMORA_TEST_UI_LANGUAGE"); language && std::string(language) == "ja") {
        ASSERT_TRUE(is_japanese_ui()) << "Wine did not take the ja_JP locale";
    }
    for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS, ERROR_BAD_NETPATH,
                             ERROR_INVALID_NAME, ERROR_DISK_FULL, ERROR_SHARING_VIOLATION}) {
        SCOPED_TRACE(code);
        const std::string reason = win32_error(code).message();
        expect_one_clean_line(reason);
        if (is_japanese_ui()) {
            EXPECT_GT(static_cast<unsigned char>(reason[0]), 0x7Fu) << reason;
        }
    }
    EXPECT_EQ(one_line_reason("ファイルはすでに存在します。\r\n"), "ファイルはすでに存在します");
    EXPECT_EQ(one_line_reason("Access is denied.\r\n"), "Access is denied");
    EXPECT_EQ(one_line_reason("First line.\r\nSecond line.\r\n"), "First line. Second line");
    EXPECT_EQ(one_line_reason("No such file or directory"), "No such file or directory");
}

// A record with a reason from the system, through the run log's bytes: one
// line, readable, in the user's language.
TEST(SystemMessages, AReasonInKirokuIsOneReadableLine) {
    const test::TempFolder tmp;
    // dst\sub is a file where a folder is to be made.
    test::build_tree(tmp.path(), {"src/a.txt", "dst/sub"});
    const std::string dst = tmp / "dst\\sub\\below";
    const test::RunOutcome run = test::copy_only(tmp / "src", dst);
    ASSERT_EQ(run.skipped.size(), 1u);
    const std::string head = "[フォルダ作成失敗] " + dst + " (";
    ASSERT_TRUE(run.skipped[0].starts_with(head) && run.skipped[0].ends_with(")")) << run.skipped[0];
    const std::string reason = run.skipped[0].substr(head.size(), run.skipped[0].size() - head.size() - 1);
    expect_one_clean_line(reason);
    if (is_japanese_ui()) {
        EXPECT_GT(static_cast<unsigned char>(reason[0]), 0x7Fu) << reason;
    }

    const SkippedFiles skipped{{SkipRecord::folder_not_created, dst, reason}};
    runlog::write_log_at(test::wide(tmp / "kiroku.txt"), "2024-05-06 07:08:09", tmp / "src", dst, Stats{},
                         skipped);
    const std::string bytes = read_file(tmp / "kiroku.txt");
    EXPECT_NE(bytes.find("\r\n  - " + run.skipped[0] + "\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\xEF\xBF\xBD"), std::string::npos) << bytes;
}

// Answers for one source path with a chosen error, as an unplugged drive, a
// dropped share or a name the system cannot read would.
class SourceNameAnswers : public test::ForwardingFileSystem {
public:
    SourceNameAnswers(std::string path, std::error_code error) : path_(std::move(path)), error_(error) {}
    std::error_code status(const std::string& path, EntryStatus& out) override {
        return path == path_ ? error_ : inner().status(path, out);
    }
    std::error_code link_status(const std::string& path, EntryStatus& out) override {
        return path == path_ ? error_ : inner().link_status(path, out);
    }

private:
    std::string path_;
    std::error_code error_;
};

// A name the source lists only in another letter case is asked for, in the
// spelling the source lists. Only
// "file not found" and "path not found" then prove that the source lacks
// it; every other answer means the source cannot be seen there, and the
// target entry stays with one line.
TEST(SystemMessages, OnlyAMissingFileOrPathProvesAbsence) {
    const struct {
        DWORD code;
        bool gone;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, true},  {ERROR_PATH_NOT_FOUND, true},   {ERROR_BAD_NETPATH, false},
        {ERROR_NETNAME_DELETED, false}, {ERROR_BAD_NET_NAME, false},   {ERROR_INVALID_NAME, false},
        {ERROR_BAD_PATHNAME, false},    {ERROR_ACCESS_DENIED, false},  {ERROR_NOT_READY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(win32_error(c.code) == std::errc::no_such_file_or_directory, c.gone);
        const test::TempFolder tmp;
        test::build_tree(tmp.path(), {"src/kept.txt", "src/Backed Up.txt", "dst/kept.txt", "dst/backed up.txt"});
        SourceNameAnswers fs(tmp / "src\\Backed Up.txt", win32_error(c.code));
        test::RecordingSink sink;
        Stats stats;

        cleanup_target(fs, tmp / "src", tmp / "dst", stats, sink);

        EXPECT_EQ(test::exists_itself(tmp / "dst\\backed up.txt"), !c.gone);
        EXPECT_EQ(stats.deleted_files, c.gone ? 1u : 0u);
        const std::vector<std::string> kept_line = {"削除見送り: " + (tmp / "dst\\backed up.txt") +
                                                    " (コピー元を確認できません: " + win32_message(c.code) + ")"};
        EXPECT_EQ(sink.lines, c.gone ? std::vector<std::string>{} : kept_line);
    }
}

// A source folder listing `name` as a link whose target cannot be reached
// with `error`, as Windows lists a link to a folder on a drive that is gone.
// (Wine leaves such a link out of the listing altogether.)
class UnreachableLink : public test::ForwardingFileSystem {
public:
    UnreachableLink(std::string folder, std::string name, std::error_code error)
        : folder_(std::move(folder)), name_(std::move(name)), error_(error) {}
    std::error_code list_folder(const std::string& path, std::vector<FolderEntry>& entries) override {
        const std::error_code error = inner().list_folder(path, entries);
        if (!error && path == folder_) entries.push_back({name_, EntryKind::link});
        return error;
    }
    std::error_code status(const std::string& path, EntryStatus& out) override {
        return path == link() ? error_ : inner().status(path, out);
    }
    std::error_code link_status(const std::string& path, EntryStatus& out) override {
        if (path != link()) return inner().link_status(path, out);
        out = EntryStatus{};
        out.kind = EntryKind::link;
        return {};
    }

private:
    std::string link() const { return folder_ + "\\" + name_; }

    std::string folder_, name_;
    std::error_code error_;
};

// A link whose drive, volume or share is not there ("path not found") is
// not seen, which proves nothing: the copies under its target counterpart
// stay, and one line names it. One whose target alone is missing ("file not
// found") is a broken link, which counts as absent.
TEST(SystemMessages, ALinkWhoseDriveIsGoneProvesNoAbsence) {
    for (const auto& [code, gone] : {std::pair<DWORD, bool>{ERROR_PATH_NOT_FOUND, false},
                                     std::pair<DWORD, bool>{ERROR_FILE_NOT_FOUND, true}}) {
        SCOPED_TRACE(code);
        const test::TempFolder tmp;
        test::build_tree(tmp.path(), {"src/a.txt", "dst/a.txt", "dst/ext/p1.jpg"});
        UnreachableLink fs(tmp / "src", "ext", win32_error(code));
        test::RecordingSink sink;
        Stats stats;

        cleanup_target(fs, tmp / "src", tmp / "dst", stats, sink);

        EXPECT_EQ(test::exists_itself(tmp / "dst\\ext\\p1.jpg"), !gone);
        EXPECT_EQ(stats.deleted_dirs, gone ? 1u : 0u);
        const std::vector<std::string> kept_line = {"削除見送り: " + (tmp / "dst\\ext") +
                                                    " (コピー元を確認できません: " + win32_message(code) + ")"};
        EXPECT_EQ(sink.lines, gone ? std::vector<std::string>{} : kept_line);
    }
}

}  // namespace
}  // namespace velmora::mirror
