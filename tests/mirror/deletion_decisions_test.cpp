// The deletion pass's decisions as tables, without a file system: what
// becomes of a target entry by what the source says of its name, and how an
// entry the source lacks is removed.
#include "mirror/deletion_decisions.h"

#include <gtest/gtest.h>

#include <system_error>

#include "mirror/mirror_errors.h"

namespace velmora::mirror {
namespace {

// The failure the source side reports in the rows where it cannot be asked.
const std::error_code IO_ERROR = std::make_error_code(std::errc::io_error);

// Builds a Presence from an answer, an empty error, whether the source entry is a file, and
// whether the source has the name only in another spelling.
Presence says(Presence::Answer answer, bool source_is_file = false, bool other_spelling = false) {
    return {answer, {}, source_is_file, other_spelling};
}

TEST(DeletionDecisions, ATargetEntryGoesOnlyWhereTheSourceLacksItsName) {
    struct Row {
        const char* what;
        TargetEntryFacts entry;
        DeletionAction action;
    };
    // A name the source has only in another spelling is left, not walked. An unknown answer
    // withholds the removal and keeps the error, unless the entry's second field says the source
    // root is gone and a notice has said so; then the entry is simply left.
    const Row rows[] = {
        {"the source lacks the name", {says(Presence::absent)}, {DeletionAction::remove}},
        {"the source has a folder of that name", {says(Presence::present)}, {DeletionAction::walk}},
        {"the source has a file of that name", {says(Presence::present, true)}, {DeletionAction::walk}},
        {"the source has the name only in another spelling",
         {says(Presence::present, false, true)},
         {DeletionAction::leave}},
        {"the source cannot be asked",
         {{Presence::unknown, IO_ERROR}},
         {DeletionAction::withhold, {Withholding::source_unknown, {}, IO_ERROR}}},
        {"the source root is gone, and a notice has said so",
         {{Presence::unknown, IO_ERROR}, true},
         {DeletionAction::leave}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(decide_target_entry(row.entry), row.action);
    }
}

TEST(DeletionDecisions, AFolderGoesWholeUnlessOutOfReach) {
    // The refusal used for a folder out of reach; the expected withholding carries this same
    // error.
    const std::error_code inside_source = make_error_code(mirror_errc::inside_source_tree);
    struct Row {
        const char* what;
        RemovalFacts target;
        DeletionAction action;
    };
    // Anything that is not a folder is removed as a single entry, and a folder goes whole unless a
    // reach refusal is set, in which case it is withheld with that refusal. A link to a folder
    // still goes to whole-folder removal, which refuses it there.
    const Row rows[] = {
        {"a file or a link to one", {}, {DeletionAction::remove_entry}},
        {"a real folder", {.is_folder = true}, {DeletionAction::remove_folder}},
        {"a real folder out of reach",
         {.is_folder = true, .reach_refusal = inside_source},
         {DeletionAction::withhold, {Withholding::refused, {}, inside_source}}},
        // The whole-folder removal refuses a link itself, with its own line.
        {"a link to a folder", {.is_folder = true, .is_link = true}, {DeletionAction::remove_folder}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(decide_removal(row.target), row.action);
    }
}

}  // namespace
}  // namespace velmora::mirror
