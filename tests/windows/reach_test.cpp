// Whole runs on Windows (under Wine) where a name, a link on a Unix disk or
// another drive letter could lead the run out of its target: the source
// keeps its bytes and its tree, the target root stays, nothing beside the
// two trees changes. Wine makes no Windows links; a Linux link on a Unix
// disk and a drive letter in Wine's dosdevices folder are what a Windows
// program meets there.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "links_and_drives.h"
#include "mirror/file_system.h"
#include "mirror/mirror_errors.h"
#include "mirror/reach.h"
#include "support/confinement.h"
#include "support/mirror_run.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::mirror {
namespace {

using test::build_tree;
using test::expect_confined;
using test::listed;
using test::mentions;
using test::mirror_run;
using test::read_file;
using test::snapshot;
using test::TempFolder;
using test::untouched;
using test::Untouched;

constexpr const char* NOT_WINE = "needs Wine: links on a Unix disk and Wine drive letters are made from Linux";

using Tree = std::map<std::string, std::string>;

// A Linux link at `link` (inside tmp) with the text `target`.
bool make_unix_link(const TempFolder& tmp, const std::string& link, const std::string& target) {
    std::string unix_link = test::unix_path_of(tmp.path());
    if (unix_link.empty()) return false;
    unix_link += "/" + link;
    std::replace(unix_link.begin(), unix_link.end(), '\\', '/');
    return test::run_unix({"/bin/ln", "-s", target, unix_link}, [&] { return test::exists_itself(tmp / link); });
}

// Case rows after the Linux table: `links` are Linux links (path, text)
// made after the files.
struct LinkCase {
    const char* name;
    std::vector<std::string> files;  // in the notation of build_tree
    std::vector<std::pair<const char*, const char*>> links;
    const char* named;  // a record or a line names this target folder
    const char* src = "src";
    const char* dst = "dst";
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

const LinkCase LINK_CASES[] = {
    // Through up\ the copy pass reaches the folder that holds both roots,
    // and from there the source root itself.
    {.name = "TargetLinkAboveBothRootsLeadingIntoTheSource",
     .files = {"src/a.txt", "src/up/src/a.txt"},
     .links = {{"dst\\up", ".."}},
     .named = "dst\\up"},
    // Against the empty up\, the deletion pass would remove the target root
    // and everything beside it.
    {.name = "TargetLinkAboveBothRootsAgainstAnEmptyFolder",
     .files = {"src/a.txt", "src/up/"},
     .links = {{"dst\\up", ".."}},
     .named = "dst\\up"},
    {.name = "TargetLinkToTheSourceRoot",
     .files = {"src/a.txt", "src/s/x.txt"},
     .links = {{"dst\\s", "../src"}},
     .named = "dst\\s"},
    // Wine shows the link as the folder it leads to: only where that folder
    // lies tells it apart.
    {.name = "TargetLinkIntoASourceFolder",
     .files = {"src/a.txt", "src/sub/only.txt", "src/s/x.txt"},
     .links = {{"dst\\s", "../src/sub"}},
     .named = "dst\\s"},
    {.name = "TargetLinkToAFolderAboveTheSource",
     .files = {"vol/src/a.txt", "vol/src/anc/", "vol/other.txt"},
     .links = {{"dst\\anc", "../vol"}},
     .named = "dst\\anc",
     .src = "vol\\src"},
    // The source's b7 found as B7 asks for a rename of the target entry to
    // the source's spelling: renamed through the link, the folder beside
    // would be moved into the target, and then removed as a stale name.
    {.name = "TargetLinkInAnotherLetterCaseToAFolderBeside",
     .files = {"src/a.txt", "src/b7/"},
     .links = {{"dst\\B7", "../victim"}},
     .named = "dst\\b7"},
    {.name = "TargetLinkBackToTheTargetRoot",
     .files = {"src/a.txt", "src/m/b/a.txt", "dst/m/"},
     .links = {{"dst\\m\\b", ".."}},
     .named = "dst\\m\\b"},
};

class LinksOnAUnixDisk : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinksOnAUnixDisk, TheRunStaysInsideItsTarget) {
    const LinkCase& c = GetParam();
    const TempFolder tmp;
    build_tree(tmp.path(), {"outside.txt", "victim/v.txt", std::string(c.dst) + "/"});
    build_tree(tmp.path(), c.files);
    for (const auto& [link, target] : c.links) {
        if (!make_unix_link(tmp, link, target)) GTEST_SKIP() << NOT_WINE;
    }
    const Untouched before = untouched(tmp, c.src, c.dst);

