// Whole runs on real trees where the target leads back into the source
// (a link, another mount of a source folder), where a folder stands in a
// file's place, and where a folder is swapped for a link while it is being
// removed: the source is never written into or removed from, and nothing
// outside the target is removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cleanup_run.h"
#include "mirror/mirror_errors.h"
#include "mirror/run_mirror.h"
#include "support/faulty_file_system.h"
#include "support/posix_files.h"
#include "support/mirror_run.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

namespace fs = std::filesystem;
using test::BindMount;
using test::build_tree;
using test::FaultyFileSystem;
using test::Op;
using test::paths_under;
using test::read_file;
using test::TempFolder;

std::string message_of(mirror_errc e) { return make_error_code(e).message(); }

test::RunOutcome mirror_run(const TempFolder& root) { return test::mirror_run(root / "src", root / "dst"); }

// The source's files, by content: what a run must leave exactly as it was.
std::map<std::string, std::string> source_of(const TempFolder& root) { return test::snapshot(root / "src"); }

TEST(SourceGuard, TheCopyPassNeverWritesThroughATargetLinkIntoTheSource) {
    TempFolder root;
    build_tree(root.path(), {"src/a/x.txt", "src/b/x.txt", "src/b/only-b.txt", "dst/a -> ../src/b"});
    test::write_file(root / "src/a/x.txt", "a's x, longer than b's");
    const auto source_before = source_of(root);

    const test::RunOutcome run = mirror_run(root);

    EXPECT_EQ(source_of(root), source_before);
    EXPECT_EQ(run.skipped, std::vector<std::string>{"[その他エラー] " + root / "dst/a" + " (" +
                                        message_of(mirror_errc::inside_source_tree) + ")"});
    EXPECT_EQ(read_file(root / "dst/b/x.txt"), "src/b/x.txt");
    EXPECT_EQ(run.lines, std::vector<std::string>{"削除見送り: " + root / "dst/a" + " (" +
                                                  message_of(mirror_errc::inside_source_tree) + ")"});
}

