// The deletion pass on real temporary trees: what goes, what stays, what is
// counted and which lines are written. Failures that root cannot meet for
// real come from FaultyFileSystem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cleanup_run.h"
#include "mirror/deletion_pass.h"
#include "mirror/mirror_errors.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/listing_filter.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

namespace fs = std::filesystem;
using test::build_tree;
using test::expand;
using test::FaultyFileSystem;
using test::message_of;
using test::Op;
using test::os_error;
using test::paths_under;
using test::run_cleanup;
using test::TempFolder;
using test::without;

// Adds an overload for the engine's own codes next to test::message_of, which the tests call with
// std::errc values.
std::string message_of(mirror_errc e) { return make_error_code(e).message(); }

// Lines of entries met in listing order, in an order the test can state.
std::vector<std::string> sorted(std::vector<std::string> lines) {
    // Lines follow listing order, so both the actual and the expected lines are sorted before they
    // are compared.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Both ways the pass learns an entry's kind: from the listing, or by asking.
struct FileSystemUnderTest {
    const char* name;
    // A reference; the file system it names has to outlive every use.
    FileSystem& fs;
};

std::vector<FileSystemUnderTest> file_systems() {
    // Listings without the kind hint, as file systems without d_type give.
    static test::ListingFilter hintless(test::without_kinds);
    return {{"with kind hints", real_file_system()}, {"without kind hints", hintless}};
}

// One pass over a tree below a temporary root: "src/..." is the source,
// "dst/..." the target, anything else lies outside both.
struct TreeCase {
    const char* what;
    std::vector<std::string> tree;
    // Paths relative to the temporary root; without() drops each of them, and everything under it,
    // from the set taken before the run.
    std::vector<std::string> removed;  // gone afterwards, with everything below
    std::uint64_t deleted_files;
    std::uint64_t deleted_dirs;
    // Defaults to empty, meaning the case expects no lines at all.
    std::vector<std::string> lines = {};  // "{root}" stands for the temporary root
};

void check_tree_case(FileSystem& fs, const TreeCase& c) {
    SCOPED_TRACE(c.what);
    TempFolder root;
    // src/ and dst/ are made even when a case's tree names neither of them.
    build_tree(root.path(), {"src/", "dst/"});
    build_tree(root.path(), c.tree);
    // Everything under the root before the run; the case expects exactly this set minus the
    // removed paths.
    const std::set<std::string> before = paths_under(root.path());

    const auto outcome = run_cleanup(fs, root / "src", root / "dst");

    EXPECT_EQ(paths_under(root.path()), without(before, c.removed));
    EXPECT_EQ(outcome.stats.deleted_files, c.deleted_files);
    EXPECT_EQ(outcome.stats.deleted_dirs, c.deleted_dirs);
    // The deletion pass never counts a copy.
    EXPECT_EQ(outcome.stats.copied_files + outcome.stats.copied_dirs, 0u);
    std::vector<std::string> lines;
    for (const std::string& line : c.lines) lines.push_back(expand(line, root.path()));
    EXPECT_EQ(sorted(outcome.lines), sorted(lines));
}

void check_tree_cases(const std::vector<TreeCase>& cases) {
    // Every case runs once with kind hints and once without them.
    for (const FileSystemUnderTest& under_test : file_systems()) {
        SCOPED_TRACE(under_test.name);
        for (const TreeCase& c : cases) check_tree_case(under_test.fs, c);
    }
}

// Only what a removal takes at the top is counted: removing dst/b counts one folder, however much
// lies inside it.
TEST(DeletionPass, RemovesWhatTheSourceLacksAndKeepsTheRest) {
    // In the empty-source case, a.txt and .hidden make 2 files and b and f make 2 folders.
    // Excluded names stay and their contents are not looked at. A source file against a target
    // folder empties the folder except for excluded names. A broken source link, or one that
    // loops, counts as absent. A target link goes by itself, except one to a folder, which gets a
    // line. A link under a removed folder goes with it, and what it leads to stays. A link to a
    // folder whose name the source has is walked, so out/dir/extra and out/dir/extradir go.
    check_tree_cases({
        {"empty source: top-level entries go, counted at the top only",
         {"dst/a.txt", "dst/.hidden", "dst/b/c.txt", "dst/b/d/e.txt", "dst/b/kiroku.txt", "dst/b/$RECYCLE.BIN/x",
          "dst/f/"},
         {"dst/a.txt", "dst/.hidden", "dst/b", "dst/f"},
         2,
         2},
        {"excluded names at the root stay in any letter case, their contents unexamined",
         {"dst/$RECYCLE.BIN/old.txt", "dst/System Volume Information/x", "dst/KIROKU.TXT", "dst/Velmora_Config.txt",
          "dst/velmora_pos.json", "dst/other.txt"},
         {"dst/other.txt"},
         1,
         0},
        {"excluded names deep in the walk stay",
         {"src/keep/deeper/", "dst/keep/kiroku.txt", "dst/keep/velmora_config.txt", "dst/keep/$Recycle.Bin/",
          "dst/keep/junk.txt", "dst/keep/deeper/VELMORA_POS.JSON", "dst/keep/deeper/junk/x"},
         {"dst/keep/junk.txt", "dst/keep/deeper/junk"},
         1,
         1},
        {"names both sides have stay, and the walk goes down into folders",
         {"src/same.txt", "dst/same.txt", "src/a/b/c.txt", "dst/a/b/c.txt", "dst/a/b/extra.txt", "dst/a/extra/x"},
         {"dst/a/b/extra.txt", "dst/a/extra"},
         1,
         1},
        {"a target folder against a source file is emptied, not removed",
         {"src/k", "dst/k/a.txt", "dst/k/sub/z", "dst/k/Kiroku.txt"},
         {"dst/k/a.txt", "dst/k/sub"},
         1,
         1},
        {"a target file against a source folder stays",
         {"src/k/inner.txt", "dst/k"},
         {},
         0,
         0},
        {"a broken link or a link loop in the source counts as absent",
         {"src/gone -> nowhere", "dst/gone", "src/gonedir -> nowhere/dir", "dst/gonedir/x", "src/loop -> loop",
          "dst/loop"},
         {"dst/gone", "dst/gonedir", "dst/loop"},
         2,
         1},
        {"a source link to an entry that exists counts as present",
         {"src/real.txt", "src/l -> real.txt", "dst/l", "src/realdir/a", "src/ld -> realdir", "dst/ld/a",
          "dst/ld/extra"},
         {"dst/ld/extra"},
         1,
         0},
        {"a link in the target goes itself; one to a folder is refused",
         {"out/file.txt", "out/dir/inner.txt", "dst/to_file -> ../out/file.txt", "dst/broken -> ../out/missing",
          "dst/to_dir -> ../out/dir"},
         {"dst/to_file", "dst/broken"},
         2,
         0,
         {"削除失敗: {root}/dst/to_dir (" + message_of(mirror_errc::link_to_folder) + ")"}},
        {"a folder that goes takes the links in it, not what they lead to",
         {"out/dir/inner.txt", "out/file.txt", "dst/gone/ln -> ../../out/dir",
          "dst/gone/deep/lnf -> ../../../out/file.txt", "dst/gone/deep/pipe|", "dst/gone/.hidden/x"},
         {"dst/gone"},
         0,
         1},
        {"a link to a folder whose name the source has is walked",
         {"out/dir/a", "out/dir/extra", "out/dir/extradir/x", "dst/ld -> ../out/dir", "src/ld/a"},
         {"out/dir/extra", "out/dir/extradir"},
         1,
         1},
        {"a pipe the source lacks goes as a file",
         {"dst/pipe|"},
         {"dst/pipe"},
         1,
         0},
    });
}

TEST(DeletionPass, NeverRemovesOrWalksIntoTheSourceTree) {
    // The reason used when a link leads into the source tree.
    const std::string inside = message_of(mirror_errc::inside_source_tree);
    // A target link that resolves into the source is never walked: where the source has the name,
    // the line gives inside_source_tree. Where the source lacks it, a link to a folder is refused
    // like any folder link, and a link to a file goes by itself while src/inner/a stays.
    check_tree_cases({
        {"a target link into the source, whose name the source has, is not walked",
         {"src/inner/a", "src/inner/b", "src/ln/", "dst/ln -> ../src/inner", "src/root_ln/",
          "dst/root_ln -> ../src"},
         {},
         0,
         0,
         {"削除見送り: {root}/dst/ln (" + inside + ")", "削除見送り: {root}/dst/root_ln (" + inside + ")"}},
        {"a target link into the source, whose name the source lacks, is refused or goes itself",
         {"src/inner/a", "dst/to_dir -> ../src/inner", "dst/to_file -> ../src/inner/a"},
         {"dst/to_file"},
         1,
         0,
         {"削除失敗: {root}/dst/to_dir (" + message_of(mirror_errc::link_to_folder) + ")"}},
    });
}

// A link that cannot be resolved might lead anywhere, the source included.
TEST(DeletionPass, DoesNotWalkATargetLinkThatCannotBeResolved) {
    TempFolder root;
    build_tree(root.path(), {"src/inner/a", "src/ln/", "dst/ln -> ../src/inner"});
    const std::set<std::string> before = paths_under(root.path());
    FaultyFileSystem faulty;
    // With folders_above failing for dst/ln, the pass cannot tell where the link leads, so it
    // withholds; only the start of the line is checked, since the reason that follows is not fixed
    // here.
    faulty.fail(Op::folders_above, root / "dst/ln", os_error(std::errc::io_error));

    const auto outcome = run_cleanup(faulty, root / "src", root / "dst");

    EXPECT_EQ(paths_under(root.path()), before);
    ASSERT_EQ(outcome.lines.size(), 1u);
    EXPECT_TRUE(outcome.lines[0].starts_with("削除見送り: " + root / "dst/ln" + " (")) << outcome.lines[0];
}

// Source and target nested one in the other: `source` and `target` are
// paths below a temporary root, as is every entry of `tree`.
struct NestedCase {
    const char* what;
    // Both paths are relative to the temporary root, and the case passes them to the pass as
    // given.
    const char* source;
    const char* target;
    std::vector<std::string> tree;
    std::vector<std::string> removed;
    std::uint64_t deleted_files;
    std::uint64_t deleted_dirs;
    std::vector<std::string> lines;  // "{root}" stands for the temporary root
};

TEST(DeletionPass, KeepsTheSourceWhereSourceAndTargetNest) {
    const std::string inside = message_of(mirror_errc::inside_source_tree);
    const std::string holds = message_of(mirror_errc::holds_source_tree);
    // A target that holds the source gives one holds_source_tree line on the target, or on the
    // target link that leads to the source's parent, and even extra.txt stays. Source and target
    // as one folder gives no line at all. A target inside the source gives one inside_source_tree
    // line.
    const NestedCase cases[] = {
        {"the source just below the target",
         "t/src",
         "t",
         {"t/src/a.txt", "t/src/sub/b.txt", "t/extra.txt"},
         {},
         0,
         0,
         {"削除見送り: {root}/t (" + holds + ")"}},
        {"the source deeper down",
         "t/deep/er/src",
         "t",
         {"t/deep/er/src/a.txt", "t/deep/junk.txt", "t/extra/x"},
         {},
         0,
         0,
         {"削除見送り: {root}/t (" + holds + ")"}},
        {"the source holding a folder of its own name",
         "t/src",
         "t",
         {"t/src/a.txt", "t/src/src/b.txt"},
         {},
         0,
         0,
         {"削除見送り: {root}/t (" + holds + ")"}},
        {"the source reached through a target link to its parent",
         "out/src",
         "dst",
         {"out/src/a.txt", "out/src/up/", "out/junk.txt", "dst/up -> ../out"},
         {},
         0,
         0,
         {"削除見送り: {root}/dst/up (" + holds + ")"}},
        {"source and target the same folder: already a mirror, nothing said",
         "same",
         "same",
         {"same/a.txt"},
         {},
         0,
         0,
         {}},
        {"the target inside the source: nothing in it goes",
         "src",
         "src/backup",
         {"src/a.txt", "src/backup/a.txt", "src/backup/stale.txt", "src/backup/old/x"},
         {},
         0,
         0,
         {"削除見送り: {root}/src/backup (" + inside + ")"}},
    };
    for (const FileSystemUnderTest& under_test : file_systems()) {
        for (const NestedCase& c : cases) {
            // The file system and the case are named together, so a failure shows both.
            SCOPED_TRACE(std::string(under_test.name) + ": " + c.what);
            TempFolder root;
            build_tree(root.path(), c.tree);
            const std::set<std::string> before = paths_under(root.path());

            const auto outcome = run_cleanup(under_test.fs, root / c.source, root / c.target);

            EXPECT_EQ(paths_under(root.path()), without(before, c.removed));
            EXPECT_EQ(outcome.stats.deleted_files, c.deleted_files);
            EXPECT_EQ(outcome.stats.deleted_dirs, c.deleted_dirs);
            std::vector<std::string> lines;
            for (const std::string& line : c.lines) lines.push_back(expand(line, root.path()));
            EXPECT_EQ(sorted(outcome.lines), sorted(lines));
        }
    }
}

TEST(DeletionPass, DoesNothingWithoutATargetFolder) {
    // A target that does not exist and one that is a plain file: neither is touched, nothing is
    // counted and no line is written.
    for (const char* target : {"missing", "file.txt"}) {
        SCOPED_TRACE(target);
        TempFolder root;
        build_tree(root.path(), {"src/", "file.txt"});

        const auto outcome = run_cleanup(real_file_system(), root / "src", root / target);

        EXPECT_TRUE(fs::exists(root / "file.txt"));
        EXPECT_EQ(outcome.stats, Stats{});
        EXPECT_TRUE(outcome.lines.empty());
    }
}

// Whether the temporary folder's file system tells names apart by case
// decides whether Report.TXT is report.txt's counterpart.
TEST(DeletionPass, MatchesNamesAsTheFileSystemDoes) {
    TempFolder root;
    // probe is made in lower case so the check below can ask for it in upper case.
    build_tree(root.path(), {"src/report.txt", "dst/Report.TXT", "probe"});
    // PROBE is found only if the file system ignores letter case.
    const bool ignores_case = fs::exists(root / "PROBE");

    const auto outcome = run_cleanup(real_file_system(), root / "src", root / "dst");

    EXPECT_EQ(fs::exists(root / "dst/Report.TXT"), ignores_case);
    // Ignoring case, Report.TXT matches report.txt and stays; otherwise it is one removed file.
    EXPECT_EQ(outcome.stats.deleted_files, ignores_case ? 0u : 1u);
}

// A removal that fails: the exact line, the entry stays, no count for it,
// and the walk goes on with its siblings.
TEST(DeletionPass, ReportsAFailedRemovalAndGoesOn) {
    struct Case {
        Op op;
        const char* name;
        std::errc error;
    };
    // Each case makes exactly one removal fail, on a file, on a broken link or on a folder, with
    // one error.
    const Case cases[] = {
        {Op::remove_entry, "file.txt", std::errc::permission_denied},
        {Op::remove_entry, "file.txt", std::errc::device_or_resource_busy},
        {Op::remove_entry, "broken", std::errc::operation_not_permitted},
        {Op::remove_folder_tree, "dir", std::errc::permission_denied},
        {Op::remove_folder_tree, "dir", std::errc::device_or_resource_busy},
        {Op::remove_folder_tree, "dir", std::errc::directory_not_empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + message_of(c.error));
        TempFolder root;
        build_tree(root.path(), {"src/", "dst/file.txt", "dst/broken -> missing", "dst/dir/inner.txt",
                                 "dst/other.txt", "dst/otherdir/x"});
        FaultyFileSystem faulty;
        // Only this entry's removal fails; every other entry goes through the real file system.
        faulty.fail(c.op, root / "dst" + "/" + c.name, os_error(c.error));

        const auto outcome = run_cleanup(faulty, root / "src", root / "dst");

        // dst holds three files or links (file.txt, broken, other.txt) and two folders (dir,
        // otherdir): a failed folder leaves 3 files and 1 folder counted, a failed file leaves 2
        // and 2.
        const bool folder = c.op == Op::remove_folder_tree;
        const std::set<std::string> kept =
            folder ? std::set<std::string>{"dir", "dir/inner.txt"} : std::set<std::string>{c.name};
        EXPECT_EQ(paths_under(root / "dst"), kept);
        EXPECT_EQ(outcome.stats.deleted_files, folder ? 3u : 2u);
        EXPECT_EQ(outcome.stats.deleted_dirs, folder ? 1u : 2u);
        // Exactly one line: the failure label, the entry's path, and the system message in
        // parentheses.
        EXPECT_EQ(outcome.lines, std::vector<std::string>{"削除失敗: " + root / "dst" + "/" + c.name + " (" +
                                                          message_of(c.error) + ")"});
    }
}

TEST(DeletionPass, PassesOverAnUnlistableTargetFolderSilently) {
    // A listing of the target root or of a subfolder that is denied.
    for (const char* unlistable : {"dst", "dst/keep"}) {
        SCOPED_TRACE(unlistable);
        TempFolder root;
        build_tree(root.path(), {"src/keep/", "dst/keep/stale.txt"});
        FaultyFileSystem faulty;
        faulty.fail(Op::list_folder, root / unlistable, os_error(std::errc::permission_denied));

        const auto outcome = run_cleanup(faulty, root / "src", root / "dst");

        // Nothing below an unlisted folder goes, and no line or count says anything about it.
        EXPECT_TRUE(fs::exists(root / "dst/keep/stale.txt"));
        EXPECT_EQ(outcome.stats, Stats{});
        EXPECT_TRUE(outcome.lines.empty());
    }
}

// Where the source cannot say whether it has a name, nothing of that name
// goes, one line says so, and the names it can answer for are handled.
TEST(DeletionPass, WithholdsRemovalWhereTheSourceCannotBeExamined) {
    struct Case {
        const char* what;
        const char* name;  // the target entry whose source side fails
        std::errc error;
    };
    // The failing source entry is a file, a folder or a link to an existing file; only its status
    // call fails.
    const Case cases[] = {
        {"a file, access denied", "x.txt", std::errc::permission_denied},
        {"a file, I/O error", "x.txt", std::errc::io_error},
        {"a file, name too long", "x.txt", std::errc::filename_too_long},
        {"a folder, device gone", "d", std::errc::no_such_device},
        {"a folder, I/O error", "d", std::errc::io_error},
        {"a source link to an existing file, I/O error", "linked.txt", std::errc::io_error},
        {"a source link to an existing file, access denied", "linked.txt", std::errc::permission_denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        TempFolder root;
        build_tree(root.path(), {"src/real.txt", "src/linked.txt -> real.txt", "dst/x.txt", "dst/d/inner.txt",
                                 "dst/linked.txt", "dst/free.txt"});
        FaultyFileSystem faulty;
        // Only the source-side status call for this one name fails; the rest of the source answers
        // normally.
        faulty.fail(Op::status, root / "src" + "/" + c.name, os_error(c.error));

        const auto outcome = run_cleanup(faulty, root / "src", root / "dst");

        // linked.txt always stays, because the source has it through its link; free.txt and
        // whichever of x.txt and d is not failing are removed.
        std::set<std::string> kept = {"linked.txt", c.name};
        if (std::string(c.name) == "d") kept.insert("d/inner.txt");
        EXPECT_EQ(paths_under(root / "dst"), kept);
        // One line for the failing name, whose parenthesised reason ends with the system message.
        EXPECT_EQ(outcome.lines, std::vector<std::string>{"削除見送り: " + root / "dst" + "/" + c.name +
                                                          " (コピー元を確認できません: " + message_of(c.error) + ")"});
    }
}

// The single line expected when the source root cannot be used: it names the target and the source
// and ends with the error's message.
std::string refusal_at_root(const std::string& src, const std::string& dst, const std::error_code& error) {
    return "削除見送り: " + dst + " (コピー元 " + src + " を確認できないため、何も削除しません: " + error.message() +
           ")";
}

// A source root that cannot vouch for anything: nothing is removed at all.
TEST(DeletionPass, RemovesNothingWhenTheSourceRootIsUnavailableAtTheStart) {
    struct Case {
        const char* what;
        std::error_code reason;
        // Changes the tree or arms a fault before the run; the identity parameter is there for a
        // case that needs it, and none of these cases changes it.
        void (*prepare)(const TempFolder& root, FaultyFileSystem& faulty, std::optional<FileId>& at_start);
    };
    const Case cases[] = {
        {"unreachable", std::make_error_code(std::errc::io_error),
         [](const TempFolder& root, FaultyFileSystem& faulty, std::optional<FileId>&) {
             faulty.fail(Op::enter_folder, root / "src", os_error(std::errc::io_error));
         }},
        {"gone", std::make_error_code(std::errc::no_such_file_or_directory),
         [](const TempFolder& root, FaultyFileSystem&, std::optional<FileId>&) { fs::remove_all(root / "src"); }},
        {"a file", std::make_error_code(std::errc::not_a_directory),
         [](const TempFolder& root, FaultyFileSystem&, std::optional<FileId>&) {
             fs::remove_all(root / "src");
             test::write_file(root / "src", "not a folder");
         }},
        {"swapped since the start of the run", make_error_code(mirror_errc::root_changed),
         [](const TempFolder& root, FaultyFileSystem&, std::optional<FileId>&) {
             fs::rename(root / "src", root / "src.old");
             fs::create_directories(root / "src");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        build_tree(root.path(), {"src/", "dst/stale.txt", "dst/stale/x"});
        FaultyFileSystem faulty;
        // The source root's identity is taken before the change, so a swap shows up as
        // root_changed.
        std::optional<FileId> at_start = source_root_identity(real_file_system(), root / "src");
        c.prepare(root, faulty, at_start);
        const std::set<std::string> before = paths_under(root / "dst");

        // The identity from the start goes to the pass, so the pass checks the root against it.
        const auto outcome = run_cleanup(faulty, root / "src", root / "dst", at_start);

        EXPECT_EQ(paths_under(root / "dst"), before);
        EXPECT_EQ(outcome.stats, Stats{});
        // Whatever the cause, exactly one line, carrying that case's reason.
        EXPECT_EQ(outcome.lines, std::vector<std::string>{refusal_at_root(root / "src", root / "dst", c.reason)});
    }
}

// The source vanishing or swapped while the pass runs: from then on no
// absence is believed, so nothing the source had is removed.
TEST(DeletionPass, RemovesNothingOnceTheSourceIsGoneMidPass) {
    struct Case {
        const char* what;
        const char* before_listing;  // the target folder whose listing triggers it
        void (*vanish)(const TempFolder& root);
        // When set, the whole source root is lost and exactly one line is expected; otherwise
        // several lines may appear.
        bool root_lost;  // then one line stands for the rest of the pass
    };
    const Case cases[] = {
        {"removed before the target is listed", "dst",
         [](const TempFolder& root) { fs::remove_all(root / "src"); }, true},
        {"removed while the walk is inside a folder", "dst/sub",
         [](const TempFolder& root) { fs::remove_all(root / "src"); }, true},
        {"renamed away, an empty folder in its place", "dst",
         [](const TempFolder& root) {
             fs::rename(root / "src", root / "src.old");
             fs::create_directories(root / "src");
         }, true},
        {"renamed away inside a folder, the folder recreated empty", "dst/sub",
         [](const TempFolder& root) {
             fs::rename(root / "src", root / "src.old");
             fs::create_directories(root / "src/sub");
         }, true},
        {"the source counterpart of the folder being walked removed", "dst/sub",
         [](const TempFolder& root) { fs::remove_all(root / "src/sub"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        build_tree(root.path(), {"src/a.txt", "src/sub/b.txt", "src/sub/c/", "dst/a.txt", "dst/sub/b.txt",
                                 "dst/sub/c/d.txt"});
        // dst/sub/c/d.txt has no source counterpart, so a normal pass would remove it; here it has
        // to stay.
        const std::set<std::string> before = paths_under(root / "dst");
        const std::optional<FileId> at_start = source_root_identity(real_file_system(), root / "src");
        FaultyFileSystem faulty;
        // The hook runs the change just before the named target folder is listed, so the source
        // changes while the pass is running.
        faulty.before(Op::list_folder, root / c.before_listing, [&root, &c] { c.vanish(root); });

        const auto outcome = run_cleanup(faulty, root / "src", root / "dst", at_start);

        EXPECT_EQ(paths_under(root / "dst"), before);
        EXPECT_EQ(outcome.stats, Stats{});
        ASSERT_FALSE(outcome.lines.empty());
        // Every line is a withholding; none is a failed removal.
        for (const std::string& line : outcome.lines) EXPECT_TRUE(line.starts_with("削除見送り: ")) << line;
        if (c.root_lost) {
            EXPECT_EQ(outcome.lines.size(), 1u);
        }
    }
}

// A target link back to a folder the walk is already in would make the pass
// remove, through the link, what the source still has.
TEST(DeletionPass, DoesNotWalkRoundALinkBackIntoTheTarget) {
    TempFolder root;
    // dst/loop leads to dst itself and dst/sub/up to dst; the source has both names as folders, so
    // following them would walk into a folder the walk is already in.
    build_tree(root.path(), {"src/a.txt", "src/loop/", "src/sub/up/", "dst/a.txt", "dst/loop -> .",
                             "dst/sub/up -> .."});
    const std::set<std::string> before = paths_under(root / "dst");

    const auto outcome = run_cleanup(real_file_system(), root / "src", root / "dst");

    EXPECT_EQ(paths_under(root / "dst"), before);
    EXPECT_EQ(outcome.stats, Stats{});
    const std::string loop = make_error_code(mirror_errc::folder_loop).message();
    // One folder_loop line for each link, and neither the links nor anything else in dst goes.
    EXPECT_EQ(sorted(outcome.lines), sorted({
                                         "削除見送り: " + (root / "dst/loop") + " (" + loop + ")",
                                         "削除見送り: " + (root / "dst/sub/up") + " (" + loop + ")",
                                     }));
}

// A folder nesting the walk cannot follow ends the pass by an exception
// rather than by exhausting the stack; one it can follow is walked to the end.
// One tree serves both: from one level down it is exactly as deep as allowed.
TEST(DeletionPass, EndsWithAnExceptionOnlyBeyondTheNestingLimit) {
    TempFolder root;
    build_tree(root.path(), {"src/", "dst/"});
    // Level by level: create_directories gives up on so many missing parents.
    std::string nested;
    // MAX_NESTING + 1 levels on both sides, one beyond the limit.
    for (int level = 0; level <= MAX_NESTING; ++level) {
        nested += "d/";
        fs::create_directory(root / ("src/" + nested));
        fs::create_directory(root / ("dst/" + nested));
    }
    // stale.txt sits at the bottom, where only a walk through every level reaches it.
    const std::string stale = root / ("dst/" + nested + "stale.txt");
    test::write_file(stale, "x");

    Stats stats;
    // The pass throws before it reaches stale.txt, so nothing is removed and no count is added.
    EXPECT_THROW(cleanup_target(root / "src", root / "dst", stats), NestingTooDeep);
    EXPECT_TRUE(fs::exists(stale));

    // One level down, the tree is exactly MAX_NESTING deep; stale.txt goes, and the shared Stats,
    // still zero after the throw, counts just that file.
    cleanup_target(root / "src/d", root / "dst/d", stats);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(stats.deleted_files, 1u);
}

}  // namespace
}  // namespace velmora::mirror