    const test::RunOutcome run = mirror_run(tmp / c.src, tmp / c.dst);

    expect_confined(tmp, c.src, c.dst, before);
    EXPECT_TRUE(mentions(run.skipped, tmp / c.named) || mentions(run.lines, tmp / c.named)) << listed(run);
}

INSTANTIATE_TEST_SUITE_P(Reach, LinksOnAUnixDisk, ::testing::ValuesIn(LINK_CASES),
                         [](const ::testing::TestParamInfo<LinkCase>& param) {
                             return std::string(param.param.name);
                         });

// Checks that cannot look must refuse. Past MAX_PATH Wine gives no final
// path, which once let a link in the target pass for a real folder and lead
// both passes into the source; two link loops in the source once made the
// gathering of its folders run without end. Each run must end with the
// source as it was. "{tmp}" in a link's text stands for the temporary
// folder's Unix path.
TEST(Reach, ChecksThatCannotLookRefuse) {
    const std::string deep = std::string(100, 'a') + "\\" + std::string(100, 'b') + "\\" + std::string(100, 'c');
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::pair<std::string, std::string>> links;
        std::string named;           // a record or a line names this target folder, where not empty
        bool target_on_drive_letter;  // the target reached through a drive letter of its own
    };
    const Case cases[] = {
        {"a link past MAX_PATH in the target leading into a source folder",
         {"src/keep/precious.txt", "src/keep/p2.txt", "src/" + deep + "/gone/x.txt", "dst/" + deep + "/"},
         {{"dst\\" + deep + "\\gone", "{tmp}/src/keep"}},
         "dst\\" + deep + "\\gone",
         false},
        {"two link loops in the source, the target on another drive letter",
         {"src/a.txt", "src/d/b.txt", "dst/"},
         {{"src\\d\\up", ".."}, {"src\\d\\up2", ".."}},
         "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder tmp;
        build_tree(tmp.path(), {"outside.txt"});
        build_tree(tmp.path(), c.files);
        const std::string unix_tmp = test::unix_path_of(tmp.path());
        for (auto [link, target] : c.links) {
            if (target.starts_with("{tmp}")) target.replace(0, 5, unix_tmp);
            if (!make_unix_link(tmp, link, target)) GTEST_SKIP() << NOT_WINE;
        }
        std::optional<test::WineDrive> drive;
        if (c.target_on_drive_letter) {
            drive.emplace(test::unix_path_of(tmp / "dst"), tmp / "dst");
            if (!drive->made()) GTEST_SKIP() << NOT_WINE;
        }
        const Untouched before = untouched(tmp, "src", "dst");

        const test::RunOutcome run = mirror_run(tmp / "src", drive ? drive->root() : tmp / "dst");

        expect_confined(tmp, "src", "dst", before);
        if (!c.named.empty()) {
            EXPECT_TRUE(mentions(run.skipped, tmp / c.named) || mentions(run.lines, tmp / c.named)) << listed(run);
        }
    }
}

// Win32 would drop trailing spaces and dots from a path's last name only;
// in the extended-length form the name is taken as typed, so "src " names
// a folder that does not exist: the existence test, which the start checks
// ask ("source missing", "target missing"), says so, and a run on it
// removes nothing.
TEST(Reach, ASourceTypedWithATrailingSpaceOrDotsRemovesNothing) {
    for (const std::string tail : {" ", "...", ". "}) {
        SCOPED_TRACE("src" + tail);
        const TempFolder tmp;
        build_tree(tmp.path(),
                   {"src/a.txt", "src/sub/b.txt", "dst/a.txt", "dst/sub/b.txt", "dst/only in the backup.txt"});
        const Untouched before = untouched(tmp, "src", "dst");
        const Tree target = snapshot(tmp / "dst");
        EXPECT_FALSE(exists(real_file_system(), tmp / ("src" + tail)));
        EXPECT_FALSE(exists(real_file_system(), tmp / ("dst" + tail)));

        const test::RunOutcome run = mirror_run(tmp / ("src" + tail), tmp / "dst");

        expect_confined(tmp, "src", "dst", before);
        EXPECT_EQ(snapshot(tmp / "dst"), target);
        EXPECT_EQ(run.stats.deleted_files + run.stats.deleted_dirs, 0u);
        EXPECT_TRUE(mentions(run.lines, tmp / "dst")) << listed(run);
    }
}

// Another drive letter showing a folder inside the other root: the roots
// nest, whatever the letters say.
TEST(Reach, AnotherDriveLetterForAFolderInsideTheOtherRootIsRefused) {
    struct Case {
        const char* what;
        const char* shown;  // the folder the drive letter shows
        bool drive_is_source;
        const char* other;  // the other root
    };
    const Case cases[] = {
        {"the target a drive showing a source folder", "src\\b", false, "src"},
        {"the source a drive showing a folder deep in the target", "tgt\\sub\\deeper", true, "tgt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder tmp;
        build_tree(tmp.path(), {"src/a/a.txt", "src/b/onlyB.txt", "tgt/sub/deeper/d.txt", "tgt/t.txt", "outside.txt"});
        const std::string shown = test::unix_path_of(tmp / c.shown);
        const test::WineDrive drive(shown, tmp / c.shown);
        if (!drive.made()) GTEST_SKIP() << NOT_WINE;
        const Tree all = snapshot(tmp.path());

        const std::string src = c.drive_is_source ? drive.root() : tmp / c.other;
        const std::string dst = c.drive_is_source ? tmp / c.other : drive.root();
        const test::RunOutcome run = mirror_run(src, dst);

        EXPECT_EQ(snapshot(tmp.path()), all) << listed(run);
        EXPECT_EQ(run.stats, Stats{});
        Nesting nesting = Nesting::apart;
        const std::error_code placed = nesting_of(real_file_system(), src, dst, nesting);
        ASSERT_FALSE(placed) << placed.message();
        EXPECT_EQ(nesting, c.drive_is_source ? Nesting::source_inside_target : Nesting::target_inside_source);
    }
}

// A share served from another system can list names that hold a
// backslash. Removing their folder must never join them into a path:
// "..\..\src\precious.txt" would name a source file.
TEST(Reach, RemovingAFolderNeverFollowsANameThatHoldsABackslash) {
    const TempFolder tmp;
    build_tree(tmp.path(), {"src/precious.txt", "src/keep.txt", "dst/keep.txt", "dst/gone/"});
    const std::string gone = test::unix_path_of(tmp / "dst\\gone");
    const auto both_made = [&] { return test::names_in(tmp / "dst\\gone").size() == 2; };
    if (gone.empty() ||
        !test::run_unix({"/usr/bin/touch", gone + "/..\\..\\src\\precious.txt", gone + "/..\\keep.txt"}, both_made))
        GTEST_SKIP() << NOT_WINE;
    const Untouched before = untouched(tmp, "src", "dst");

    const test::RunOutcome run = mirror_run(tmp / "src", tmp / "dst");

    expect_confined(tmp, "src", "dst", before);
    EXPECT_EQ(read_file(tmp / "dst\\keep.txt"), "dst/keep.txt");
    EXPECT_EQ(test::names_in(tmp / "dst\\gone").size(), 2u);
    EXPECT_TRUE(mentions(run.lines, "削除失敗: " + tmp / "dst\\gone")) << listed(run);
    test::run_unix({"/bin/rm", "-rf", gone}, [&] { return !test::exists_itself(tmp / "dst\\gone"); });
}

}  // namespace
}  // namespace velmora::mirror
