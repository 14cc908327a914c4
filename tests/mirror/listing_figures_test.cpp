// The copy pass with folder listings that carry each entry's figures, as
// Windows' listings do, here on Linux trees: it decides as it does without
// them, and asks for no file's metadata where both listings answer. Without
// figures (Linux's own listings) it never lists a target folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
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

using test::read_file;
using test::set_mtime;
using test::snapshot;
using test::TempFolder;
using test::write_file;
namespace fs = std::filesystem;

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

void pair(const std::string& src, const std::string& dst, const std::string& source_content,
          std::int64_t source_seconds, const std::string& target_content, std::int64_t target_seconds) {
    write_file(src + "/f.txt", source_content);
    write_file(dst + "/f.txt", target_content);
    set_mtime(src + "/f.txt", source_seconds);
    set_mtime(dst + "/f.txt", target_seconds);
}

const ChangeCase change_cases[] = {
    {"same size, target newer", [](auto& s, auto& d) { pair(s, d, "same", NOON, "size", NOON + 60); }, false},
    {"same size, same second", [](auto& s, auto& d) { pair(s, d, "same", NOON, "size", NOON); }, false},
    {"source a second newer", [](auto& s, auto& d) { pair(s, d, "same", NOON + 1, "size", NOON); }, true},
    {"another size, target newer", [](auto& s, auto& d) { pair(s, d, "source", NOON, "target!", NOON + 60); }, true},
    {"no target", [](auto& s, auto&) { write_file(s + "/f.txt", "new"); }, true},
    {"a folder in the target", [](auto& s, auto& d) {
         write_file(s + "/f.txt", "file");
         fs::create_directories(d + "/f.txt");
     }, false, true},
    {"the target a link to an equal file", [](auto& s, auto& d) {
         pair(s, d, "same", NOON, "size", NOON + 60);
         fs::rename(d + "/f.txt", d + "/real.txt");
         fs::create_symlink("real.txt", d + "/f.txt");
     }, false},
    {"the target a link to another file", [](auto& s, auto& d) {
         pair(s, d, "source", NOON, "other size", NOON + 60);
         fs::rename(d + "/f.txt", d + "/real.txt");
         fs::create_symlink("real.txt", d + "/f.txt");
     }, true},
    {"the source a link to a newer file", [](auto& s, auto& d) {
         pair(s, d, "same", NOON + 1, "size", NOON);
         fs::rename(s + "/f.txt", s + "/real.txt");
         fs::create_symlink("real.txt", s + "/f.txt");
         write_file(d + "/real.txt", "same");
         set_mtime(d + "/real.txt", NOON + 60);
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
            fs::create_directories(src);
            fs::create_directories(dst);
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

// Ten folders of ten unchanged files each.
void write_unchanged_trees(const std::string& src, const std::string& dst) {
    for (const std::string& root : {src, dst}) {
        for (int folder = 0; folder < 10; ++folder) {
            for (int file = 0; file < 10; ++file) {
                const std::string name = "/folder " + std::to_string(folder) + "/file " + std::to_string(file);
                write_file(root + name, "content of " + name);
                set_mtime(root + name, NOON);
            }
        }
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
