/*
 * Runs the copy pass on real temporary trees, and on fault-injecting or forwarding file systems
 * where a failure has to be forced. The CopyPass fixture keeps one SkippedFiles list and one Stats
 * for the whole test, so repeated runs add to the same counts and records, and after each run it
 * turns every record so far into its log text. Each test checks the target tree, the counters and
 * the exact record texts, covering the change test, excluded names, links, loops, the nesting
 * limit and special files. One test runs both the copy and the deletion pass on a thread with a
 * reduced stack.
 */
#include "mirror/copy_pass.h"

#include <pthread.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "mirror/deletion_pass.h"
#include "mirror/mirror_errors.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/mirror_run.h"
#include "support/posix_files.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

using test::build_tree;
using test::FaultyFileSystem;
using test::Op;
using test::os_error;
using test::read_file;
using test::record_texts;
using test::set_mtime;
using test::snapshot;
using test::write_file;
namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

class CopyPass : public test::SourceAndTargetTest {
protected:
    // Records pile up across runs within one test, because run never clears them; the nesting test
    // clears them itself before its second run.
    SkippedFiles records;
    // Rebuilt from the whole of records after every copy call, so it lists the records of every
    // run so far.
    std::vector<std::string> skipped;  // the records as the run log lists them
    // Counts also accumulate across runs unless a test passes its own Stats.
    Stats stats;

    // Runs the pass with the given file system and counters, then refreshes skipped from the
    // accumulated records.
    void copy(FileSystem& fs, const std::string& from, const std::string& to, Stats& counts) {
        custom_copy(fs, from, to, records, counts);
        skipped = record_texts(records);
    }
    void run() { copy(real_file_system(), src, dst, stats); }
    void run(FileSystem& fs) { copy(fs, src, dst, stats); }
};

