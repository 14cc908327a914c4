// The read-only attribute through a run, and the whole-second change test on
// NTFS times (100-nanosecond units).
#include <gtest/gtest.h>

#include <algorithm>

#include "links_and_drives.h"
#include "listing_ways.h"
#include "mirror/mirror_errors.h"
#include "support/mirror_run.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::mirror {
namespace {

using test::attributes_of;
using test::build_tree;
using test::copy_only;
using test::filetime_of_unix;
using test::mirror_run;
using test::mtime_of;
using test::read_file;
using test::set_attributes;
using test::set_mtime;
using test::win32_message;
using test::write_file;

class MirrorAttributes : public test::SourceAndTargetTest {};

bool is_read_only(const std::string& path) { return (attributes_of(path) & FILE_ATTRIBUTE_READONLY) != 0; }

TEST_F(MirrorAttributes, TheCopyOfAReadOnlyFileIsReadOnlyWithTheSameTime) {
    build_tree(src, {"ro.txt"});
    set_mtime(src + "\\ro.txt", filetime_of_unix(1'650'000'000, 4'321'987));
    set_attributes(src + "\\ro.txt", FILE_ATTRIBUTE_READONLY);

    const test::RunOutcome run = mirror_run(src, dst);
    EXPECT_EQ(run.stats, (Stats{1, 0, 0, 0}));
    EXPECT_EQ(read_file(dst + "\\ro.txt"), "ro.txt");
    EXPECT_TRUE(is_read_only(dst + "\\ro.txt"));
    EXPECT_EQ(mtime_of(dst + "\\ro.txt"), mtime_of(src + "\\ro.txt"));
}

// The read-only copy is the run's own: when the source changes, it is
// replaced, and the new copy has the source's attribute, whatever it is now.
TEST_F(MirrorAttributes, AReadOnlyCopyIsReplacedWhenTheSourceChanges) {
    for (const bool still_read_only : {false, true}) {
        SCOPED_TRACE(still_read_only ? "source still read-only" : "flag cleared by the user");
        const test::TempFolder trees;
        const std::string s = trees / "src", d = trees / "dst";
        write_file(s + "\\ro.txt", "version 1");
        set_attributes(s + "\\ro.txt", FILE_ATTRIBUTE_READONLY);
        ASSERT_EQ(mirror_run(s, d).stats.copied_files, 1u);
        ASSERT_TRUE(is_read_only(d + "\\ro.txt"));

        set_attributes(s + "\\ro.txt", FILE_ATTRIBUTE_NORMAL);
        write_file(s + "\\ro.txt", "version 2, longer");
        if (still_read_only) set_attributes(s + "\\ro.txt", FILE_ATTRIBUTE_READONLY);
        const test::RunOutcome run = mirror_run(s, d);
        EXPECT_EQ(run.stats, (Stats{1, 0, 0, 0}));
        EXPECT_TRUE(run.skipped.empty());
        EXPECT_EQ(read_file(d + "\\ro.txt"), "version 2, longer");
        EXPECT_EQ(is_read_only(d + "\\ro.txt"), still_read_only);
        EXPECT_EQ(is_read_only(s + "\\ro.txt"), still_read_only);
        EXPECT_EQ(mirror_run(s, d).stats, Stats{});
    }
}

// A read-only copy the source no longer has goes, in a folder that goes
// too. One with a second name in the source (a hard link) is the source's
// file as well: it stays, with its attribute, and one line says so.
TEST_F(MirrorAttributes, AReadOnlyCopyTheSourceLacksGoesUnlessItIsTheSourcesToo) {
    build_tree(tmp.path(), {"dst/stale.txt", "dst/old/inner.txt", "dst/plain.txt", "src/kept.txt",
                            "dst/shared.txt => src/kept.txt"});
    for (const std::string& file : {dst + "\\stale.txt", dst + "\\old\\inner.txt", src + "\\kept.txt"}) {
        set_attributes(file, FILE_ATTRIBUTE_READONLY);
    }

    const std::string denied = win32_message(ERROR_ACCESS_DENIED);
    const test::RunOutcome run = mirror_run(src, dst);
    EXPECT_EQ(run.lines, std::vector<std::string>{"削除失敗: " + dst + "\\shared.txt (" + denied + ")"});
    EXPECT_EQ(run.stats, (Stats{1, 0, 2, 1}));
    EXPECT_TRUE(run.skipped.empty());
    EXPECT_EQ(test::names_in(dst), (std::vector<std::string>{"kept.txt", "shared.txt"}));
    EXPECT_TRUE(is_read_only(src + "\\kept.txt"));
    EXPECT_EQ(read_file(src + "\\kept.txt"), "src/kept.txt");
}

struct TimeCase {
    const char* name;
    std::uint64_t source;  // FILETIME units
    std::uint64_t target;
    bool same_size;
    bool copied;
};

TEST_F(MirrorAttributes, TheChangeTestComparesWholeSecondsOfNtfsTimes) {
    const std::int64_t noon = 1'700'000'000;
    const auto at = [](std::int64_t seconds, std::int64_t hundred_ns) { return filetime_of_unix(seconds, hundred_ns); };
    const TimeCase cases[] = {
        {"same second, source .9 against .1", at(noon, 9'000'000), at(noon, 1'000'000), true, false},
        {"source 100 ns short of the next second", at(noon, 9'999'999), at(noon, 0), true, false},
        {"source .1 of the next second against .9", at(noon + 1, 1'000'000), at(noon, 9'000'000), true, true},
        {"one second newer", at(noon + 1, 0), at(noon, 0), true, true},
        {"target newer but of another size", at(noon, 0), at(noon + 60, 0), false, true},
        {"equal", at(noon, 5), at(noon, 5), true, false},
        // Before 1970 the fraction is dropped toward zero too: -0.5 s is
        // second 0, -1.5 s second -1.
        {"before 1970: -0.1 against -0.9", at(0, -1'000'000), at(0, -9'000'000), true, false},
        {"before 1970: -0.5 against -1.0", at(0, -5'000'000), at(-1, 0), true, true},
        {"before 1970: -1.0 against -1.5", at(-1, 0), at(-1, -5'000'000), true, false},
    };
    // One file per case; a colon cannot stand in a Windows name.
    const auto file = [&](const std::string& root, const TimeCase& c) {
        return root + "\\case " + std::to_string(&c - cases) + ".txt";
    };
    // Decided from the listings' figures, and from asking for each file.
    for (const test::ListingWay& way : test::listing_ways()) {
        SCOPED_TRACE(way.name);
        const test::TempFolder trees;
        const std::string s = trees / "src";
        const std::string d = trees / "dst";
        for (const TimeCase& c : cases) {
            write_file(file(s, c), "source");
            write_file(file(d, c), c.same_size ? "target" : "target, longer");
            set_mtime(file(s, c), c.source);
            set_mtime(file(d, c), c.target);
            ASSERT_EQ(mtime_of(file(d, c)), c.target) << c.name << ": the file system keeps 100 ns";
        }

        const test::RunOutcome run = copy_only(s, d, way.fs);
        EXPECT_TRUE(run.skipped.empty());
        std::uint64_t copied = 0;
        for (const TimeCase& c : cases) {
            EXPECT_EQ(read_file(file(d, c)) == "source", c.copied) << c.name;
            if (c.copied) {
                ++copied;
                EXPECT_EQ(mtime_of(file(d, c)), c.source) << c.name;
            }
        }
        EXPECT_EQ(run.stats.copied_files, copied);
    }
}

}  // namespace
}  // namespace velmora::mirror
