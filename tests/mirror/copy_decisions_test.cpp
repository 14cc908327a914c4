// The copy pass's decisions as tables, without a file system: what becomes
// of a listed source entry, the change test on a file pair, and which
// failures keep their reason in the record.
#include "mirror/copy_decisions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "mirror/mirror_errors.h"

namespace velmora::mirror {
namespace {

// S and D are the source and target paths of every row; D shows up in an expected record only
// where the pass records the target-side path.
const std::string S = "/src/a.txt";
const std::string D = "/dst/a.txt";
// DENIED is the operating-system failure the tables feed in; its message is what a reason gets
// joined with.
const std::error_code DENIED = std::make_error_code(std::errc::permission_denied);

// The message text of one of the engine's own error codes, the form a record's reason takes.
std::string reason(mirror_errc code) { return make_error_code(code).message(); }

// Fills an EntryStatus with a kind, a size and a whole-second modification time; folders and other
// kinds take the zero defaults.
EntryStatus status_of(EntryKind kind, std::uint64_t size = 0, std::int64_t mtime_seconds = 0) {
    EntryStatus status;
    status.kind = kind;
    status.size = size;
    status.mtime_seconds = mtime_seconds;
    return status;
}

EntryStatus file_of(std::uint64_t size, std::int64_t mtime_seconds) {
    return status_of(EntryKind::file, size, mtime_seconds);
}

// A target folder's status; its size and time play no part in the rows that use it.
const EntryStatus FOLDER = status_of(EntryKind::folder);

TEST(CopyDecisions, ASourceEntryIsEnteredComparedOrRecorded) {
    struct Row {
        const char* what;
        SourceEntryFacts entry;
        CopyAction action;
    };
    // A failed rename gives an other_error record under the target path, whose reason is the
    // not_respelled message and the system message joined by ": ".
    const SkipRecord not_respelled{SkipRecord::other_error, D,
                                   reason(mirror_errc::not_respelled) + ": " + DENIED.message()};
    // Each row gives the facts about one listed entry and the expected action together with its
    // records, in order; in the last row the rename record comes before the device's own record.
    const Row rows[] = {
        {"a folder is entered", {.s = S, .d = D, .kind = EntryKind::folder}, {CopyAction::enter}},
        {"a file is compared", {.s = S, .d = D, .kind = EntryKind::file}, {CopyAction::compare}},
        {"a device, pipe or socket is recorded and never opened",
         {.s = S, .d = D, .kind = EntryKind::other},
         {CopyAction::none, {SkipRecord{SkipRecord::file_failed, S}}}},
        {"a name landing on another source name's entry is left out",
         {.s = S, .d = D, .lands_on_another_name = true},
         {CopyAction::none, {SkipRecord{SkipRecord::other_error, S, reason(mirror_errc::same_target_entry)}}}},
        {"a failed rename is recorded and the file still compared",
         {.s = S, .d = D, .renaming = DENIED, .kind = EntryKind::file},
         {CopyAction::compare, {not_respelled}}},
        {"a failed rename is recorded and the folder still entered",
         {.s = S, .d = D, .renaming = DENIED, .kind = EntryKind::folder},
         {CopyAction::enter, {not_respelled}}},
        {"a failed rename is recorded before a device's own record",
         {.s = S, .d = D, .renaming = DENIED, .kind = EntryKind::other},
         {CopyAction::none, {not_respelled, SkipRecord{SkipRecord::file_failed, S}}}},
    };
    // SCOPED_TRACE tags any failed expectation with the row's text, so one loop still tells which
    // row failed.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(decide_source_entry(row.entry), row.action);
    }
}

// Inside a source folder whose target counterpart is a file, nothing can be
// made: each entry gets its record, under the path the pass could not use.
TEST(CopyDecisions, AnEntryBesideATargetFileIsRecordedByItsKind) {
    // The error met when the target counterpart, a file, was to be used as a folder; only the
    // folder row keeps its message.
    const std::error_code not_a_folder = std::make_error_code(std::errc::not_a_directory);
    struct Row {
        EntryKind kind;
        SkipRecord record;
    };
    // A subfolder becomes a folder_not_created record under its target path with the error's
    // message; a file or other entry becomes a bare file_failed record under its source path.
    const Row rows[] = {
        {EntryKind::folder, {SkipRecord::folder_not_created, D, not_a_folder.message()}},
        {EntryKind::file, {SkipRecord::file_failed, S}},
        {EntryKind::other, {SkipRecord::file_failed, S}},
    };
    for (const Row& row : rows) {
        // EntryKind has no text form here, so the trace shows its number.
        SCOPED_TRACE(static_cast<int>(row.kind));
        EXPECT_EQ(record_beside_file({.s = S, .d = D, .kind = row.kind}, not_a_folder), row.record);
    }
}

TEST(CopyDecisions, TheChangeTestCopiesWhatIsMissingOrDiffers) {
    struct Row {
        const char* what;
        FilePairFacts pair;
        CopyAction action;
    };
    // The two outcomes that carry no record: copy the file, or leave it as it is.
    const CopyAction copy{CopyAction::copy};
    const CopyAction unchanged{CopyAction::none};
    // Times count in whole seconds: with equal sizes only a newer source is copied (101 against
    // 100, while 99 or 100 is left), and a differing size is copied whatever the times (6 bytes at
    // 200 against 5 at 100). A missing target is copied, a real folder target gives a
    // folder_in_the_way record, a link to a folder is copied over, and a link question that fails
    // records the path bare.
    const Row rows[] = {
        {"no target entry", {.s = S}, copy},
        {"same size, same second", {.s = S, .target = file_of(5, 100), .source = file_of(5, 100)}, unchanged},
        {"same size, source older", {.s = S, .target = file_of(5, 100), .source = file_of(5, 99)}, unchanged},
        {"same size, source one second later", {.s = S, .target = file_of(5, 100), .source = file_of(5, 101)}, copy},
        {"another size, target newer", {.s = S, .target = file_of(6, 200), .source = file_of(5, 100)}, copy},
        {"a real folder in the file's place",
         {.s = S, .target = FOLDER},
         {CopyAction::none, {SkipRecord{SkipRecord::other_error, S, reason(mirror_errc::folder_in_the_way)}}}},
        {"a link to a folder in the file's place", {.s = S, .target = FOLDER, .target_is_link = true}, copy},
        {"a folder target that cannot be asked whether it is a link",
         {.s = S, .target = FOLDER, .target_link_error = DENIED},
         {CopyAction::none, {SkipRecord{SkipRecord::file_failed, S}}}},
        {"a source that cannot be examined",
         {.s = S, .target = file_of(5, 100), .source_error = DENIED},
         {CopyAction::none, {SkipRecord{SkipRecord::file_failed, S}}}},
        {"a source that is no regular file",
         {.s = S, .target = file_of(5, 100), .source = status_of(EntryKind::other)},
         {CopyAction::none, {SkipRecord{SkipRecord::file_failed, S}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(decide_file(row.pair), row.action);
    }
}

// The engine's own refusals of a copy say why; every failure of the file
// system, access denied included, stands as the bare path.
TEST(CopyDecisions, OnlyTheEnginesOwnRefusalsKeepTheirReason) {
    struct Row {
        std::error_code error;
        SkipRecord record;
    };
    // Only changed_during_copy and folder_in_the_way keep their message as other_error records;
    // not_a_regular_file, although it is one of the engine's codes, is recorded bare like the
    // system errors.
    const Row rows[] = {
        {DENIED, {SkipRecord::file_failed, S}},
        {std::make_error_code(std::errc::no_space_on_device), {SkipRecord::file_failed, S}},
        {mirror_errc::not_a_regular_file, {SkipRecord::file_failed, S}},
        {mirror_errc::changed_during_copy, {SkipRecord::other_error, S, reason(mirror_errc::changed_during_copy)}},
        {mirror_errc::folder_in_the_way, {SkipRecord::other_error, S, reason(mirror_errc::folder_in_the_way)}},
    };
    for (const Row& row : rows) {
        // The error's message names the failing row.
        SCOPED_TRACE(row.error.message());
        EXPECT_EQ(failed_file_record(S, row.error), row.record);
    }
}

}  // namespace
}  // namespace velmora::mirror