// The folder cannot take the file: the first run records it and the
// deletion pass empties and removes the folder; the second run copies the
// file. A folder that keeps an excluded name stays, and the record repeats.
TEST(SourceGuard, AFileWhoseTargetIsAFolderArrivesInTheSecondRun) {
    struct Case {
        const char* what;
        std::vector<std::string> target;
        bool folder_goes;
    };
    const Case cases[] = {
        {"a folder holding files and folders", {"dst/report/old.txt", "dst/report/sub/deeper.txt"}, true},
        {"an empty folder", {"dst/report/"}, true},
        {"a folder holding an excluded name", {"dst/report/kiroku.txt", "dst/report/old.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        build_tree(root.path(), {"src/report", "src/other.txt"});
        build_tree(root.path(), c.target);
        const std::string record =
            "[その他エラー] " + root / "src/report" + " (" + message_of(mirror_errc::folder_in_the_way) + ")";

        const test::RunOutcome first = mirror_run(root);
        EXPECT_EQ(first.skipped, std::vector<std::string>{record});
        EXPECT_EQ(first.stats.copied_files, 1u);  // other.txt only
        EXPECT_EQ(fs::exists(root / "dst/report"), !c.folder_goes);
        EXPECT_TRUE(first.lines.empty());

        const test::RunOutcome second = mirror_run(root);
        if (c.folder_goes) {
            EXPECT_TRUE(second.skipped.empty());
            EXPECT_EQ(second.stats, (Stats{1, 0, 0, 0}));
            EXPECT_EQ(read_file(root / "dst/report"), "src/report");
        } else {
            EXPECT_EQ(second.skipped, std::vector<std::string>{record});
            EXPECT_EQ(paths_under(root / "dst/report"), std::set<std::string>{"kiroku.txt"});
        }
    }
}

// A folder on the way to a folder being removed is swapped for a link to a
// victim folder outside both trees, just before the removal; or a folder
// inside it is. The victim keeps everything.
TEST(SourceGuard, AFolderSwappedForALinkDuringRemovalIsNeverFollowed) {
    struct Case {
        const char* what;
        const char* swapped;  // the target folder that becomes a link to the victim
    };
    const Case cases[] = {
        {"the folder that holds the one removed", "dst/keep"},
        {"a folder inside the one removed", "dst/keep/gone/sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        build_tree(root.path(), {"src/keep/", "dst/keep/gone/sub/a/x", "dst/keep/gone/sub/b/y"});
        for (const char* name : {"one", "two", "three", "four", "five", "six"})
            build_tree(root.path(), {std::string("victim/gone/") + name + "/file", std::string("victim/") + name + "/file"});
        const std::set<std::string> victim_before = paths_under(root / "victim");
        const std::string swapped = root / c.swapped;
        const std::string target = std::string(c.swapped) == "dst/keep" ? root / "victim" : root / "victim/gone";
        FaultyFileSystem faulty;
        faulty.before(Op::remove_folder_tree, root / "dst/keep/gone", [&] {
            fs::rename(swapped, swapped + ".moved");
            fs::create_symlink(target, swapped);
        });

        const auto outcome = test::run_cleanup(faulty, root / "src", root / "dst");

        EXPECT_EQ(paths_under(root / "victim"), victim_before);
        for (const std::string& line : outcome.lines) EXPECT_TRUE(line.starts_with("削除失敗: ")) << line;
    }
}

TEST(SourceGuard, ARemovalIsRefusedWhereThePathNoLongerLeadsIntoTheFolderTheWalkWasIn) {
    TempFolder root;
    build_tree(root.path(), {"dst/gone/x", "dst/file", "other/"});
    EntryStatus other;
    ASSERT_FALSE(real_file_system().status(root / "other", other));
    const std::error_code replaced = make_error_code(mirror_errc::folder_replaced);
    {
        const EnteredFolder held(real_file_system(), root / "dst", Links::follow);
        ASSERT_FALSE(held.error());
        EXPECT_EQ(real_file_system().remove_folder_tree(root / "dst/gone", other.id), replaced);
        EXPECT_EQ(real_file_system().remove_entry(root / "dst/file", other.id), replaced);
    }
    EXPECT_EQ(paths_under(root / "dst"), (std::set<std::string>{"file", "gone", "gone/x"}));
    // Nothing is changed in a folder the walk does not hold.
    const std::error_code not_open = make_error_code(mirror_errc::folder_not_open);
    EXPECT_EQ(real_file_system().remove_entry(root / "dst/file", other.id), not_open);
    EXPECT_EQ(real_file_system().remove_folder_tree(root / "dst/gone", other.id), not_open);
    EXPECT_EQ(paths_under(root / "dst"), (std::set<std::string>{"file", "gone", "gone/x"}));
}

TEST(SourceGuard, AnotherMountOfASourceFolderInsideTheTargetIsNeverWrittenOrEmptied) {
    struct Case {
        const char* what;
        std::vector<std::string> tree;
        const char* mount_point;
        std::string skip_record;  // "{root}" for the temporary root
        std::string line;
    };
    const std::string inside = message_of(mirror_errc::inside_source_tree);
    const std::string busy = std::make_error_code(std::errc::device_or_resource_busy).message();
    const Case cases[] = {
        {"whose name the source has as a folder",
         {"src/data/a.txt", "src/data/b.txt", "src/m/a.txt", "src/m/new.txt", "dst/m/"},
         "dst/m",
         "[その他エラー] {root}/dst/m (" + inside + ")",
         "削除見送り: {root}/dst/m (" + inside + ")"},
        {"whose name the source lacks",
         {"src/data/a.txt", "src/data/b.txt", "dst/m/"},
         "dst/m",
         "",
         "削除見送り: {root}/dst/m (" + inside + ")"},
        {"inside a folder that goes as a whole",
         {"src/data/a.txt", "src/data/b.txt", "dst/gone/m/"},
         "dst/gone/m",
         "",
         "削除失敗: {root}/dst/gone (" + busy + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        build_tree(root.path(), c.tree);
        const BindMount mount(root / "src/data", root / c.mount_point);
        if (!mount.mounted()) GTEST_SKIP() << "cannot bind-mount a folder here: " << mount.error();
        const auto source_before = source_of(root);

        const test::RunOutcome run = mirror_run(root);

        EXPECT_EQ(source_of(root), source_before);
        std::vector<std::string> records;
        if (!c.skip_record.empty()) records.push_back(test::expand(c.skip_record, root.path()));
        EXPECT_EQ(run.skipped, records);
        EXPECT_EQ(run.lines, std::vector<std::string>{test::expand(c.line, root.path())});
    }
}

}  // namespace
}  // namespace velmora::mirror
