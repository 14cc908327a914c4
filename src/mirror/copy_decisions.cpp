/*
 * Turns what the walk learnt of one entry into a CopyAction, a step plus the skip records to make.
 * The walk asks decide_source_entry for each listed name. Where that answers compare, it gathers a
 * FilePairFacts and asks decide_file whether to copy. failed_file_record sorts which errors keep
 * their reason.
 */
#include "mirror/copy_decisions.h"

#include <utility>

#include "mirror/mirror_errors.h"
#include "mirror/run_words.h"
#include "mirror/volume_rules.h"

namespace velmora::mirror {

namespace {

CopyAction recording(SkipRecord record) { return {CopyAction::none, {std::move(record)}}; }

CopyAction failing(std::string_view s, const std::error_code& error) {
    return recording(failed_file_record(std::string(s), error));
}

}  // namespace

CopyAction decide_source_entry(const SourceEntryFacts& entry) {
    // This is tested before a refused name, so such an entry is only recorded and its kind, never
    // set by the walk, is not consulted.
    if (entry.lands_on_another_name)
        return recording({SkipRecord::other_error, std::string(entry.s), mirror_errc::same_target_entry});
    if (entry.name_refused) {
        // A folder the target cannot name is recorded under its target path as a folder not
        // created; any other entry is recorded under its source path.
        if (entry.kind == EntryKind::folder)
            return recording({SkipRecord::folder_not_created, std::string(entry.d), entry.name_refused});
        return recording({SkipRecord::other_error, std::string(entry.s), entry.name_refused});
    }
    CopyAction action;
    if (entry.renaming) {
        action.records.emplace_back(SkipRecord::other_error, std::string(entry.d),
                                    reason_text(mirror_errc::not_respelled, entry.renaming));
    }
    switch (entry.kind) {
    case EntryKind::folder: action.step = CopyAction::enter; break;
    case EntryKind::other:  // never opened
        action.records.emplace_back(SkipRecord::file_failed, std::string(entry.s));
        break;
    // A source kind is the one behind a link; what cannot be told is taken
    // as a file, whose copy then says why it failed.
    case EntryKind::file:
    case EntryKind::link:
    case EntryKind::unknown: action.step = CopyAction::compare; break;
    }
    return action;
}

SkipRecord record_beside_file(const SourceEntryFacts& entry, const std::error_code& why) {
    // The folder is recorded as not made under its target path; any other entry is recorded as a
    // failed file under its source path, without the reason.
    if (entry.kind == EntryKind::folder) return {SkipRecord::folder_not_created, std::string(entry.d), why};
    return {SkipRecord::file_failed, std::string(entry.s)};
}

CopyAction decide_file(const FilePairFacts& pair) {
    if (!pair.target) return {CopyAction::copy};
    const EntryStatus& target = *pair.target;
    if (target.kind == EntryKind::folder) {
        // A real folder where the file belongs is the deletion pass's to
        // empty and remove; a link to one is replaced by the copy.
        if (pair.target_link_error) return failing(pair.s, pair.target_link_error);
        if (!pair.target_is_link) return failing(pair.s, mirror_errc::folder_in_the_way);
        return {CopyAction::copy};
    }
    if (pair.source_error) return failing(pair.s, pair.source_error);
    if (pair.source.kind == EntryKind::other) return failing(pair.s, mirror_errc::not_a_regular_file);
    // Equal sizes, and a source time no later than the target's once rounded as the target's
    // volume keeps times: the empty action, so nothing is copied.
    if (pair.source.size == target.size &&
        time_as_kept({.time_step_seconds = pair.target_time_step_seconds}, pair.source.mtime_seconds) <=
            target.mtime_seconds)
        return {};
    return {CopyAction::copy};
}

SkipRecord failed_file_record(std::string s, const std::error_code& error) {
    // The engine's own refusals keep their error as the reason; every other error, the file
    // system's, gives a file_failed record holding only the path.
    if (error == mirror_errc::changed_during_copy || error == mirror_errc::folder_in_the_way ||
        error == mirror_errc::too_large_for_volume || error == mirror_errc::no_room ||
        error == mirror_errc::name_not_held || error == mirror_errc::would_decrypt)
        return {SkipRecord::other_error, std::move(s), error};
    return {SkipRecord::file_failed, std::move(s)};
}

}  // namespace velmora::mirror
