#include "mirror/copy_pass.h"

#include <pthread.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "mirror/deletion_pass.h"
#include "mirror/mirror_errors.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/posix_files.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

using test::FaultyFileSystem;
using test::Op;
using test::os_error;
using test::read_file;
using test::record_texts;
using test::set_mtime;
using test::snapshot;
using test::TempFolder;
using test::write_file;
namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

class CopyPass : public ::testing::Test {
protected:
    TempFolder tmp;
    std::string src = tmp / "src";
    std::string dst = tmp / "dst";
    SkippedFiles records;
    std::vector<std::string> skipped;  // the records as the run log lists them
    Stats stats;

    void SetUp() override {
        fs::create_directories(src);
        fs::create_directories(dst);
    }
    void copy(FileSystem& fs, const std::string& from, const std::string& to, Stats& counts) {
        custom_copy(fs, from, to, records, counts);
        skipped = record_texts(records);
    }
    void run() { copy(real_file_system(), src, dst, stats); }
    void run(FileSystem& fs) { copy(fs, src, dst, stats); }
};

TEST_F(CopyPass, CopiesNewFilesAndFoldersWithTheirTimesAndPermissionBits) {
    write_file(src + "/a.txt", "alpha");
    write_file(src + "/sub/deeper/b.bin", std::string(100000, 'b'));
    fs::create_directories(src + "/empty");
    set_mtime(src + "/a.txt", 1'600'000'000, 123'456'789);
    ::chmod((src + "/a.txt").c_str(), 0640);

    run();

    EXPECT_EQ(snapshot(dst), snapshot(src));
    EXPECT_EQ(stats, (Stats{2, 3, 0, 0}));
    EXPECT_TRUE(skipped.empty());
    const struct timespec copied = test::mtime_of(dst + "/a.txt");
    EXPECT_EQ(copied.tv_sec, 1'600'000'000);
    EXPECT_EQ(copied.tv_nsec, 123'456'789);
    EXPECT_EQ(fs::status(dst + "/a.txt").permissions(), fs::perms(0640));
}

TEST_F(CopyPass, ASecondRunFindsNothingToDo) {
    write_file(src + "/a.txt", "alpha");
    write_file(src + "/sub/b.txt", "beta");
    run();
    Stats second;
    copy(real_file_system(), src, dst, second);
    EXPECT_EQ(second, Stats{});
    EXPECT_TRUE(skipped.empty());
}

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
        EXPECT_EQ(read_file(dst + "/" + name), c.copied ? "source" : (c.same_size ? "target" : "other size"))
            << c.what;
    }
    EXPECT_TRUE(skipped.empty());
}

TEST_F(CopyPass, ExcludedNamesAreNeitherCopiedNorCountedAtAnyDepth) {
    for (const char* name : {"$RECYCLE.BIN/x.txt", "System Volume Information/y", "KIROKU.TXT", "Velmora_Config.txt",
                             "sub/velmora_pos.json", "sub/deep/kiroku.txt", "sub/deep/$recycle.bin/z"}) {
        write_file(src + "/" + name, "x");
    }
    write_file(src + "/sub/deep/kept.txt", "kept");
    run();
    EXPECT_EQ(snapshot(dst), (std::map<std::string, std::string>{
                                 {"sub", "dir"}, {"sub/deep", "dir"}, {"sub/deep/kept.txt", "kept"}}));
    EXPECT_EQ(stats, (Stats{1, 2, 0, 0}));
    EXPECT_TRUE(skipped.empty());
}

