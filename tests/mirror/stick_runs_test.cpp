// Whole runs onto the volumes users back up to, mounted through FUSE from
// small images (support/fuse_volume.h): exFAT, FAT32, NTFS, and NTFS blind
// to letter case. An unchanged rerun copies and deletes nothing; a case pair
// keeps one copy and records the other in every run; a case-only rename in
// the source costs no backup; a name the volume cannot hold costs no write
// and says why; the source stays as it was.
#include <stdio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "mirror/mirror_errors.h"
#include "mirror/run_words.h"
#include "support/fuse_volume.h"
#include "support/mirror_run.h"
#include "support/posix_files.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

using test::VolumeKind;

struct Stick {
    VolumeKind kind;
    bool case_blind;
    bool refuses_odd_names;  // "a:b" and "q?"
};

const Stick sticks[] = {
    {VolumeKind::exfat, true, true},
    {VolumeKind::fat32, true, true},
    {VolumeKind::ntfs, false, false},
    {VolumeKind::ntfs_ignore_case, true, false},
};

void PrintTo(const Stick& stick, std::ostream* out) { *out << test::volume_kind_name(stick.kind); }

std::string same_entry(const std::string& path) {
    return "[その他エラー] " + path + " (" + std::string(reason_text(mirror_errc::same_target_entry)) + ")";
}

std::string name_not_held(const std::string& path) {
    return "[その他エラー] " + path + " (" + std::string(reason_text(mirror_errc::name_not_held)) + ")";
}

bool has_temp_files(const std::string& root) {
    const std::set<std::string> paths = test::paths_under(root);
    return std::any_of(paths.begin(), paths.end(),
                       [](const std::string& path) { return path.find(".velmora-") != std::string::npos; });
}

// A fresh stick of the case's kind as the target, and a source folder beside.
class OntoARealStick : public ::testing::TestWithParam<Stick> {
protected:
    void SetUp() override {
        std::string why_not;
        volume_ = test::FuseVolume::mount(stick.kind, why_not);
        if (!volume_) GTEST_SKIP() << why_not;
        dst = volume_->root();
    }

    const Stick& stick = GetParam();
    const test::TempFolder tmp;
    const std::string src = tmp / "src";
    std::string dst;

private:
    std::unique_ptr<test::FuseVolume> volume_;
};

TEST_P(OntoARealStick, RerunsConvergeCasePairsKeepOneCopyAndOddNamesCostNoWrite) {
    // Each pair of a case pair has its own size, so that its copy tells
    // whose it is.
    test::write_file(src + "/plain.txt", "plain");
    test::write_file(src + "/a.txt", "lower");
    test::write_file(src + "/A.txt", "UPPER!");
    test::write_file(src + "/Dir/one", "1");
    test::write_file(src + "/dir/two", "22");
    test::write_file(src + "/odd.txt", "odd second");
    test::set_mtime(src + "/odd.txt", 1'700'000'001, 500'000'000);
    test::write_file(src + "/a:b", "colon");
    test::write_file(src + "/q?", "question");
    const std::map<std::string, std::string> source_before = test::snapshot(src);

    const test::RunOutcome first = test::mirror_run(src, dst);
    const auto recorded = [&](const std::string& record) {
        return std::find(first.skipped.begin(), first.skipped.end(), record) != first.skipped.end();
    };
    std::size_t records = 0;
    if (stick.case_blind) {
        // One name of each pair, whichever the source lists second.
        EXPECT_NE(recorded(same_entry(src + "/a.txt")), recorded(same_entry(src + "/A.txt"))) << test::listed(first);
        EXPECT_NE(recorded(same_entry(src + "/Dir")), recorded(same_entry(src + "/dir"))) << test::listed(first);
        records += 2;
    }
    if (stick.refuses_odd_names) {
        EXPECT_TRUE(recorded(name_not_held(src + "/a:b"))) << test::listed(first);
        EXPECT_TRUE(recorded(name_not_held(src + "/q?"))) << test::listed(first);
        records += 2;
    }
    EXPECT_EQ(first.skipped.size(), records) << test::listed(first);
    EXPECT_FALSE(has_temp_files(dst));

    for (int rerun = 1; rerun <= 2; ++rerun) {
        SCOPED_TRACE(rerun);
        const test::RunOutcome again = test::mirror_run(src, dst);
        EXPECT_EQ(again.stats, Stats{}) << test::listed(again);
        EXPECT_EQ(again.skipped, first.skipped);
        EXPECT_TRUE(again.lines.empty()) << test::listed(again);
    }
    // Whichever name of a pair was copied, its copy is its own.
    for (const std::string name : {"a.txt", "A.txt"}) {
        if (!recorded(same_entry(src + "/" + name))) {
            EXPECT_EQ(test::read_file(dst + "/" + name), test::read_file(src + "/" + name)) << name;
        }
    }
    EXPECT_EQ(test::snapshot(src), source_before);
}

TEST_P(OntoARealStick, ACaseOnlyRenameInTheSourceCostsNoBackup) {
    test::write_file(src + "/Readme.txt", "read me");
    for (const char* photo : {"p1.jpg", "p2.jpg", "p3.jpg"}) test::write_file(src + "/Photos/" + photo, photo);
    test::mirror_run(src, dst);
    ASSERT_EQ(::rename((src + "/Readme.txt").c_str(), (src + "/README.txt").c_str()), 0);
    ASSERT_EQ(::rename((src + "/Photos").c_str(), (src + "/PHOTOS").c_str()), 0);

    const test::RunOutcome run = test::mirror_run(src, dst);

    // Asked by the source's names, the backup holds every file; on a volume
    // that keeps case apart, the old names went and the new were copied.
    EXPECT_EQ(test::read_file(dst + "/README.txt"), "read me");
    for (const char* photo : {"p1.jpg", "p2.jpg", "p3.jpg"})
        EXPECT_EQ(test::read_file(dst + "/PHOTOS/" + photo), photo);
    EXPECT_TRUE(run.skipped.empty()) << test::listed(run);
    if (stick.case_blind) {
        // Nothing goes; fusefat loses sight of the files in a folder it has
        // just renamed, and they are copied again.
        EXPECT_EQ(run.stats.deleted_files + run.stats.deleted_dirs, 0u) << test::listed(run);
        if (stick.kind != VolumeKind::fat32) {
            EXPECT_EQ(run.stats, Stats{}) << test::listed(run);
        }
    } else {
        EXPECT_EQ(run.stats, (Stats{4, 1, 1, 1})) << test::listed(run);
    }
    EXPECT_EQ(test::mirror_run(src, dst).stats, Stats{});
}

INSTANTIATE_TEST_SUITE_P(Volumes, OntoARealStick, ::testing::ValuesIn(sticks), [](const auto& param_info) {
    std::string name(test::volume_kind_name(param_info.param.kind));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
}  // namespace velmora::mirror
