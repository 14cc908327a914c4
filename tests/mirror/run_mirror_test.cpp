// A whole run as one call: the order of its two passes, the moment the
// caller hears that the deletion pass begins, the source root's identity
// taken before the copy pass, and the texts its records and lines become.
#include "mirror/run_mirror.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cleanup_run.h"
#include "mirror/mirror_errors.h"
#include "support/forwarding_file_system.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

namespace fs = std::filesystem;
using test::build_tree;
using test::paths_under;
using test::read_file;
using test::RecordingSink;
using test::TempFolder;

// Each record kind becomes a bracketed Japanese label, then the path, then the reason in
// parentheses. A file_failed record carries no reason and becomes the bare path, as the third row
// shows.
TEST(RunRecords, EachKindHasItsOwnText) {
    const std::pair<SkipRecord, std::string> records[] = {
        {{SkipRecord::folder_not_created, "E:\\b\\写真", "Access is denied."},
         "[フォルダ作成失敗] E:\\b\\写真 (Access is denied.)"},
        {{SkipRecord::access_denied, "/home/u/写真", "Permission denied"}, "[アクセス拒否] /home/u/写真 (Permission denied)"},
        {{SkipRecord::file_failed, "/home/u/写真/a.jpg"}, "/home/u/写真/a.jpg"},
        {{SkipRecord::other_error, "/home/u/a.txt", "std::bad_alloc"}, "[その他エラー] /home/u/a.txt (std::bad_alloc)"},
    };
    for (const auto& [record, text] : records) EXPECT_EQ(skip_record_text(record), text);

    // Deletion notices take a label, a colon and a space instead of brackets; the reason still
    // follows in parentheses.
    const std::pair<DeletionNotice, std::string> notices[] = {
        {{DeletionNotice::removal_failed, "/mnt/b/old.txt", "Read-only file system"},
         "削除失敗: /mnt/b/old.txt (Read-only file system)"},
        {{DeletionNotice::withheld, "/mnt/b/ln", "コピー元フォルダの中を指しています"},
         "削除見送り: /mnt/b/ln (コピー元フォルダの中を指しています)"},
    };
    for (const auto& [notice, text] : notices) EXPECT_EQ(deletion_notice_text(notice), text);
}

// The one place where a line reaches standard output.
TEST(RunSink, TheDefaultSinkPrintsEachLineOnStandardOutput) {
    RunSink standard_output;
    ::testing::internal::CaptureStdout();
    // The default sink's deletion_begins prints nothing: the captured text holds only the two
    // notice lines, each ended by a newline.
    standard_output.deletion_begins();
    standard_output.deletion_notice({DeletionNotice::removal_failed, "/mnt/b/x", "Device or resource busy"});
    standard_output.deletion_notice({DeletionNotice::withheld, "/mnt/b/y", "理由"});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "削除失敗: /mnt/b/x (Device or resource busy)\n削除見送り: /mnt/b/y (理由)\n");
}

// Every copy comes before the caller hears of the deletion pass, every
// removal after.
TEST(RunMirror, CopiesThenTellsTheCallerThenDeletes) {
    // One log shared by reference between the file system wrapper and the sink, so copies,
    // removals and the announcement land in a single ordered list.
    struct Events {
        std::vector<std::string> seen;
    } events;
    // Forwards every call to the real file system through inner(), logging only copies and
    // removals. The run behaves as on disk while its order becomes visible.
    struct LoggingFileSystem final : test::ForwardingFileSystem {
        explicit LoggingFileSystem(Events& e) : events(e) {}
        std::error_code copy_file(const std::string& from, const std::string& to, LeftTemp& left) override {
            events.seen.push_back("copy");
            return inner().copy_file(from, to, left);
        }
        std::error_code remove_entry(const std::string& path, const FileId& parent) override {
            events.seen.push_back("remove");
            return inner().remove_entry(path, parent);
        }
        Events& events;
    } logging(events);
    struct OrderSink final : RecordingSink {
        explicit OrderSink(Events& e) : events(e) {}
        // Calls the base first so deletions_begun is still counted, then logs the moment beside
        // the file events.
        void deletion_begins() override {
            RecordingSink::deletion_begins();
            events.seen.push_back("deletion begins");
        }
        Events& events;
    } sink(events);
    TempFolder root;
    // Two new source files and two target files with no source: the run should make two copies,
    // then two removals.
    build_tree(root.path(), {"src/a.txt", "src/b.txt", "dst/old.txt", "dst/older.txt"});

    const RunReport report = run_mirror(logging, root / "src", root / "dst", sink);

    // The announcement must fall strictly between the last copy and the first removal. A sink told
    // before a copy or after a removal breaks this list.
    EXPECT_EQ(events.seen,
              (std::vector<std::string>{"copy", "copy", "deletion begins", "remove", "remove"}));
    EXPECT_EQ(sink.deletions_begun, 1);
    EXPECT_EQ(report.stats, (Stats{2, 0, 2, 0}));
    EXPECT_TRUE(report.skipped_files.empty());
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_EQ(paths_under(root / "dst"), (std::set<std::string>{"a.txt", "b.txt"}));
}

// The identity is taken before the copy pass: a source root swapped for an
// empty folder meanwhile makes the deletion pass remove nothing.
TEST(RunMirror, ASourceRootSwappedDuringTheRunRemovesNothing) {
    struct Swapping final : RecordingSink {
        explicit Swapping(const TempFolder& r) : root(r) {}
        // Runs once the copy pass is over, putting an empty folder where the source root was.
        // Because the root's identity was taken earlier, the run sees a different folder and
        // withholds every removal; kept.txt survives and a single withheld line names dst.
        void deletion_begins() override {
            fs::rename(root / "src", root / "src.old");
            fs::create_directories(root / "src");
        }
        const TempFolder& root;
    };
    TempFolder root;
    build_tree(root.path(), {"src/a.txt", "dst/kept.txt"});
    Swapping sink(root);

    const RunReport report = run_mirror(real_file_system(), root / "src", root / "dst", sink);

    EXPECT_EQ(paths_under(root / "dst"), (std::set<std::string>{"a.txt", "kept.txt"}));
    // Only a.txt was copied, and nothing was removed.
    EXPECT_EQ(report.stats, (Stats{1, 0, 0, 0}));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_TRUE(sink.lines[0].starts_with("削除見送り: " + root / "dst" + " (")) << sink.lines[0];
}

TEST(RunMirror, ReturnsTheCopyPassesRecords) {
    TempFolder root;
    // A link whose target does not exist cannot be copied; it becomes one file_failed record with
    // no reason text.
    build_tree(root.path(), {"dst/", "src/broken -> " + root / "nowhere"});

    RecordingSink sink;
    const RunReport report = run_mirror(real_file_system(), root / "src", root / "dst", sink);

    EXPECT_EQ(report.skipped_files, (SkippedFiles{{SkipRecord::file_failed, root / "src/broken"}}));
    // A failed copy does not stop the run: the deletion pass is still announced once.
    EXPECT_EQ(sink.deletions_begun, 1);
}

}  // namespace
}  // namespace velmora::mirror