// The copy would have to go inside the folder, where the deletion pass
// removes it again: a record instead, and the folder is left to that pass.
TEST_F(CopyPass, AFileWhoseTargetIsARealFolderIsRecordedNotCounted) {
    write_file(src + "/report", "new");
    write_file(dst + "/report/old.txt", "old");
    set_mtime(src + "/report", 2'000'000'000);
    run();
    EXPECT_EQ(snapshot(dst), (std::map<std::string, std::string>{{"report", "dir"}, {"report/old.txt", "old"}}));
    EXPECT_EQ(stats, Stats{});
    EXPECT_EQ(skipped, (Texts{"[その他エラー] " + src + "/report (" +
                                     make_error_code(mirror_errc::folder_in_the_way).message() + ")"}));
}

TEST_F(CopyPass, AFolderWhoseTargetIsAFileRecordsItsDirectEntriesOnly) {
    write_file(src + "/photos/a.jpg", "a");
    write_file(src + "/photos/inner/b.jpg", "b");
    write_file(src + "/photos/inner/deeper/c.jpg", "c");
    write_file(dst + "/photos", "a file");
    run();
    EXPECT_EQ(read_file(dst + "/photos"), "a file");
    ASSERT_EQ(skipped.size(), 2u);
    // Listing order decides which record comes first.
    const std::string file_record = src + "/photos/a.jpg";
    const std::string folder_record_start = "[フォルダ作成失敗] " + dst + "/photos/inner (";
    const bool file_first = skipped[0] == file_record;
    EXPECT_EQ(skipped[file_first ? 0 : 1], file_record);
    EXPECT_EQ(skipped[file_first ? 1 : 0].rfind(folder_record_start, 0), 0u) << skipped[file_first ? 1 : 0];
    EXPECT_EQ(stats, Stats{});
}

TEST_F(CopyPass, FailuresBecomeRecordsInTheirFourFormsAndTheWalkGoesOn) {
    write_file(src + "/locked/x.txt", "x");
    write_file(src + "/refused.txt", "r");
    write_file(src + "/odd.txt", "o");
    write_file(src + "/fine.txt", "f");
    write_file(dst + "/nomake", "a file blocks the folder");
    write_file(src + "/nomake/y.txt", "y");  // creating dst/nomake/... fails for real
    FaultyFileSystem faulty;
    faulty.fail(Op::list_folder, src + "/locked", os_error(std::errc::permission_denied));
    faulty.fail(Op::copy_file, src + "/refused.txt", os_error(std::errc::read_only_file_system));
    faulty.fail(Op::create_folders, dst + "/nomake", os_error(std::errc::no_space_on_device));
    run(faulty);

    std::vector<std::string> sorted = skipped;
    std::sort(sorted.begin(), sorted.end());
    const std::string denied = std::make_error_code(std::errc::permission_denied).message();
    const std::string no_space = std::make_error_code(std::errc::no_space_on_device).message();
    EXPECT_EQ(sorted, (std::vector<std::string>{
                          src + "/nomake/y.txt",
                          src + "/refused.txt",
                          "[アクセス拒否] " + src + "/locked (" + denied + ")",
                      }));
    EXPECT_TRUE(fs::is_directory(dst + "/locked"));  // created before the listing failed
    EXPECT_EQ(read_file(dst + "/fine.txt"), "f");
    EXPECT_EQ(read_file(dst + "/odd.txt"), "o");
    (void)no_space;
}

TEST_F(CopyPass, ACreationFailureCostsTheWholeSubtreeAndOneRecord) {
    write_file(src + "/a/b/c.txt", "c");
    FaultyFileSystem faulty;
    faulty.fail(Op::create_folders, dst + "/a", os_error(std::errc::no_space_on_device));
    run(faulty);
    EXPECT_EQ(skipped, (Texts{"[フォルダ作成失敗] " + dst + "/a (" +
                                     std::make_error_code(std::errc::no_space_on_device).message() + ")"}));
    EXPECT_FALSE(fs::exists(dst + "/a"));
}

TEST_F(CopyPass, AnErrorOtherThanTheOperatingSystemsIsRecordedWithItsReason) {
    struct ThrowingCopy final : test::ForwardingFileSystem {
        std::error_code copy_file(const std::string&, const std::string&, LeftTemp&) override {
            throw std::length_error("name too long for the converter");
        }
    } throwing;
    write_file(src + "/a.txt", "a");
    run(throwing);
    EXPECT_EQ(skipped, (Texts{"[その他エラー] " + src + "/a.txt (name too long for the converter)"}));
}

TEST_F(CopyPass, LinksAreFollowedAndABrokenLinkIsRecordedByPathInEveryRun) {
    write_file(tmp / "outside/data.txt", "data");
    write_file(tmp / "outside/folder/in.txt", "in");
    fs::create_symlink(tmp / "outside/data.txt", src + "/to-file");
    fs::create_symlink(tmp / "outside/folder", src + "/to-folder");
    fs::create_symlink(tmp / "gone", src + "/broken");
    run();
    run();
    EXPECT_EQ(read_file(dst + "/to-file"), "data");
    EXPECT_FALSE(fs::is_symlink(dst + "/to-file"));
    EXPECT_EQ(read_file(dst + "/to-folder/in.txt"), "in");
    EXPECT_EQ(skipped, (Texts{src + "/broken", src + "/broken"}));
}

TEST_F(CopyPass, ALinkToAFolderInTheTargetTakesTheCopiesWhereItPoints) {
    write_file(src + "/photos/a.jpg", "a");
    fs::create_directories(tmp / "elsewhere");
    fs::create_symlink(tmp / "elsewhere", dst + "/photos");
    run();
    EXPECT_EQ(read_file(tmp / "elsewhere/a.jpg"), "a");
    EXPECT_TRUE(fs::is_symlink(dst + "/photos"));
    EXPECT_EQ(stats, (Stats{1, 0, 0, 0}));
}

TEST_F(CopyPass, ALinkToAFileInTheTargetIsReplacedNotWrittenThrough) {
    write_file(src + "/a.txt", "new content");
    write_file(tmp / "precious.txt", "precious");
    fs::create_symlink(tmp / "precious.txt", dst + "/a.txt");
    run();
    EXPECT_EQ(read_file(tmp / "precious.txt"), "precious");
    EXPECT_FALSE(fs::is_symlink(dst + "/a.txt"));
    EXPECT_EQ(read_file(dst + "/a.txt"), "new content");
}

TEST_F(CopyPass, AFolderLeadingBackIntoTheWalkIsPassedOverWithOneRecord) {
    write_file(src + "/a/file.txt", "f");
    fs::create_symlink(src, src + "/a/loop");
    run();
    EXPECT_EQ(skipped, (std::vector<std::string>{"[アクセス拒否] " + src + "/a/loop (" +
                                                 make_error_code(mirror_errc::folder_loop).message() + ")"}));
    EXPECT_EQ(read_file(dst + "/a/file.txt"), "f");
    EXPECT_FALSE(fs::exists(dst + "/a/loop"));
}

// Every folder of a target inside the source is a source folder: nothing is
// written there, and one record says why.
TEST_F(CopyPass, ATargetInsideTheSourceIsRefusedWhole) {
    write_file(src + "/a/file.txt", "f");
    const std::string target_inside = src + "/backup";
    fs::create_directories(target_inside);
    const auto before = test::snapshot(src);
    copy(real_file_system(), src, target_inside, stats);

    EXPECT_EQ(skipped, (std::vector<std::string>{"[その他エラー] " + target_inside + " (" +
                                                 make_error_code(mirror_errc::inside_source_tree).message() + ")"}));
    EXPECT_EQ(test::snapshot(src), before);
}

TEST_F(CopyPass, ANestingDeeperThanTheLimitEndsThePassAsItsOwnFailure) {
    std::string deep = src;
    for (int level = 0; level <= MAX_NESTING; ++level) deep += "/d";
    ASSERT_FALSE(real_file_system().create_folders(deep));
    EXPECT_THROW(run(), NestingTooDeep);

    // One level less is walked to the bottom.
    const std::string lowest = deep.substr(0, deep.size() - 2);
    {
        const EnteredFolder parent(real_file_system(), lowest.substr(0, lowest.size() - 2), Links::follow);
        ASSERT_FALSE(parent.error());
        ASSERT_FALSE(real_file_system().remove_folder_tree(lowest, parent.status().id));
    }
    fs::create_directory(deep.substr(0, deep.size() - 2));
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
constexpr std::size_t STACK_FOR_DEEPEST_WALK = WORKER_STACK_BYTES / 16;
#endif

TEST_F(CopyPass, BothPassesWalkTheDeepestTreeInAFractionOfTheWorkersStack) {
    std::string deep = src;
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
    EXPECT_EQ(walk.stats.copied_dirs, static_cast<std::uint64_t>(MAX_NESTING));
}

TEST_F(CopyPass, AFileThatReportsNoSizeIsCopiedWhole) {
    fs::create_symlink("/proc/self/status", src + "/status");
    run();
    EXPECT_NE(read_file(dst + "/status").find("Name:"), std::string::npos);
}

TEST_F(CopyPass, ASpecialFileIsRecordedInsteadOfBlockingTheRun) {
    ASSERT_EQ(::mkfifo((src + "/pipe").c_str(), 0644), 0);
    run();
    EXPECT_EQ(skipped, (Texts{src + "/pipe"}));
}

}  // namespace
}  // namespace velmora::mirror
