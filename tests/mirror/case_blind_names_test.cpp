// Whole runs on a file system that matches names without regard to letter
// case, as Windows does, held in memory so that they run on any platform:
// a target name in other letter case is the source name's counterpart, takes
// its spelling, and is never removed as a name the source lacks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mirror/mirror_errors.h"
#include "mirror/run_mirror.h"
#include "support/forwarding_file_system.h"
#include "support/memory_file_system.h"
#include "support/mirror_run.h"

namespace velmora::mirror {
namespace {

using test::MemoryFileSystem;

MemoryFileSystem::Traits windows_like(bool listed_figures) {
    return {.case_blind = true, .listed_figures = listed_figures};
}

using Unrenamable = test::UnrenamableFileSystem;

// The same runs with listings that carry figures (as Windows') and without.
class CaseBlindNames : public ::testing::TestWithParam<bool> {
protected:
    CaseBlindNames() : fs_(windows_like(GetParam())) {}
    MemoryFileSystem fs_;
};

TEST_P(CaseBlindNames, ANameInOtherLetterCaseIsTheCounterpartAndTakesTheSourcesSpelling) {
    struct Case {
        const char* what;
        const char* target_content;
        std::int64_t target_seconds;  // the source's are 1'000
        Stats stats;
    };
    const Case cases[] = {
        {"the same file", "same", 1'000, Stats{0, 0, 0, 0}},
        {"a changed file", "older", 500, Stats{1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem fs(windows_like(GetParam()));
        fs.write("/src/report.txt", "same", 1'000);
        fs.write("/dst/Report.TXT", c.target_content, c.target_seconds);

        const test::RunOutcome run = test::mirror_run("/src", "/dst", fs);

        EXPECT_EQ(fs.snapshot("/dst"), (std::map<std::string, std::string>{{"report.txt", "same"}})) << test::listed(run);
        EXPECT_EQ(run.stats, c.stats);
        EXPECT_TRUE(run.skipped.empty()) << test::listed(run);
        EXPECT_TRUE(run.lines.empty()) << test::listed(run);
    }
}

TEST_P(CaseBlindNames, AFolderInOtherLetterCaseIsWalkedNotDoubled) {
    fs_.write("/src/photos/new.jpg", "new");
    fs_.write("/src/photos/Same.jpg", "same", 1'000);
    fs_.write("/dst/PHOTOS/same.JPG", "same", 1'000);
    fs_.write("/dst/PHOTOS/gone.jpg", "stale");

    const test::RunOutcome run = test::mirror_run("/src", "/dst", fs_);

    EXPECT_EQ(fs_.snapshot("/dst"), (std::map<std::string, std::string>{
                                        {"photos", "dir"}, {"photos/Same.jpg", "same"}, {"photos/new.jpg", "new"}}))
        << test::listed(run);
    EXPECT_EQ(run.stats, (Stats{1, 0, 1, 0}));
}

// Another program keeps the copy from being renamed: it keeps its old
// spelling, and a record says so and why.
TEST_P(CaseBlindNames, ACaseOnlyRenameThatFailsGetsARecord) {
    Unrenamable fs(fs_);
    fs_.write("/src/report.txt", "same", 1'000);
    fs_.write("/dst/Report.TXT", "same", 1'000);

    const test::RunOutcome run = test::mirror_run("/src", "/dst", fs);

    EXPECT_EQ(fs_.snapshot("/dst"), (std::map<std::string, std::string>{{"Report.TXT", "same"}}));
    ASSERT_EQ(run.skipped.size(), 1u) << test::listed(run);
    EXPECT_EQ(run.skipped.front(), "[その他エラー] /dst/report.txt (" +
                                       make_error_code(mirror_errc::not_respelled).message() + ": " +
                                       std::make_error_code(std::errc::permission_denied).message() + ")");
    EXPECT_TRUE(run.lines.empty()) << test::listed(run);
}

// A name that the target holds in another spelling only is no absence: the
// deletion pass leaves it, whatever spelling it has.
TEST_P(CaseBlindNames, ATargetNameTheSourceHoldsInOtherLetterCaseStays) {
    Unrenamable fs(fs_);
    fs_.write("/src/Docs/a.txt", "a", 1'000);
    fs_.write("/dst/DOCS/a.txt", "a", 1'000);

    const test::RunOutcome run = test::mirror_run("/src", "/dst", fs);

    EXPECT_EQ(fs_.snapshot("/dst"), (std::map<std::string, std::string>{{"DOCS", "dir"}, {"DOCS/a.txt", "a"}}))
        << test::listed(run);
    EXPECT_EQ(run.stats.deleted_files + run.stats.deleted_dirs, 0u) << test::listed(run);
}

INSTANTIATE_TEST_SUITE_P(Listings, CaseBlindNames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& listing) {
                             return std::string(listing.param ? "WithFigures" : "NamesAndKindsOnly");
                         });

}  // namespace
}  // namespace velmora::mirror
