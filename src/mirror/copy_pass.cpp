// The copy pass. Depth-first over the source, each folder's entries in
// listing order; every failure costs at most one subtree and one skip record.
// Both folders of a pair are held open while their entries are worked on,
// and every target folder is checked by identity before anything is written
// into it, so no link, mount or swap can turn a write on the source.
#include "mirror/copy_pass.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "mirror/copy_decisions.h"
#include "mirror/exclude_names.h"
#include "mirror/listing_figures.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/reach.h"
#include "mirror/run_words.h"
#include "mirror/target_admission.h"
#include "mirror/target_root.h"
#include "mirror/target_watch.h"
#include "mirror/volume_rules.h"

namespace velmora::mirror {

namespace {

// Where the target's volume matches a name to an entry spelt otherwise
// (letter case; on Windows also short names), which source name each entry
// of one target folder belongs to. A name the target holds exactly is its
// own; an entry found under another spelling is the first asking name's,
// and takes its spelling, unless that spelling is another source name or
// one the pass already gave out here: then the asking name would overwrite
// or remove another file's copy, and is left out. So is a name that is one
// already given out here under the volume's rules for letter case, whatever
// spelling the volume lists. A volume may list every name in its own
// spelling (lowntfs-3g's lower case): an entry listed as one name of a case
// pair that holds the other's copy by size and time is the other's.
class TargetSpellings {
public:
    TargetSpellings(FileSystem& fs, PairMetadata& metadata, TargetWatch& watch, std::string src, std::string dst,
                    std::vector<FolderEntry> source, const VolumeTraits& volume)
        : fs_(fs),
          metadata_(metadata),
          watch_(watch),
          src_(std::move(src)),
          dst_(std::move(dst)),
          source_(std::move(source)),
          volume_(volume) {}

    // False where the name lands on another source name's entry. A rename
    // to the source's spelling that fails leaves the old one and comes back
    // in `renaming`; the copy still goes to the entry, and the next run
    // tries again.
    bool take(const std::string& name, const std::string& d, std::error_code& renaming) {
        std::string key = fs_.case_key(name);
        if ((taken_.contains(key) && names_match()) || !takes_own_entry(name, d, renaming)) return false;
        taken_.insert(std::move(key));
        return true;
    }

private:
    // A volume that could not yet say how it matches letter case is asked
    // again: by now it may hold the entry it needs to tell.
    bool names_match() {
        if (!volume_.case_told) fs_.volume_traits(dst_, volume_);
        return volume_.names_match_another_spelling;
    }

    bool takes_own_entry(const std::string& name, const std::string& d, std::error_code& renaming) {
        if (given_.contains(name) || metadata_.target_lists(name)) return give(name);
        EntryStatus found;
        std::string held;
        // Nothing there, or nothing to be learnt: the usual steps decide.
        if (fs_.status(d, found) || fs_.entry_name(d, held) || held == name) return give(name);
        if (given_.contains(held)) return false;
        if (source_.find(held) != nullptr && !holds_copy_of(found, name, held)) return false;
        given_.insert(held);
        // A folder moved out of the target is changed no more: the walk
        // stops at its next change.
        if (!watch_.before_change()) renaming = fs_.rename_entry(join_path(dst_, held), name);
        return give(name);
    }

    bool give(const std::string& name) {
        given_.insert(name);
        return true;
    }

    // Whether the target entry `found`, listed as the source name `held`,
    // is by its size and time the copy of `name`'s file and not of
    // `held`'s: both one name under the volume's rules for letter case.
    bool holds_copy_of(const EntryStatus& found, const std::string& name, const std::string& held) {
        if (!fs_.same_name_by_case_rules(name, held)) return false;
        const auto is_copy_of = [&](const std::string& source_name) {
            EntryStatus source;
            return !fs_.status(join_path(src_, source_name), source) && source.size == found.size &&
                   time_as_kept(volume_, source.mtime_seconds) <= found.mtime_seconds;
        };
        return is_copy_of(name) && !is_copy_of(held);
    }

    FileSystem& fs_;
    PairMetadata& metadata_;
    TargetWatch& watch_;
    std::string src_;
    std::string dst_;
    ListedNames source_;
    VolumeTraits volume_;
    std::set<std::string, std::less<>> given_;
    std::set<std::string, std::less<>> taken_;  // case keys of the names given an entry
};

class CopyWalk {
public:
    CopyWalk(FileSystem& fs, SkippedFiles& skipped_files, Stats& stats)
        : fs_(fs), skipped_files_(skipped_files), stats_(stats) {}

