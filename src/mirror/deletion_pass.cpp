// The deletion pass. It removes a target entry only on proof that the source
// lacks it: the source folder was listed and does not hold the name, and
// the file system, asked for that name in that folder, answers "no such
// entry". Both folders of a pair are held open while their entries are
// worked on, so the answers and the removals concern the folders that were
// checked. Where the source cannot be examined, or a target folder lies in
// the source tree or above either root, nothing is removed there and one
// diagnostic line says why.
#include "mirror/deletion_pass.h"

#include <algorithm>
#include <vector>

#include "mirror/absence_proof.h"
#include "mirror/deletion_decisions.h"
#include "mirror/exclude_names.h"
#include "mirror/listing_figures.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/reach.h"
#include "mirror/run_words.h"
#include "mirror/target_watch.h"

namespace velmora::mirror {

namespace {

class DeletionWalk {
public:
    DeletionWalk(FileSystem& fs, Stats& stats, RunSink& sink) : fs_(fs), stats_(stats), sink_(sink) {}

    void run(const std::string& src, const std::string& dst, const std::optional<RunRoots>& held) {
        const EnteredFolder target_root(fs_, dst, Links::follow);
        if (target_root.error()) return;  // an unlistable target is passed over
        if (held && !same_root(target_root, held->target)) {
            withhold(dst, {Withholding::target_root_unconfirmed, dst, mirror_errc::root_changed});
            return;
        }
        const EnteredFolder source_root(fs_, src, Links::follow);
        if (!take_source_root(src, dst, source_root, held)) return;
        if (const std::error_code refusal = Reach::take(fs_, src, source_root.status(), dst, target_root.status(), reach_)) {
            if (refusal != mirror_errc::same_folder) withhold(dst, {Withholding::refused, {}, refusal});
            return;
        }
        absence_.emplace(fs_, sink_, src, reach_->source_root_id(), dst);
        target_folders_.push_back(target_root.status().id);
        anchors_.push_back(target_root.status().id);
        clean_folder(src, dst, list_source(src, dst));
    }

private:
    void report_failed_removal(const std::string& path, const std::error_code& error) {
        sink_.deletion_notice({DeletionNotice::removal_failed, path, error.message()});
    }

    // Deliberately not removed: the source could not vouch for the absence, or
    // the entry belongs to the source tree.
    void withhold(const std::string& path, const WithheldReason& reason) {
        sink_.deletion_notice({DeletionNotice::withheld, path, withheld_reason_text(reason)});
    }

    static bool same_root(const EnteredFolder& root, const std::optional<FileId>& held) {
        return held && root.status().id == *held;
    }

    // The source root must answer as a folder, and as the folder the copy
    // pass held; otherwise the pass removes nothing at all.
    bool take_source_root(const std::string& src, const std::string& dst, const EnteredFolder& root,
                          const std::optional<RunRoots>& held) {
        std::error_code error = root.error();
        if (!error && held && !same_root(root, held->source)) error = mirror_errc::root_changed;
        if (error) {
            withhold(dst, {Withholding::source_root_unconfirmed, src, error});
            return false;
        }
        return true;
    }

    // The listing of a held source folder. Where it fails, nothing in the
    // target folder may go: one line says so.
    std::optional<SourceListing> list_source(const std::string& src, const std::string& dst) {
        std::vector<FolderEntry> entries;
        if (const std::error_code error = fs_.list_folder(src, entries)) {
            withhold(dst, {Withholding::source_not_listed, src, error});
            return std::nullopt;
        }
        return SourceListing{false, ListedNames(std::move(entries))};
    }

    void clean_folder(const std::string& src, const std::string& dst, const std::optional<SourceListing>& listing,
                      TargetWatch* above = nullptr) {
        if (!listing) return;
        std::vector<FolderEntry> entries;
        if (fs_.list_folder(dst, entries)) return;  // an unlistable target folder is passed over
        // Whether a target name is a source name spelt otherwise is the
        // target volume's to say.
        VolumeTraits volume;
        fs_.volume_traits(dst, volume);
        TargetWatch watch(fs_, dst, target_folders_.back(), anchors_.back(), changes_, above);
        for (const FolderEntry& entry : entries) {
            if (absence_->source_lost() || watch.stopped()) break;
            if (is_excluded(entry.name)) continue;
            const std::string d = join_path(dst, entry.name);
            if (!is_joinable_name(entry.name)) {
                withhold(d, {Withholding::refused, {}, mirror_errc::unjoinable_name});
                continue;
            }
            const std::string s = join_path(src, entry.name);
            const Presence source = absence_->ask(*listing, src, entry.name, volume);
            const DeletionAction action = decide_target_entry({source, absence_->source_lost()});
            switch (action.step) {
            case DeletionAction::withhold: withhold(d, action.reason); break;
            case DeletionAction::remove: remove(d, entry, watch); break;
            case DeletionAction::walk: walk_if_folder(s, d, entry, source.source_is_file, watch); break;
            // decide_removal's steps, taken in remove(); leave says nothing.
            case DeletionAction::leave:
            case DeletionAction::remove_folder:
            case DeletionAction::remove_entry: break;
            }
        }
        if (const std::error_code left = watch.refusal()) withhold(dst, {Withholding::refused, {}, left});
    }

    // Where the listing already knows the kind, no metadata read is needed
    // to tell a plain file from a folder.
    bool target_is_folder(const std::string& d, const FolderEntry& entry, EntryStatus& target) {
        if (entry.kind == EntryKind::file || entry.kind == EntryKind::other) return false;
        return !fs_.status(d, target) && target.kind == EntryKind::folder;
    }

