// The read-only mark of a target entry as a change meets it.
#include "mirror/read_only_rule.h"

#include <gtest/gtest.h>

namespace velmora::mirror {
namespace {

// Each row gives a target entry's read-only mark, whether it counts as itself (a folder or link,
// going by the row texts), and its number of names, with the step expected for a change to it.
TEST(ReadOnlyRule, OnlyTheRunsOwnMarkIsLiftedAndAnotherFilesIsRefused) {
    struct Case {
        const char* what;
        MarkedEntry entry;
        ReadOnlyStep step;
    };
    // Only a marked plain file with one name has its mark lifted. A second name may be shared with
    // another file, so that row is refused. Folders and links are changed as they stand, whatever
    // their count.
    const Case cases[] = {
        {"a file without the mark", {false, false, 1}, ReadOnlyStep::change},
        {"a file without the mark, with a second name", {false, false, 2}, ReadOnlyStep::change},
        {"the run's own read-only copy", {true, false, 1}, ReadOnlyStep::lift_then_change},
        {"a read-only file with a second name, maybe the source's", {true, false, 2}, ReadOnlyStep::refuse},
        {"a read-only folder or link counts as itself", {true, true, 1}, ReadOnlyStep::change},
        {"a read-only link with a second name", {true, true, 3}, ReadOnlyStep::change},
    };
    for (const Case& c : cases) {
        // Labels any failure with the row's text, so one loop still shows which row went wrong.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_only_step(c.entry), c.step);
    }
}

}  // namespace
}  // namespace velmora::mirror
