// The start checks on small real trees, and on a stand-in file system that
// ignores letter case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/start_checks.h"
#include "mirror/paths.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

// src/inner/deeper, src/file_in_src, dst/inner, srcx, a file, and links to
// some of them.
class StartChecksOnRealTree : public ::testing::Test {
protected:
    void SetUp() override {
        test::build_tree(tmp_.path(), {"src/inner/deeper/", "dst/inner/", "srcx/", "file", "src/file_in_src"});
        // The cases with links need them: where the system makes none (as
        // under Wine), the tree's tests are skipped.
        if (!test::make_link(at("link_to_inner"), at("src/inner"))) GTEST_SKIP() << "no links here";
        test::build_tree(tmp_.path(), {"src_link -> " + at("src"), "link_to_file -> " + at("file")});
    }
    // A relative name under the tree's root; empty stays empty.
    std::string at(const std::string& relative) const {
        return relative.empty() ? std::string() : (root_ / relative).string();
    }

    test::TempFolder tmp_;
    const fs::path root_ = tmp_.path();
};

struct PairCase {
    const char* source;
    const char* target;
    std::optional<StartRefusal> expected;
};

TEST_F(StartChecksOnRealTree, RefusesExactlyTheUnsafePairs) {
    const PairCase cases[] = {
        {"", "dst", StartRefusal::path_missing},
        {"src", "", StartRefusal::path_missing},
        {"missing", "missing_too", StartRefusal::source_missing},
        {"src", "missing", StartRefusal::target_missing},
        {"file", "dst", StartRefusal::source_not_folder},
        {"link_to_file", "dst", StartRefusal::source_not_folder},
        {"src", "src/inner", StartRefusal::target_inside_source},
        {"src", "src/inner/deeper", StartRefusal::target_inside_source},
        {"src", "src/file_in_src", StartRefusal::target_inside_source},
        {"src", "link_to_inner", StartRefusal::target_inside_source},
        {"src_link", "src/inner", StartRefusal::target_inside_source},
        {"src/inner/..", "src/inner/", StartRefusal::target_inside_source},
        {"dst/inner", "dst", StartRefusal::source_inside_target},
        {"link_to_inner", "src", StartRefusal::source_inside_target},
        {"src", "src", std::nullopt},
        {"src", "src_link", std::nullopt},
        {"src", "dst", std::nullopt},
        {"src", "srcx", std::nullopt},  // a longer name beside it is not inside
        {"src", "file", std::nullopt},  // a target file outside the source is left to the passes
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
        EXPECT_EQ(check_start(mirror::real_file_system(), at(c.source), at(c.target)), c.expected);
    }
}

TEST_F(StartChecksOnRealTree, PathsAreTakenAsTyped) {
    // Spaces are not trimmed: a path of spaces alone names nothing here.
    EXPECT_EQ(check_start(mirror::real_file_system(), "   ", at("dst")), StartRefusal::source_missing);
    EXPECT_EQ(check_start(mirror::real_file_system(), at("src"), at("dst") + " "), StartRefusal::target_missing);
}

// A file system of folders only, whose names ignore letter case the way
// Windows and macOS volumes do.
class CaseBlindFolders final : public mirror::FileSystem {
public:
    explicit CaseBlindFolders(std::initializer_list<const char*> folders) {
        for (const char* folder : folders) {
            const std::uint64_t id = ids_.size() + 1;
            ids_[lower(folder)] = id;
        }
    }
    std::error_code status(const std::string& path, mirror::EntryStatus& out) override {
        const auto found = ids_.find(lower(path));
        if (found == ids_.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
        out.kind = mirror::EntryKind::folder;
        out.id = {1, found->second};
        return {};
    }
    std::error_code link_status(const std::string& path, mirror::EntryStatus& out) override {
        return status(path, out);
    }
    std::error_code enter_folder(const std::string& path, mirror::Links, mirror::EntryStatus& out) override {
        return status(path, out);
    }
    void leave_folder(const std::string&) override {}
    std::error_code folders_above(const std::string& path, std::vector<mirror::EntryStatus>& out) override {
        for (std::string_view folder = mirror::parent_path(path); !folder.empty(); folder = mirror::parent_path(folder)) {
            mirror::EntryStatus status_above;
            if (const std::error_code error = status(std::string(folder), status_above)) return error;
            out.push_back(status_above);
        }
        return {};
    }
    std::error_code list_folder(const std::string&, std::vector<mirror::FolderEntry>&) override { return {}; }
    std::error_code create_folders(const std::string&) override { return {}; }
    std::error_code copy_file(const std::string&, const std::string&, mirror::LeftTemp&) override { return {}; }
    std::error_code remove_entry(const std::string&, const mirror::FileId&) override { return {}; }
    std::error_code remove_folder_tree(const std::string&, const mirror::FileId&) override { return {}; }

private:
    static std::string lower(std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }
    std::map<std::string, std::uint64_t> ids_;
};

TEST(StartChecksByIdentity, FollowTheFileSystemsLetterCaseRule) {
    CaseBlindFolders fs{"/", "/data", "/data/backup", "/other"};
    EXPECT_EQ(check_start(fs, "/DATA", "/data/Backup"), StartRefusal::target_inside_source);
    EXPECT_EQ(check_start(fs, "/Data/BACKUP", "/data"), StartRefusal::source_inside_target);
    EXPECT_EQ(check_start(fs, "/data", "/DATA"), std::nullopt);  // the same folder twice
    EXPECT_EQ(check_start(fs, "/data", "/other"), std::nullopt);
}

}  // namespace
}  // namespace velmora::app
