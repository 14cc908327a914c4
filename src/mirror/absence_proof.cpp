#include "mirror/absence_proof.h"

#include "common/system_errors.h"
#include "mirror/paths.h"
#include "mirror/run_words.h"

namespace velmora::mirror {

namespace {

bool is_absence(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// How following a link that exists fails when there is nothing behind it:
// its target is gone, or the links go round. Where a folder on the way is
// missing, the drive, volume or share the target lies on may be the one
// gone: that proves nothing.
bool leads_nowhere(const std::error_code& error) {
    return (is_absence(error) && !is_missing_on_the_way(error)) || error == std::errc::too_many_symbolic_link_levels;
}

}  // namespace

// Present, absent, or unknown where the source cannot be examined. A source
// counterpart that is a file holds nothing. A name the listing holds as a
// plain file or folder is present without asking again; a link is asked
// about, and a broken one counts as absent, as the existence test follows
// links. Where the target's volume matches names in another spelling, a
// name the listing lacks may be a source name in another letter case, which
// the target matched to that name's copy: the source is asked for the name
// as it lists it, and the answer is absent only where that is "no such
// entry"; one the listing lacks in every letter case is absent, whatever
// the system would match to it when asked (a short name such as REPO~1.TXT
// opens another file's long name). Such an entry is left as it is, and not
// walked: the copy pass gives every target entry its source name's
// spelling, so one still spelt otherwise is one it could not rename, or one
// that belongs to another source name, whose copies a walk against this
// name would remove.
Presence AbsenceProof::ask(const SourceListing& listing, const std::string& src, const std::string& name,
                           const VolumeTraits& target) {
    if (listing.is_file) return {Presence::absent, {}};
    const FolderEntry* listed = listing.names.find(name);
    if (listed != nullptr && (listed->kind == EntryKind::file || listed->kind == EntryKind::folder ||
                              listed->kind == EntryKind::other))
        return {Presence::present, {}, listed->kind != EntryKind::folder};
    const FolderEntry* spelt = nullptr;
    if (listed == nullptr && target.names_match_another_spelling) {
        spelt = listing.names.find_by_case_rules(fs_, name);
        if (spelt == nullptr) {
            if (const std::error_code root_error = check_source_root()) return {Presence::unknown, root_error};
            return {Presence::absent, {}};
        }
    }
    const std::string s = join_path(src, spelt != nullptr ? spelt->name : name);
    EntryStatus status;
    const std::error_code error = fs_.status(s, status);
    if (!error) return {Presence::present, {}, status.kind != EntryKind::folder, spelt != nullptr};
    EntryStatus itself;
    if (!fs_.link_status(s, itself)) {
        // The name is there: a link that leads nowhere (its target gone,
        // or a loop) counts as absent; one whose target cannot be
        // examined, or anything else contradicting the first answer, is
        // left alone.
        if (itself.kind == EntryKind::link && leads_nowhere(error)) return {Presence::absent, {}};
        return {Presence::unknown, error};
    }
    if (!is_absence(error)) return {Presence::unknown, error};
    if (const std::error_code root_error = check_source_root()) return {Presence::unknown, root_error};
    return {Presence::absent, {}};
}

// Once the source root's name leads elsewhere or nowhere, nothing more is
// removed in this pass; one line says so.
std::error_code AbsenceProof::check_source_root() {
    EntryStatus root;
    std::error_code error = fs_.status(source_root_, root);
    if (!error && root.id != source_root_id_) error = std::make_error_code(std::errc::no_such_device);
    if (error && !source_lost_) {
        source_lost_ = true;
        sink_.deletion_notice({DeletionNotice::withheld, target_root_,
                               withheld_reason_text({Withholding::source_root_lost, source_root_, error})});
    }
    return error;
}

}  // namespace velmora::mirror
