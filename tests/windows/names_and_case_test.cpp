// Names on Windows: any script, and matched without regard to letter case.
#include <gtest/gtest.h>

#include "figureless_file_system.h"
#include "mirror_run.h"
#include "win_tree.h"

namespace velmora::mirror {
namespace {

using testing::filetime_of_unix;
using testing::mirror_run;
using testing::names_in;
using testing::read_file;
using testing::set_mtime;
using testing::snapshot;
using testing::TempFolder;
using testing::write_file;

class MirrorNames : public testing::SourceAndTargetTest {};

TEST_F(MirrorNames, NonAsciiNamesAreCopiedAndMirrored) {
    write_file(src + "\\写真\\日本語のファイル.txt", "日本語");
    write_file(src + "\\Ελληνικά\\файл.txt", "greek and cyrillic");
    write_file(src + "\\\xF0\x9F\x98\x80 emoji.txt", "outside the BMP");
    write_file(src + "\\café\\Ünïcödé.txt", "latin");
    write_file(src + "\\한국어.txt", "korean");
    write_file(dst + "\\古い\\残り.txt", "stale folder");
    write_file(dst + "\\старый.txt", "stale file");

    const testing::RunOutcome first = mirror_run(src, dst);
    EXPECT_EQ(snapshot(dst), snapshot(src));
    EXPECT_EQ(first.stats, (Stats{5, 3, 1, 1}));
    EXPECT_TRUE(first.skipped.empty());
    EXPECT_TRUE(first.lines.empty());

    const testing::RunOutcome second = mirror_run(src, dst);
    EXPECT_EQ(second.stats, Stats{});
    EXPECT_TRUE(second.skipped.empty());
    EXPECT_TRUE(second.lines.empty());
}

// "Report.TXT" in the target against "report.txt" in the source: the same
// entry. It stays, and it is the copy's counterpart.
struct CaseCounterpart {
    const char* what;
    std::int64_t source_seconds;  // the target's are 1'700'000'000
    const char* source_content;   // the target holds "old!"
    bool copied;
};

TEST_F(MirrorNames, ANameInOtherLetterCaseIsTheCounterpart) {
    const CaseCounterpart cases[] = {
        {"unchanged: same size, not later", 1'700'000'000, "new!", false},
        {"a second later", 1'700'000'001, "new!", true},
        {"another size", 1'600'000'000, "longer", true},
    };
    // The listings never match the names; the file system does.
    for (const testing::ListingWay& way : testing::listing_ways()) {
        SCOPED_TRACE(way.name);
        for (const CaseCounterpart& c : cases) {
            SCOPED_TRACE(c.what);
            const TempFolder case_tmp;
            const std::string s = case_tmp / "src";
            const std::string d = case_tmp / "dst";
            write_file(s + "\\report.txt", c.source_content);
            set_mtime(s + "\\report.txt", filetime_of_unix(c.source_seconds));
            write_file(d + "\\Report.TXT", "old!");
            set_mtime(d + "\\Report.TXT", filetime_of_unix(1'700'000'000));

            const testing::RunOutcome run = mirror_run(s, d, way.fs);
            EXPECT_EQ(names_in(d), std::vector<std::string>{"Report.TXT"});
            EXPECT_EQ(read_file(d + "\\Report.TXT"), c.copied ? c.source_content : "old!");
            EXPECT_EQ(run.stats, (Stats{c.copied ? 1u : 0u, 0, 0, 0}));
            EXPECT_TRUE(run.skipped.empty());
            EXPECT_TRUE(run.lines.empty());
        }
    }
}

TEST_F(MirrorNames, AFolderInOtherLetterCaseIsWalkedNotDoubled) {
    write_file(src + "\\photos\\new.jpg", "new");
    write_file(src + "\\photos\\Same.jpg", "same");
    write_file(dst + "\\PHOTOS\\same.JPG", "same");
    write_file(dst + "\\PHOTOS\\gone.jpg", "stale");
    set_mtime(src + "\\photos\\Same.jpg", filetime_of_unix(1'000));
    set_mtime(dst + "\\PHOTOS\\same.JPG", filetime_of_unix(1'000));

    const testing::RunOutcome run = mirror_run(src, dst);
    EXPECT_EQ(names_in(dst), std::vector<std::string>{"PHOTOS"});
    EXPECT_EQ(names_in(dst + "\\PHOTOS"), (std::vector<std::string>{"new.jpg", "same.JPG"}));
    EXPECT_EQ(run.stats, (Stats{1, 0, 1, 0}));
}

TEST_F(MirrorNames, ExcludedNamesInAnyLetterCaseAreLeftAlone) {
    write_file(src + "\\KIROKU.TXT", "source log");
    write_file(src + "\\sub\\Velmora_Config.txt", "source config");
    write_file(dst + "\\$RECYCLE.BIN\\item", "bin");
    write_file(dst + "\\System Volume Information\\x", "sys");
    write_file(dst + "\\sub\\kiroku.txt", "target log");

    const testing::RunOutcome run = mirror_run(src, dst);
    EXPECT_EQ(snapshot(dst), (std::map<std::string, std::string>{
                                 {"$RECYCLE.BIN", "dir"},
                                 {"$RECYCLE.BIN\\item", "bin"},
                                 {"System Volume Information", "dir"},
                                 {"System Volume Information\\x", "sys"},
                                 {"sub", "dir"},
                                 {"sub\\kiroku.txt", "target log"},
                             }));
    EXPECT_EQ(run.stats, Stats{});
}

}  // namespace
}  // namespace velmora::mirror
