/*
 * Turns the facts gathered about one target entry into a single action, from plain data only.
 */
#include "mirror/deletion_decisions.h"

namespace velmora::mirror {

DeletionAction decide_target_entry(const TargetEntryFacts& entry) {
    const Presence& source = entry.source;
    switch (source.answer) {
    case Presence::absent: return {DeletionAction::remove};
    case Presence::unknown:
        if (entry.source_lost) return {DeletionAction::leave};
        return {DeletionAction::withhold, {Withholding::source_unknown, {}, source.error}};
    case Presence::present:
        if (source.other_spelling) return {DeletionAction::leave};
        return {DeletionAction::walk};
    }
    // Reached only for an answer none of the cases names: the entry stays.
    return {DeletionAction::leave};
}

DeletionAction decide_removal(const RemovalFacts& target) {
    if (!target.is_folder) return {DeletionAction::remove_entry};
    // A link to a folder skips the reach check and goes to remove_folder, whose tree removal
    // refuses links.
    if (!target.is_link && target.reach_refusal)
        return {DeletionAction::withhold, {Withholding::refused, {}, target.reach_refusal}};
    return {DeletionAction::remove_folder};
}

}  // namespace velmora::mirror