    // A folder moved out of the target loses nothing more: its walk stops
    // at the next entry.
    void remove(const std::string& d, const FolderEntry& entry, TargetWatch& watch) {
        const DeletionAction action = decide_removal(learn_removal(d, entry));
        switch (action.step) {
        case DeletionAction::withhold: withhold(d, action.reason); break;
        case DeletionAction::remove_folder:
            if (!watch.before_change()) remove_folder(d);
            break;
        case DeletionAction::remove_entry:
            if (!watch.before_change()) remove_entry(d);
            break;
        // decide_target_entry's steps; leave says nothing.
        case DeletionAction::leave:
        case DeletionAction::remove:
        case DeletionAction::walk: break;
        }
    }

    // What removing the entry needs, asked no further than it needs: whether
    // a folder is itself a link, and whether a real one is in reach.
    RemovalFacts learn_removal(const std::string& d, const FolderEntry& entry) {
        RemovalFacts facts;
        EntryStatus target;
        facts.is_folder = target_is_folder(d, entry, target);
        if (facts.is_folder) facts.is_link = is_link(d, entry);
        if (facts.is_folder && !facts.is_link) facts.reach_refusal = reach_->check_target_folder(d, target, false);
        return facts;
    }

    void remove_entry(const std::string& d) {
        if (const std::error_code error = fs_.remove_entry(d, target_folders_.back()))
            return report_failed_removal(d, error);
        ++stats_.deleted_files;
    }

    // Removed from the folder the walk stands in, by handle from there.
    void remove_folder(const std::string& d) {
        if (const std::error_code error = fs_.remove_folder_tree(d, target_folders_.back()))
            return report_failed_removal(d, error);
        ++stats_.deleted_dirs;
    }

    // Walks a target folder whose name the source has: a real folder entered
    // as one (never through a link it became since it was listed), a link to
    // a folder followed where it leads outside the source and above neither
    // root.
    void walk_if_folder(const std::string& s, const std::string& d, const FolderEntry& entry, bool source_is_file,
                        TargetWatch& watch) {
        // A real folder in the listing is entered as one straight away (and
        // refused with a line where it is one no longer); anything else is
        // asked what it leads to, and what is no folder is the copy pass's
        // business.
        EntryStatus target;
        if (entry.kind != EntryKind::folder && !target_is_folder(d, entry, target)) return;
        const bool link = is_link(d, entry);
        EnteredFolder folder(fs_, d, link ? Links::follow : Links::refuse);
        if (const std::error_code refusal = refuse_walk(d, link, folder)) {
            withhold(d, {Withholding::refused, {}, refusal});
            return;
        }
        if (target_folders_.size() > static_cast<std::size_t>(MAX_NESTING)) throw NestingTooDeep(d);
        target_folders_.push_back(folder.status().id);
        anchors_.push_back(link ? folder.status().id : anchors_.back());
        if (source_is_file) {
            clean_folder(s, d, SourceListing{true, {}}, &watch);
        } else {
            const EnteredFolder source(fs_, s, Links::follow);
            if (source.error()) {
                withhold(d, {Withholding::source_not_listed, s, source.error()});
            } else {
                clean_folder(s, d, list_source(s, d), &watch);
            }
        }
        target_folders_.pop_back();
        anchors_.pop_back();
        folder.leave();
        // A real folder standing where the source has a file goes once it is
        // empty, so that the next run can copy the file; one that keeps
        // excluded names or entries that could not be removed stays.
        if (source_is_file && !link && !absence_->source_lost() && is_empty_folder(d) && !watch.before_change())
            remove_folder(d);
    }

    bool is_empty_folder(const std::string& d) {
        std::vector<FolderEntry> entries;
        return !fs_.list_folder(d, entries) && entries.empty();
    }

    // Never walk into the source tree or above either root, nor round a
    // link that leads back to a folder this walk is already in.
    std::error_code refuse_walk(const std::string& d, bool link, const EnteredFolder& folder) {
        if (folder.error()) return folder.error();
        const EntryStatus& target = folder.status();
        if (std::find(target_folders_.begin(), target_folders_.end(), target.id) != target_folders_.end())
            return mirror_errc::folder_loop;
        return reach_->check_target_folder(d, target, link);
    }

    bool is_link(const std::string& d, const FolderEntry& entry) {
        if (entry.kind != EntryKind::unknown) return entry.kind == EntryKind::link;
        EntryStatus itself;
        return !fs_.link_status(d, itself) && itself.kind == EntryKind::link;
    }

    FileSystem& fs_;
    Stats& stats_;
    RunSink& sink_;
    std::optional<Reach> reach_;
    std::optional<AbsenceProof> absence_;
    // Identities of the target folders from the run's root down to the one
    // being walked, and of the folder each must stay below: the target root,
    // or the folder a link in the target led to.
    std::vector<FileId> target_folders_;
    std::vector<FileId> anchors_;
    std::size_t changes_ = 0;  // the walk's changes in the target, for TargetWatch
};

}  // namespace

std::optional<FileId> source_root_identity(FileSystem& fs, const std::string& src) {
    EntryStatus root;
    if (fs.status(src, root)) return std::nullopt;
    return root.id;
}

void cleanup_target(FileSystem& fs, const std::string& src, const std::string& dst, Stats& stats, RunSink& sink,
                    std::optional<RunRoots> held) {
    const WalkScope scope(fs);
    DeletionWalk(fs, stats, sink).run(src, dst, held);
}

void cleanup_target(const std::string& src, const std::string& dst, Stats& stats) {
    RunSink standard_output;
    cleanup_target(real_file_system(), src, dst, stats, standard_output);
}

}  // namespace velmora::mirror