    void run(const std::string& src, const std::string& dst, RunRoots& held) {
        // A source root that cannot be entered cannot be placed against the
        // target either: nothing is made or written.
        const EnteredFolder source_root(fs_, src, Links::follow);
        if (source_root.error()) {
            skip({SkipRecord::access_denied, src, source_root.error()});
            return;
        }
        held.source = source_root.status().id;
        EntryStatus target;
        bool created = false;
        if (fs_.status(dst, target)) {
            if (const std::error_code error = make_target_root(fs_, src, source_root.status(), dst)) {
                skip({SkipRecord::folder_not_created, dst, error});
                return;
            }
            ++stats_.copied_dirs;
            created = true;
        }
        const EnteredFolder target_root(fs_, dst, Links::follow);
        if (target_root.error()) {
            copy_beside_file(src, dst, target_root.error());
            return;
        }
        if (const std::error_code refusal = Reach::take(fs_, src, source_root.status(), dst, target_root.status(), reach_)) {
            if (refusal != mirror_errc::same_folder) skip({SkipRecord::other_error, dst, refusal});
            return;
        }
        // Only a pair the pass took on is the deletion pass's to work in.
        held.target = target_root.status().id;
        target_root_ = target_root.status().id;
        source_folders_.push_back(source_root.status().id);
        copy_folder(src, dst, {target_root.status().id, target_root.status().id}, created);
    }
    // A target folder held by the walk: its identity, and the folder it must
    // stay below (the target root, or the folder a link in the target led to).
    struct HeldTarget {
        FileId id;
        FileId anchor;
    };

    // One folder pair, both held: bring each source entry over. A target
    // folder made by the pass just now holds nothing to compare with. A
    // name that cannot be joined to a path is no entry the walk can pair.

    void copy_folder(const std::string& src, const std::string& dst, const HeldTarget& held, bool target_is_new,
                     TargetWatch* above = nullptr) {
        std::vector<FolderEntry> entries;
        if (const std::error_code error = fs_.list_folder(src, entries)) {
            skip({SkipRecord::access_denied, src, error});
            return;
        }
        PairMetadata metadata(fs_, dst, target_is_new);
        TargetWatch watch(fs_, dst, held.id, held.anchor, changes_, above);
        // A volume that cannot say is taken as what it answers in `volume`.
        VolumeTraits volume;
        fs_.volume_traits(dst, volume);
        std::optional<TargetSpellings> spellings;
        if (volume.names_match_another_spelling) spellings.emplace(fs_, metadata, watch, src, dst, entries, volume);
        for (const FolderEntry& entry : entries) {
            if (is_excluded(entry.name)) continue;
            const std::string s = join_path(src, entry.name);
            if (!is_joinable_name(entry.name)) {
                skip({SkipRecord::other_error, s, mirror_errc::unjoinable_name});
                continue;
            }
            const std::string d = join_path(dst, entry.name);
            SourceEntryFacts facts{s, d};
            facts.name_refused = name_refused(volume, entry.name);
            facts.lands_on_another_name =
                !facts.name_refused && spellings && !spellings->take(entry.name, d, facts.renaming);
            if (!facts.lands_on_another_name) facts.kind = source_kind(entry, s);
            const CopyAction action = decide_source_entry(facts);
            for (const SkipRecord& record : action.records) skip(record);
            if (action.step == CopyAction::enter) enter_subfolder(s, d, held, watch);
            if (action.step == CopyAction::compare) copy_file_entry(s, d, entry, metadata, volume, watch);
            if (watch.stopped()) {
                if (const std::error_code& left = watch.refusal()) skip({SkipRecord::other_error, dst, left});
                return;
            }
        }
    }

    // A source folder whose target counterpart is a file (or cannot be
    // entered as a folder): nothing can be made below it, so each entry
    // directly inside gets its record and nothing deeper is examined.
    void copy_beside_file(const std::string& src, const std::string& dst, const std::error_code& why) {
        std::vector<FolderEntry> entries;
        if (const std::error_code error = fs_.list_folder(src, entries)) {
            skip({SkipRecord::access_denied, src, error});
            return;
        }
        for (const FolderEntry& entry : entries) {
            if (is_excluded(entry.name)) continue;
            const std::string s = join_path(src, entry.name);
            if (!is_joinable_name(entry.name)) {
                skip({SkipRecord::other_error, s, mirror_errc::unjoinable_name});
                continue;
            }
            const std::string d = join_path(dst, entry.name);
            skip(record_beside_file({.s = s, .d = d, .kind = source_kind(entry, s)}, why));
        }
    }

    // The kind the listing gives, or, for a link or where it does not say,
    // the kind behind the name; an entry that cannot be examined (a broken
    // link) is taken as a file, whose copy then fails.
    EntryKind source_kind(const FolderEntry& entry, const std::string& s) {
        if (entry.kind == EntryKind::file || entry.kind == EntryKind::folder || entry.kind == EntryKind::other)
            return entry.kind;
        EntryStatus status;
        if (fs_.status(s, status)) return EntryKind::file;
        return status.kind;
    }

