// The copy pass with folder listings that carry each entry's figures, as
// Windows' listings do, here on Linux trees: it decides as it does without
// them, and asks for no file's metadata where both listings answer. Without
// figures (Linux's own listings) it never lists a target folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mirror/copy_pass.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "support/counting_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/listing_filter.h"
#include "support/posix_files.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

using test::build_tree;
using test::read_file;
using test::set_mtime;
using test::snapshot;
using test::TempFolder;
using test::write_file;

// Gives each listed entry that is no link the figures status() reports of
// it, as a listing on Windows carries them.
void with_figures(const std::string& folder, std::vector<FolderEntry>& entries) {
    for (FolderEntry& entry : entries) {
        EntryStatus itself;
        if (real_file_system().link_status(join_path(folder, entry.name), itself) || itself.kind == EntryKind::link)
            continue;
        entry.figures = ListedFigures{itself.size, itself.mtime_seconds, 0};
    }
}

struct ChangeCase {
    const char* what;
    void (*make)(const std::string& src, const std::string& dst);
    bool copied;
    bool folder_in_the_way = false;
};

constexpr std::int64_t NOON = 1'700'000'000;

// A file of the case's bytes and time at `path`.
void timed_file(const std::string& path, const std::string& content, std::int64_t seconds) {
    write_file(path, content);
    set_mtime(path, seconds);
}

void pair(const std::string& src, const std::string& dst, const std::string& source_content,
          std::int64_t source_seconds, const std::string& target_content, std::int64_t target_seconds) {
    timed_file(src + "/f.txt", source_content, source_seconds);
    timed_file(dst + "/f.txt", target_content, target_seconds);
}

const ChangeCase change_cases[] = {
    {"same size, target newer", [](auto& s, auto& d) { pair(s, d, "same", NOON, "size", NOON + 60); }, false},
    {"same size, same second", [](auto& s, auto& d) { pair(s, d, "same", NOON, "size", NOON); }, false},
    {"source a second newer", [](auto& s, auto& d) { pair(s, d, "same", NOON + 1, "size", NOON); }, true},
    {"another size, target newer", [](auto& s, auto& d) { pair(s, d, "source", NOON, "target!", NOON + 60); }, true},
    {"no target", [](auto& s, auto&) { write_file(s + "/f.txt", "new"); }, true},
    {"a folder in the target", [](auto& s, auto& d) {
         build_tree(s, {"f.txt"});
         build_tree(d, {"f.txt/"});
     }, false, true},
    {"the target a link to an equal file", [](auto& s, auto& d) {
         timed_file(s + "/f.txt", "same", NOON);
         timed_file(d + "/real.txt", "size", NOON + 60);
         build_tree(d, {"f.txt -> real.txt"});
     }, false},
    {"the target a link to another file", [](auto& s, auto& d) {
         timed_file(s + "/f.txt", "source", NOON);
         timed_file(d + "/real.txt", "other size", NOON + 60);
         build_tree(d, {"f.txt -> real.txt"});
     }, true},
    {"the source a link to a newer file", [](auto& s, auto& d) {
         timed_file(s + "/real.txt", "same", NOON + 1);
         build_tree(s, {"f.txt -> real.txt"});
         timed_file(d + "/f.txt", "size", NOON);
         timed_file(d + "/real.txt", "same", NOON + 60);
     }, true},
};

TEST(ListingFigures, TheChangeTestDecidesAlikeWithAndWithoutThem) {
    test::ListingFilter figuring(with_figures);
    struct Way {
        const char* name;
        FileSystem& fs;
    };
    for (const Way way : {Way{"without figures", real_file_system()}, Way{"with figures", figuring}}) {
        SCOPED_TRACE(way.name);
        for (const ChangeCase& c : change_cases) {
            SCOPED_TRACE(c.what);
            TempFolder tmp;
            const std::string src = tmp / "src";
            const std::string dst = tmp / "dst";
            build_tree(tmp.path(), {"src/", "dst/"});
            c.make(src, dst);
            const std::string source_content = read_file(src + "/f.txt");
            const std::string target_content = read_file(dst + "/f.txt");

            SkippedFiles skipped;
            Stats stats;
            custom_copy(way.fs, src, dst, skipped, stats);

            EXPECT_EQ(stats.copied_files, c.copied ? 1u : 0u);
            if (c.folder_in_the_way) {
                EXPECT_EQ(test::record_texts(skipped),
                          std::vector<std::string>{"[その他エラー] " + src + "/f.txt (" +
                                                   make_error_code(mirror_errc::folder_in_the_way).message() + ")"});
            } else {
                EXPECT_TRUE(skipped.empty());
                EXPECT_EQ(read_file(dst + "/f.txt"), c.copied ? source_content : target_content);
            }
        }
    }
}

// Ten folders of ten unchanged files each: the same names, and so the same
// contents, in both trees, at one time.
void write_unchanged_trees(const std::string& src, const std::string& dst) {
    std::vector<std::string> names;
    for (int folder = 0; folder < 10; ++folder) {
        for (int file = 0; file < 10; ++file) {
            names.push_back("folder " + std::to_string(folder) + "/file " + std::to_string(file));
        }
    }
    for (const std::string& root : {src, dst}) {
        build_tree(root, names);
        for (const std::string& name : names) set_mtime(root + "/" + name, NOON);
    }
}

TEST(ListingFigures, ARerunAsksForNoFileWhereBothListingsAnswer) {
    TempFolder tmp;
    const std::string src = tmp / "src";
    const std::string dst = tmp / "dst";
    write_unchanged_trees(src, dst);

    test::ListingFilter figuring(with_figures);
    test::CountingFileSystem counting(figuring);
    SkippedFiles skipped;
    Stats stats;
    custom_copy(counting, src, dst, skipped, stats);
    EXPECT_EQ(stats, Stats{});
    EXPECT_TRUE(skipped.empty());
    // Each source folder listed, and each target folder that holds files;
    // per folder pair the source folder's kind, the target folder's
    // existence and whether it is a link; nothing per file.
    EXPECT_EQ(counting.calls().list_folder, 11u + 10u);
    EXPECT_LE(counting.calls().status + counting.calls().link_status, 3u * 11 + 2);
}

TEST(ListingFigures, WithoutThemNoTargetFolderIsListed) {
    TempFolder tmp;
    const std::string src = tmp / "src";
    const std::string dst = tmp / "dst";
    write_unchanged_trees(src, dst);

    test::CountingFileSystem counting;
    SkippedFiles skipped;
    Stats stats;
    custom_copy(counting, src, dst, skipped, stats);
    EXPECT_EQ(stats, Stats{});
    EXPECT_EQ(counting.calls().list_folder, 11u);  // the source folders alone
}

}  // namespace
}  // namespace velmora::mirror
