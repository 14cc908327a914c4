// Swaps made at the last moment, where a run would look a name up again:
// the target root as the deletion pass begins, and a source file just
// before its copy opens it. What was checked is what the run acts on, or
// it does not act at all.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mirror/mirror_errors.h"
#include "mirror/run_mirror.h"
#include "support/confinement.h"
#include "support/forwarding_file_system.h"
#include "support/mirror_run.h"
#include "support/posix_files.h"
#include "support/recording_sink.h"
#include "support/seam_guard.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

namespace fs = std::filesystem;
using test::build_tree;
using test::mentions;
using test::OpenWatch;
using test::snapshot;
using test::TempFolder;

// A sink that lets a test act as the deletion pass begins.
class SwapAtDeletion : public test::RecordingSink {
public:
    explicit SwapAtDeletion(std::function<void()> swap) : swap_(std::move(swap)) {}
    void deletion_begins() override {
        RecordingSink::deletion_begins();
        swap_();
    }

private:
    std::function<void()> swap_;
};

// Exchanges two names in one step, as a racer would.
void exchange(const std::string& a, const std::string& b) {
    ASSERT_EQ(std::rename(a.c_str(), (a + ".swap").c_str()), 0);
    ASSERT_EQ(std::rename(b.c_str(), a.c_str()), 0);
    ASSERT_EQ(std::rename((a + ".swap").c_str(), b.c_str()), 0);
}

// The target root's path leads elsewhere once the copy pass is done: the
// deletion pass must not look it up again and empty what it leads to.
TEST(LateSwaps, TheDeletionPassRemovesNothingWhereTheTargetRootsPathLeadsElsewhere) {
    struct Case {
        const char* what;
        const char* dst;      // relative to the temporary root
        const char* victim;        // a folder of files the source lacks, never to change
        const char* victim_after;  // where it stands after the swap
        void (*swap)(const TempFolder& root);
    };
    const Case cases[] = {
        {"the target root swapped for a link to another folder", "dst", "other", "other",
         [](const TempFolder& root) {
             fs::rename(root / "dst", root / "dst.old");
             fs::create_directory_symlink(root / "other", root / "dst");
         }},
        {"the target's parent exchanged with a sibling holding a folder of the same name", "p/dst", "sib/dst", "p/dst",
         [](const TempFolder& root) { exchange(root / "p", root / "sib"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        build_tree(root.path(), {"src/a.txt", std::string(c.dst) + "/stale.txt", "other/o1.txt", "other/o2.txt",
                                 "sib/dst/s1.txt", "sib/dst/s2.txt", "p/"});
        const auto victim = snapshot(root / c.victim);
        SwapAtDeletion sink([&] { c.swap(root); });

        const RunReport report = run_mirror(real_file_system(), root / "src", root / c.dst, sink);

        EXPECT_EQ(sink.deletions_begun, 1);
        EXPECT_EQ(snapshot(root / c.victim_after), victim) << "the deletion pass emptied a folder it never copied into";
        EXPECT_EQ(report.stats.deleted_files, 0u);
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_TRUE(sink.lines.front().starts_with("削除見送り: " + root / c.dst)) << sink.lines.front();
    }
}

// A file listed as a file and a pipe by the time the copy opens it: opening
// the pipe would release a writer waiting on it, which then dies of
// SIGPIPE. The copy must fail without opening it.
TEST(LateSwaps, APipeSwappedInForAFileJustBeforeItsCopyIsNeverOpened) {
    TempFolder root;
    build_tree(root.path(), {"src/a.txt", "src/b.txt", "dst/"});
    const std::string swapped = root / "src/a.txt";
    const test::SeamGuard seams;
    std::optional<OpenWatch> watch;
    copy_seams().before_open = [&](const std::string& from) {
        if (from != swapped || watch) return;
        fs::remove(swapped);
        ASSERT_EQ(::mkfifo(swapped.c_str(), 0600), 0);
        watch.emplace(swapped);
    };

    const test::RunOutcome run = test::mirror_run(root / "src", root / "dst");

    ASSERT_TRUE(watch && watch->watching()) << "the copy never reached the pipe";
    EXPECT_FALSE(watch->opened()) << "the pipe was opened";
    EXPECT_TRUE(mentions(run.skipped, swapped)) << test::listed(run);
    EXPECT_EQ(test::read_file(root / "dst/b.txt"), "src/b.txt");
}

// The target root is missing, and the folder that should hold it has just
// become a link into the source: the run must not make its folder there.
TEST(LateSwaps, AMissingTargetRootIsNeverMadeInsideTheSource) {
    TempFolder root;
    build_tree(root.path(), {"src/a.txt", "src/sub/b.txt", "p -> src/sub"});
    const auto source = snapshot(root / "src");

    const test::RunOutcome run = test::mirror_run(root / "src", root / "p/tgt");

    EXPECT_EQ(snapshot(root / "src"), source) << test::listed(run);
    EXPECT_EQ(run.skipped, std::vector<std::string>{"[フォルダ作成失敗] " + root / "p/tgt" + " (" +
                                                    make_error_code(mirror_errc::inside_source_tree).message() + ")"});
}

// Moves a target folder out of the target at the tenth change made in it,
// as a user tidying the drive during a run might.
class MovesOutAtTheTenthChange : public test::ForwardingFileSystem {
public:
    MovesOutAtTheTenthChange(std::string folder, std::string outside)
        : ForwardingFileSystem(real_file_system()), folder_(std::move(folder)), outside_(std::move(outside)) {}
    std::error_code copy_file(const std::string& from, const std::string& to, LeftTemp& left) override {
        count(to);
        return inner().copy_file(from, to, left);
    }
    std::error_code remove_entry(const std::string& path, const FileId& parent) override {
        count(path);
        return inner().remove_entry(path, parent);
    }

private:
    void count(const std::string& path) {
        if (path.starts_with(folder_ + "/") && ++changes_ == 10) fs::rename(folder_, outside_);
    }

    std::string folder_, outside_;
    int changes_ = 0;
};

// A target folder moved out of the target while the walk holds it takes at
// most 64 changes in its new place, and the run says it stopped there.
TEST(LateSwaps, AFolderMovedOutOfTheTargetTakesAtMostABoundOfChanges) {
    struct Case {
        const char* what;
        bool stale;         // the target folder's files are stale ones to remove, not copies to make
        const char* below;  // where in the moved folder the files lie
    };
    for (const Case c : {Case{"copies", false, ""}, Case{"removals", true, ""},
                         Case{"copies in folders below", false, "deep/"}}) {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        const std::string files = std::string("sub/") + c.below;
        std::vector<std::string> tree = {"src/" + files, "outside/"};
        for (int i = 0; i < 300; ++i) tree.push_back((c.stale ? "dst/" : "src/") + files + "f" + std::to_string(i));
        build_tree(tmp.path(), tree);
        MovesOutAtTheTenthChange fs(tmp / "dst/sub", tmp / "outside/sub");
        if (!c.stale) fs::create_directories(tmp / ("dst/" + files));

        const test::RunOutcome run = test::mirror_run(tmp / "src", tmp / "dst", fs);

        const std::size_t left = test::names_in(tmp / ("outside/" + files)).size();
        const std::size_t changed_after_move = c.stale ? 300 - 9 - left : left - 9;
        EXPECT_LE(changed_after_move, 64u) << test::listed(run);
        const std::string why = "(" + make_error_code(mirror_errc::left_target).message() + ")";
        EXPECT_TRUE(mentions(c.stale ? run.lines : run.skipped, tmp / "dst/sub " + why)) << test::listed(run);
    }
}

}  // namespace
}  // namespace velmora::mirror