    // A folder that leads back into the walk (a link to one of its own
    // ancestors, or the run's own target inside the source) is passed over
    // with one record; anything else is walked.
    void enter_subfolder(const std::string& s, const std::string& d, const HeldTarget& parent, TargetWatch& watch) {
        const EnteredFolder source(fs_, s, Links::follow);
        if (source.error()) {
            skip({SkipRecord::access_denied, s, source.error()});
            return;
        }
        const FileId& id = source.status().id;
        std::error_code refusal;
        if (target_root_ && id == *target_root_) refusal = mirror_errc::target_inside_source;
        if (std::find(source_folders_.begin(), source_folders_.end(), id) != source_folders_.end())
            refusal = mirror_errc::folder_loop;
        if (refusal) {
            skip({SkipRecord::access_denied, s, refusal});
            return;
        }
        if (source_folders_.size() > static_cast<std::size_t>(MAX_NESTING)) throw NestingTooDeep(s);
        std::optional<EnteredFolder> target;
        bool created = false;
        bool through_link = false;
        if (!enter_target_folder(s, d, target, created, through_link, watch)) return;
        const FileId& target_id = target->status().id;
        source_folders_.push_back(id);
        copy_folder(s, d, {target_id, through_link ? target_id : parent.anchor}, created, &watch);
        source_folders_.pop_back();
    }

    // Holds the target folder of a pair (admit_target_folder). False, with
    // the record made, where nothing may be written into it.
    bool enter_target_folder(const std::string& s, const std::string& d, std::optional<EnteredFolder>& target,
                             bool& created, bool& through_link, TargetWatch& watch) {
        const TargetAdmission admission = admit_target_folder(fs_, *reach_, watch, d, target);
        created = admission.created;
        through_link = admission.through_link;
        if (admission.created) ++stats_.copied_dirs;
        if (admission.record) skipped_files_.push_back(*admission.record);
        if (admission.outcome == TargetAdmission::file_in_place)
            copy_beside_file(s, d, std::make_error_code(std::errc::not_a_directory));
        return admission.outcome == TargetAdmission::admitted;
    }

    // Compare, copy, count: one guard around the three steps of a file.
    void copy_file_entry(const std::string& s, const std::string& d, const FolderEntry& entry,
                         PairMetadata& metadata, const VolumeTraits& volume, TargetWatch& watch) {
        LeftTemp left;
        try {
            FilePairFacts pair = learn_file_pair(s, d, entry, metadata);
            pair.target_time_step_seconds = volume.time_step_seconds;
            const CopyAction action = decide_file(pair);
            for (const SkipRecord& record : action.records) skip(record);
            if (action.step == CopyAction::copy && !watch.before_change()) copy_file(s, d, left);
        } catch (const NestingTooDeep&) {
            throw;
        } catch (const std::exception& e) {
            // The file system answers with error codes; what is thrown here
            // is another kind of failure (memory exhausted, for one).
            skip({SkipRecord::other_error, s, e.what()});
        }
        if (!left.path.empty())
            skip({SkipRecord::other_error, left.path, reason_text(mirror_errc::temp_file_left, left.error)});
    }

    // What the change test needs of a pair, asked no further than it needs:
    // nothing more where the target has no entry; whether a folder target
    // is itself a link; the source's figures beside any other target.
    FilePairFacts learn_file_pair(const std::string& s, const std::string& d, const FolderEntry& entry,
                                  PairMetadata& metadata) {
        FilePairFacts pair{.s = s};
        EntryStatus target;
        if (metadata.target_status(entry, d, target)) return pair;
        pair.target = target;
        if (target.kind == EntryKind::folder) {
            EntryStatus itself;
            pair.target_link_error = fs_.link_status(d, itself);
            pair.target_is_link = itself.kind == EntryKind::link;
        } else {
            pair.source_error = metadata.source_status(entry, s, pair.source);
        }
        return pair;
    }

    void copy_file(const std::string& s, const std::string& d, LeftTemp& left) {
        if (const std::error_code error = fs_.copy_file(s, d, left)) return skip(failed_file_record(s, error));
        ++stats_.copied_files;
    }

    void skip(SkipRecord record) { skipped_files_.push_back(std::move(record)); }

    FileSystem& fs_;
    SkippedFiles& skipped_files_;
    Stats& stats_;
    std::optional<Reach> reach_;
    std::optional<FileId> target_root_;
    std::size_t changes_ = 0;  // the walk's changes in the target, for TargetWatch
    // Identities of the source folders from the run's root down to the one
    // being walked.
    std::vector<FileId> source_folders_;
};

}  // namespace

void custom_copy(FileSystem& fs, const std::string& src, const std::string& dst, SkippedFiles& skipped_files,
                 Stats& stats, RunRoots* held) {
    const WalkScope scope(fs);
    RunRoots roots;
    CopyWalk(fs, skipped_files, stats).run(src, dst, roots);
    if (held != nullptr) *held = roots;
}

void custom_copy(const std::string& src, const std::string& dst, SkippedFiles& skipped_files, Stats& stats) {
    custom_copy(real_file_system(), src, dst, skipped_files, stats);
}

}  // namespace velmora::mirror