TEST_F(CopyPass, CopiesNewFilesAndFoldersWithTheirTimesAndPermissionBits) {
    build_tree(src, {"a.txt", "empty/"});
    write_file(src + "/sub/deeper/b.bin", std::string(100000, 'b'));
    // A nanosecond part is set so the test can show the copy keeps the time to the nanosecond, not
    // just to the second.
    set_mtime(src + "/a.txt", 1'600'000'000, 123'456'789);
    ::chmod((src + "/a.txt").c_str(), 0640);

    run();

    EXPECT_EQ(snapshot(dst), snapshot(src));
    // Two files (a.txt and sub/deeper/b.bin) and three folders (empty, sub, sub/deeper) count as
    // copied; the two deletion counters stay zero.
    EXPECT_EQ(stats, (Stats{2, 3, 0, 0}));
    EXPECT_TRUE(skipped.empty());
    const struct timespec copied = test::mtime_of(dst + "/a.txt");
    EXPECT_EQ(copied.tv_sec, 1'600'000'000);
    EXPECT_EQ(copied.tv_nsec, 123'456'789);
    EXPECT_EQ(fs::status(dst + "/a.txt").permissions(), fs::perms(0640));
}

TEST_F(CopyPass, ASecondRunFindsNothingToDo) {
    build_tree(src, {"a.txt", "sub/b.txt"});
    run();
    Stats second;
    // A fresh Stats so that only the second run's counts are compared; it copies nothing because
    // the first run gave each copy the source's size and time.
    copy(real_file_system(), src, dst, second);
    EXPECT_EQ(second, Stats{});
    EXPECT_TRUE(skipped.empty());
}

// One file pair per case: seconds and nanoseconds for each side, whether the target content has
// the source's length ("target" and "source" are both six bytes) and whether a copy is expected.
struct ChangeCase {
    const char* what;
    std::int64_t src_seconds;
    long src_nanos;
    std::int64_t dst_seconds;
    long dst_nanos;
    bool same_size;
    bool copied;
};

TEST_F(CopyPass, ChangeTestComparesSizesAndWholeSeconds) {
    const std::int64_t noon = 1'700'000'000;
    // Only whole seconds count, taken toward zero: .9 and .1 of one second are equal, while .1 of
    // the next second is later than .9. Before 1970, -0.5 s (-1 plus 500 ms) becomes 0 and so is
    // later than -1, while -1.5 s and -1.2 s both become -1.
    const ChangeCase cases[] = {
        {"same second, source .9 against .1", noon, 900'000'000, noon, 100'000'000, true, false},
        {"source .1 of the next second against .9", noon + 1, 100'000'000, noon, 900'000'000, true, true},
        {"source one second newer", noon + 1, 0, noon, 0, true, true},
        {"equal times", noon, 0, noon, 0, true, false},
        {"target newer, same size", noon, 0, noon + 5, 0, true, false},
        {"target newer, other size", noon, 0, noon + 5, 0, false, true},
        {"before 1970: -0.5 s drops to 0, later than -1", -1, 500'000'000, -1, 0, true, true},
        {"before 1970: -1.5 s and -1.2 s are both -1", -2, 500'000'000, -2, 800'000'000, true, false},
    };
    // Each case gets its own pair f0, f1 and so on, and every run walks all the pairs written so
    // far, so the counter is compared as a difference.
    int index = 0;
    for (const ChangeCase& c : cases) {
        const std::string name = "f" + std::to_string(index++);
        write_file(src + "/" + name, "source");
        write_file(dst + "/" + name, c.same_size ? "target" : "other size");
        set_mtime(src + "/" + name, c.src_seconds, c.src_nanos);
        set_mtime(dst + "/" + name, c.dst_seconds, c.dst_nanos);
        const std::uint64_t before = stats.copied_files;
        run();
        EXPECT_EQ(stats.copied_files - before, c.copied ? 1u : 0u) << c.what;
        // A copied pair ends with the source text; otherwise the target keeps whichever text it
        // was given.
        EXPECT_EQ(read_file(dst + "/" + name), c.copied ? "source" : (c.same_size ? "target" : "other size"))
            << c.what;
    }
    EXPECT_TRUE(skipped.empty());
}

TEST_F(CopyPass, ExcludedNamesAreNeitherCopiedNorCountedAtAnyDepth) {
    // Excluded names are matched in any letter case and at any depth, and an excluded folder's
    // contents are not copied either.
    build_tree(src, {"$RECYCLE.BIN/x.txt", "System Volume Information/y", "KIROKU.TXT", "Velmora_Config.txt",
                     "sub/velmora_pos.json", "sub/deep/kiroku.txt", "sub/deep/$recycle.bin/z", "sub/deep/kept.txt"});
    run();
    EXPECT_EQ(snapshot(dst), (std::map<std::string, std::string>{
                                 {"sub", "dir"}, {"sub/deep", "dir"}, {"sub/deep/kept.txt", "sub/deep/kept.txt"}}));
    // Only kept.txt is copied, along with the folders sub and sub/deep that lead to it.
    EXPECT_EQ(stats, (Stats{1, 2, 0, 0}));
    EXPECT_TRUE(skipped.empty());
}

// The copy would have to go inside the folder, where the deletion pass
// removes it again: a record instead, and the folder is left to that pass.
TEST_F(CopyPass, AFileWhoseTargetIsARealFolderIsRecordedNotCounted) {
    // src/report is a file, while dst/report is a folder with content of its own.
    build_tree(tmp.path(), {"src/report", "dst/report/old.txt"});
    // Even with the source file far newer, the outcome comes from the folder in the way and not
    // from the change test.
    set_mtime(src + "/report", 2'000'000'000);
    run();
    EXPECT_EQ(snapshot(dst),
              (std::map<std::string, std::string>{{"report", "dir"}, {"report/old.txt", "dst/report/old.txt"}}));
    EXPECT_EQ(stats, Stats{});
    // A record's text is its label, then the source path, then the reason in parentheses.
    EXPECT_EQ(skipped, (Texts{"[その他エラー] " + src + "/report (" +
                                     make_error_code(mirror_errc::folder_in_the_way).message() + ")"}));
}

TEST_F(CopyPass, AFolderWhoseTargetIsAFileRecordsItsDirectEntriesOnly) {
    build_tree(tmp.path(),
               {"src/photos/a.jpg", "src/photos/inner/b.jpg", "src/photos/inner/deeper/c.jpg", "dst/photos"});
    run();
    EXPECT_EQ(read_file(dst + "/photos"), "dst/photos");
    // Only photos' direct entries are recorded: a.jpg bare under its source path and inner under
    // its target path; nothing inside inner gets a record.
    ASSERT_EQ(skipped.size(), 2u);
    // Listing order decides which record comes first.
    const std::string file_record = src + "/photos/a.jpg";
    const std::string folder_record_start = "[フォルダ作成失敗] " + dst + "/photos/inner (";
    const bool file_first = skipped[0] == file_record;
    EXPECT_EQ(skipped[file_first ? 0 : 1], file_record);
    // rfind at position 0 checks that the folder record starts with the prefix, because the system
    // message that follows is not fixed by the test.
    EXPECT_EQ(skipped[file_first ? 1 : 0].rfind(folder_record_start, 0), 0u) << skipped[file_first ? 1 : 0];
    EXPECT_EQ(stats, Stats{});
}

TEST_F(CopyPass, FailuresBecomeRecordsInTheirFourFormsAndTheWalkGoesOn) {
    build_tree(tmp.path(), {"src/locked/x.txt", "src/refused.txt", "src/odd.txt", "src/fine.txt",
                            "dst/nomake",  // a file: creating dst/nomake/... fails for real
                            "src/nomake/y.txt"});
    // Three injected faults: listing src/locked is denied, copying refused.txt fails as read-only,
    // and creating dst/nomake fails for lack of space.
    FaultyFileSystem faulty;
    faulty.fail(Op::list_folder, src + "/locked", os_error(std::errc::permission_denied));
    faulty.fail(Op::copy_file, src + "/refused.txt", os_error(std::errc::read_only_file_system));
    faulty.fail(Op::create_folders, dst + "/nomake", os_error(std::errc::no_space_on_device));
    run(faulty);

    // Sorted, because the order of the records follows the listing order.
    std::vector<std::string> sorted = skipped;
    std::sort(sorted.begin(), sorted.end());
    const std::string denied = std::make_error_code(std::errc::permission_denied).message();
    const std::string no_space = std::make_error_code(std::errc::no_space_on_device).message();
    // Failed copies appear as bare source paths (y.txt because its target folder is a file), and
    // the failed listing appears labelled, with its folder and its reason.
    EXPECT_EQ(sorted, (std::vector<std::string>{
                          src + "/nomake/y.txt",
                          src + "/refused.txt",
                          "[アクセス拒否] " + src + "/locked (" + denied + ")",
                      }));
    // The target folder for locked exists, so the pass makes the counterpart before it lists the
    // source folder.
    EXPECT_TRUE(fs::is_directory(dst + "/locked"));  // created before the listing failed
    // The walk goes on past the failures, and the other files are copied.
    EXPECT_EQ(read_file(dst + "/fine.txt"), "src/fine.txt");
    EXPECT_EQ(read_file(dst + "/odd.txt"), "src/odd.txt");
    (void)no_space;
}

TEST_F(CopyPass, ACreationFailureCostsTheWholeSubtreeAndOneRecord) {
    build_tree(src, {"a/b/c.txt"});
    FaultyFileSystem faulty;
    faulty.fail(Op::create_folders, dst + "/a", os_error(std::errc::no_space_on_device));
    run(faulty);
    // One record for dst/a; nothing is recorded for b or c.txt below it, and nothing of the
    // subtree is made.
    EXPECT_EQ(skipped, (Texts{"[フォルダ作成失敗] " + dst + "/a (" +
                                     std::make_error_code(std::errc::no_space_on_device).message() + ")"}));
    EXPECT_FALSE(fs::exists(dst + "/a"));
}

TEST_F(CopyPass, AnErrorOtherThanTheOperatingSystemsIsRecordedWithItsReason) {
    // Passes every call through except copy_file, which throws an exception that is not a system
    // error; the pass records it as other_error with the exception's text.
    struct ThrowingCopy final : test::ForwardingFileSystem {
        std::error_code copy_file(const std::string&, const std::string&, LeftTemp&) override {
            throw std::length_error("name too long for the converter");
        }
    } throwing;
    build_tree(src, {"a.txt"});
    run(throwing);
    EXPECT_EQ(skipped, (Texts{"[その他エラー] " + src + "/a.txt (name too long for the converter)"}));
}

TEST_F(CopyPass, LinksAreFollowedAndABrokenLinkIsRecordedByPathInEveryRun) {
    // An entry written "name -> target" makes a symbolic link; the links lead to a file, to a
    // folder and to nothing.
    build_tree(tmp.path(), {"outside/data.txt", "outside/folder/in.txt", "src/to-file -> " + tmp / "outside/data.txt",
                            "src/to-folder -> " + tmp / "outside/folder", "src/broken -> " + tmp / "gone"});
    // Two runs into the same records: the broken link is recorded once per run, so it shows up
    // twice.
    run();
    run();
    EXPECT_EQ(read_file(dst + "/to-file"), "outside/data.txt");
    // A source link is followed, so the copy is a regular file holding the target's content.
    EXPECT_FALSE(fs::is_symlink(dst + "/to-file"));
    EXPECT_EQ(read_file(dst + "/to-folder/in.txt"), "outside/folder/in.txt");
    EXPECT_EQ(skipped, (Texts{src + "/broken", src + "/broken"}));
}

TEST_F(CopyPass, ALinkToAFolderInTheTargetTakesTheCopiesWhereItPoints) {
    // dst/photos is a link to elsewhere, so a.jpg lands in elsewhere, the link stays, and no
    // folder counts as copied because none was made.
    build_tree(tmp.path(), {"src/photos/a.jpg", "elsewhere/", "dst/photos -> " + tmp / "elsewhere"});
    run();
    EXPECT_EQ(read_file(tmp / "elsewhere/a.jpg"), "src/photos/a.jpg");
    EXPECT_TRUE(fs::is_symlink(dst + "/photos"));
    EXPECT_EQ(stats, (Stats{1, 0, 0, 0}));
}

TEST_F(CopyPass, ALinkToAFileInTheTargetIsReplacedNotWrittenThrough) {
    // The target a.txt is a link to a file outside the target tree; the copy has to replace the
    // link instead of writing into precious.txt.
    build_tree(tmp.path(), {"src/a.txt", "precious.txt", "dst/a.txt -> " + tmp / "precious.txt"});
    run();
    EXPECT_EQ(read_file(tmp / "precious.txt"), "precious.txt");
    EXPECT_FALSE(fs::is_symlink(dst + "/a.txt"));
    EXPECT_EQ(read_file(dst + "/a.txt"), "src/a.txt");
}

TEST_F(CopyPass, AFolderLeadingBackIntoTheWalkIsPassedOverWithOneRecord) {
    // a/loop leads back to the source root, which the walk is already inside.
    build_tree(src, {"a/file.txt", "a/loop -> " + src});
    run();
    // The loop gives one labelled record with the folder_loop reason, the rest of a is still
    // copied, and no entry is made for the loop.
    EXPECT_EQ(skipped, (std::vector<std::string>{"[アクセス拒否] " + src + "/a/loop (" +
                                                 make_error_code(mirror_errc::folder_loop).message() + ")"}));
    EXPECT_EQ(read_file(dst + "/a/file.txt"), "a/file.txt");
    EXPECT_FALSE(fs::exists(dst + "/a/loop"));
}

// Every folder of a target inside the source is a source folder: nothing is
// written there, and one record says why.
TEST_F(CopyPass, ATargetInsideTheSourceIsRefusedWhole) {
    build_tree(src, {"a/file.txt", "backup/"});
    const std::string target_inside = src + "/backup";
    const auto before = test::snapshot(src);
    // The target is src/backup, a folder inside the source.
    copy(real_file_system(), src, target_inside, stats);

    // One record for the whole target, labelled as an other error with the inside_source_tree
    // reason.
    EXPECT_EQ(skipped, (std::vector<std::string>{"[その他エラー] " + target_inside + " (" +
                                                 make_error_code(mirror_errc::inside_source_tree).message() + ")"}));
    // The source, backup included, is the same after the run as before it.
    EXPECT_EQ(test::snapshot(src), before);
}

TEST_F(CopyPass, ANestingDeeperThanTheLimitEndsThePassAsItsOwnFailure) {
    // MAX_NESTING + 1 levels of "/d" below src, one more than the walk follows.
    std::string deep = src;
    for (int level = 0; level <= MAX_NESTING; ++level) deep += "/d";
    // create_folders returns an error code, so false means every level was made.
    ASSERT_FALSE(real_file_system().create_folders(deep));
    // Going too deep ends the pass with NestingTooDeep, not with a record.
    EXPECT_THROW(run(), NestingTooDeep);

    // One level less is walked to the bottom.
    const std::string lowest = deep.substr(0, deep.size() - 2);
    {
        // remove_folder_tree takes the parent's identity, which comes from entering the parent;
        // the block closes the parent again before the folder is made anew.
        const EnteredFolder parent(real_file_system(), lowest.substr(0, lowest.size() - 2), Links::follow);
        ASSERT_FALSE(parent.error());
        ASSERT_FALSE(real_file_system().remove_folder_tree(lowest, parent.status().id));
    }
    // Making lowest again, empty, leaves exactly MAX_NESTING levels below src.
    fs::create_directory(deep.substr(0, deep.size() - 2));
    // The records of the run that threw are cleared, so skipped shows only the second run.
    records.clear();
    EXPECT_NO_THROW(run());
    EXPECT_TRUE(skipped.empty());
}

// The worker thread's stack is sized for the nesting limit: both passes walk
// a tree of the deepest nesting they follow in a sixteenth of it (in all of
// it under AddressSanitizer, which makes every frame several times larger).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t STACK_FOR_DEEPEST_WALK = WORKER_STACK_BYTES;
#else
// A sixteenth of the worker's stack, except under AddressSanitizer, where the whole of it is used.
constexpr std::size_t STACK_FOR_DEEPEST_WALK = WORKER_STACK_BYTES / 16;
#endif

TEST_F(CopyPass, BothPassesWalkTheDeepestTreeInAFractionOfTheWorkersStack) {
    std::string deep = src;
    // Exactly MAX_NESTING levels, the deepest tree the walk follows.
    for (int level = 0; level < MAX_NESTING; ++level) deep += "/d";
    ASSERT_FALSE(real_file_system().create_folders(deep));
    struct Walk {
        std::string src, dst;
        Stats stats;
        SkippedFiles skipped;
        bool threw = false;
    } walk{src, dst, {}, {}, false};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, STACK_FOR_DEEPEST_WALK);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes,
                             [](void* argument) -> void* {
                                 auto& w = *static_cast<Walk*>(argument);
                                 try {
                                     custom_copy(w.src, w.dst, w.skipped, w.stats);
                                     cleanup_target(w.src, w.dst, w.stats);
                                 } catch (...) {
                                     w.threw = true;
                                 }
                                 return nullptr;
                             },
                             &walk),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_FALSE(walk.threw);
    // Every level was made in the target.
    EXPECT_EQ(walk.stats.copied_dirs, static_cast<std::uint64_t>(MAX_NESTING));
}

TEST_F(CopyPass, AFileThatReportsNoSizeIsCopiedWhole) {
    // A link to /proc/self/status, a file that reports size zero yet has content; the copy still
    // has to hold that content, so "Name:" is expected in it.
    build_tree(src, {"status -> /proc/self/status"});
    run();
    EXPECT_NE(read_file(dst + "/status").find("Name:"), std::string::npos);
}

TEST_F(CopyPass, ASpecialFileIsRecordedInsteadOfBlockingTheRun) {
    // "pipe|" makes a named pipe; it gets a bare record under its source path and is not opened,
    // since opening it could block.
    build_tree(src, {"pipe|"});
    run();
    EXPECT_EQ(skipped, (Texts{src + "/pipe"}));
}

}  // namespace
}  // namespace velmora::mirror
