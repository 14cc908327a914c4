// A copy replaces the old one in one step or leaves it untouched, on
// Windows: the system's copy goes to a temporary name beside it, which is
// then moved over the old copy. The copy's seams stand in for a failing disk
// and for a writer at the wrong moment.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "common/windows/system_errors.h"
#include "links_and_drives.h"
#include "mirror/copy_seams.h"
#include "mirror/mirror_errors.h"
#include "mirror/temp_names.h"
#include "support/mirror_run.h"
#include "support/seam_guard.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::mirror {
namespace {

using test::copy_only;
using test::filetime_of_unix;
using test::mirror_run;
using test::names_in;
using test::read_file;
using test::set_attributes;
using test::set_mtime;
using test::write_file;

std::error_code win32(DWORD error) { return win32_error(error); }

// The names in a folder that are temporary copies.
std::vector<std::string> temp_files_in(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : names_in(folder)) {
        if (name.starts_with(TEMP_PREFIX)) found.push_back(name);
    }
    return found;
}

class Replace : public test::SourceAndTargetTest {
protected:
    const test::SeamGuard seams;
};

struct ReplaceCase {
    const char* what;
    // Sets the seams or the target up; false skips the case (with the reason
    // printed) where this system cannot make it.
    std::function<bool(const std::string& src, const std::string& dst)> prepare;
    bool replaced;
    std::string record;  // "" none, "{src}" the bare path, or the whole record with "{src}" for the path
};

// Each case in a fresh pair of folders of its own.
TEST(ReplaceCases, ACopyReplacesTheOldOneOrLeavesItUntouched) {
    const test::SeamGuard seams;
    const auto fail_content = [](DWORD error) {
        return [error](const std::string&, const std::string&) {
            copy_seams().after_content = [error](const std::string&, std::uint64_t) { return win32(error); };
            return true;
        };
    };
    const std::string changed =
        "[その他エラー] {src} (" + make_error_code(mirror_errc::changed_during_copy).message() + ")";
    const std::vector<ReplaceCase> cases = {
        {"a new version replaces the old copy", nullptr, true, ""},
        {"reading the source fails part-way", fail_content(ERROR_CRC), false, "{src}"},
        {"the target disk fills up", fail_content(ERROR_DISK_FULL), false, "{src}"},
        {"a hard-linked snapshot of the target keeps its bytes",
         [](const std::string&, const std::string& dst) {
             return test::make_hard_link(dst + "\\snapshot.txt", dst + "\\f.txt");
         },
         true, ""},
        {"a source written to during the copy",
         [](const std::string&, const std::string&) {
             copy_seams().before_change_check = [](const std::string& from) {
                 write_file(from, "newer still, and longer");
             };
             return true;
         },
         false, changed},
        {"a source rewritten during the copy, its size and time put back",
         [](const std::string&, const std::string&) {
             copy_seams().before_change_check = [](const std::string& from) {
                 const std::uint64_t before = test::mtime_of(from);
                 write_file(from, std::string(test::read_file(from).size(), 'X'));
                 test::set_mtime(from, before);
             };
             return true;
         },
         false, changed},
        // The attribute is the run's own, copied from the source.
        {"a read-only old copy is replaced",
         [](const std::string&, const std::string& dst) {
             set_attributes(dst + "\\f.txt", FILE_ATTRIBUTE_READONLY);
             return true;
         },
         true, ""},
        // Not so where the old copy has a second name: it may be the
        // source's own file, whose attributes the run never touches.
        {"a read-only old copy with a second name elsewhere refuses",
         [](const std::string&, const std::string& dst) {
             const std::string elsewhere = dst.substr(0, dst.rfind('\\')) + "\\elsewhere.txt";
             DeleteFileW(test::long_form(dst + "\\f.txt").c_str());
             write_file(elsewhere, "old");
             set_attributes(elsewhere, FILE_ATTRIBUTE_READONLY);
             return test::make_hard_link(dst + "\\f.txt", elsewhere);
         },
         false, "{src}"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder tmp;
        const std::string src = tmp / "src", dst = tmp / "dst", s = src + "\\f.txt", d = dst + "\\f.txt";
        write_file(s, "the new version");
        write_file(d, "old");
        set_mtime(s, filetime_of_unix(1'700'000'000));
        set_mtime(d, filetime_of_unix(1'600'000'000));
        copy_seams() = {};
        if (c.prepare && !c.prepare(src, dst)) {
            std::cout << "skipped here: " << c.what << "\n";
            continue;
        }

        const test::RunOutcome run = copy_only(src, dst);

        EXPECT_EQ(read_file(d), c.replaced ? "the new version" : "old");
        EXPECT_EQ(run.stats.copied_files, c.replaced ? 1u : 0u);
        std::vector<std::string> expected;
        if (!c.record.empty()) {
            std::string record = c.record;
            record.replace(record.find("{src}"), 5, s);
            expected.push_back(record);
        }
        EXPECT_EQ(run.skipped, expected);
        EXPECT_EQ(temp_files_in(dst), std::vector<std::string>{});
        if (std::string(c.what).starts_with("a hard-linked")) {
            EXPECT_EQ(read_file(dst + "\\snapshot.txt"), "old");
        }
        if (std::string(c.what).ends_with("elsewhere refuses")) {
            EXPECT_NE(test::attributes_of(tmp / "elsewhere.txt") & FILE_ATTRIBUTE_READONLY, 0u);
        }
        set_attributes(d, FILE_ATTRIBUTE_NORMAL);
    }
}

TEST_F(Replace, AChangedSourceIsCopiedAgainInTheNextRun) {
    write_file(src + "\\f.txt", "the new version");
    copy_seams().before_change_check = [](const std::string& from) { write_file(from, "newer still, and longer"); };
    ASSERT_EQ(copy_only(src, dst).skipped.size(), 1u);
    copy_seams() = {};
    const test::RunOutcome second = copy_only(src, dst);
    EXPECT_TRUE(second.skipped.empty());
    EXPECT_EQ(read_file(dst + "\\f.txt"), "newer still, and longer");
}

TEST_F(Replace, ATemporaryFileOfAKilledRunDoesNotSurviveTheNextRun) {
    test::build_tree(tmp.path(), {"src/sub/a.txt", "src/.velmora-mine01.tmp", "dst/sub/.velmora-k1ll3d.tmp",
                                  "dst/.velmora-zzzzzz.tmp"});
    const test::RunOutcome run = mirror_run(src, dst);
    EXPECT_EQ(test::snapshot(dst), test::snapshot(src));
    EXPECT_EQ(run.stats, (Stats{2, 0, 2, 0}));
    EXPECT_TRUE(run.skipped.empty());
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(temp_files_in(dst), std::vector<std::string>{".velmora-mine01.tmp"});
}

// A file large enough to be held against the volume's free room is copied
// where the room is there: the volume's answer by handle is read right.
TEST_F(Replace, ALargeFileIsCopiedWhereTheVolumeHasRoom) {
    const std::string content(3u << 20, 'x');
    write_file(src + "\\big.bin", content);
    const test::RunOutcome run = copy_only(src, dst);
    EXPECT_TRUE(run.skipped.empty()) << test::listed(run);
    EXPECT_EQ(read_file(dst + "\\big.bin"), content);
}

}  // namespace
}  // namespace velmora::mirror
