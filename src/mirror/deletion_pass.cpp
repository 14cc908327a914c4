// The deletion pass. It removes a target entry only on proof that the source
// lacks it: the source folder itself answers, and answers "no such entry".
// Where the source cannot be examined, or the target entry lies inside the
// source tree, nothing is removed and one diagnostic line says why.
#include "mirror/deletion_pass.h"

#include <algorithm>
#include <vector>

#include "mirror/exclude_names.h"
#include "mirror/listing_figures.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/source_tree.h"

namespace velmora::mirror {

namespace {

// What the source says of one name.
struct Presence {
    enum Answer { present, absent, unknown } answer;
    std::error_code error;            // why the answer is unknown
    bool source_is_file = false;      // present, and not a folder
};

bool is_absence(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// How following a link that exists fails when there is nothing behind it.
bool leads_nowhere(const std::error_code& error) {
    return is_absence(error) || error == std::errc::too_many_symbolic_link_levels;
}

class DeletionWalk {
public:
    DeletionWalk(FileSystem& fs, Stats& stats, RunSink& sink) : fs_(fs), stats_(stats), sink_(sink) {}

    void run(const std::string& src, const std::string& dst, std::optional<FileId> source_root_at_start) {
        EntryStatus target_root;
        if (fs_.status(dst, target_root)) return;
        if (!take_source_root(src, dst, source_root_at_start)) return;
        if (target_root.id == source_->root_id()) return;  // one folder named twice: a mirror already
        // The target inside the source, or another mount of a source folder.
        std::string real_target;
        if ((!fs_.real_path(dst, real_target) && source_->real_path_within(real_target)) ||
            source_->check_outside(dst, target_root, false)) {
            report_withheld(dst, make_error_code(mirror_errc::inside_source_tree).message());
            return;
        }
        target_root_path_ = dst;
        target_folders_.push_back(target_root.id);
        clean_folder(src, dst);
    }

private:
    void report_failed_removal(const std::string& path, const std::error_code& error) {
        sink_.deletion_notice({DeletionNotice::removal_failed, path, error.message()});
    }

    // Deliberately not removed: the source could not vouch for the absence, or
    // the entry belongs to the source tree.
    void report_withheld(const std::string& path, const std::string& reason) {
        sink_.deletion_notice({DeletionNotice::withheld, path, reason});
    }

    // The source root must answer as a folder, and as the same folder the run
    // started with; otherwise the pass removes nothing at all.
    bool take_source_root(const std::string& src, const std::string& dst, std::optional<FileId> at_start) {
        EntryStatus root;
        std::error_code error = fs_.status(src, root);
        if (!error && root.kind != EntryKind::folder) error = std::make_error_code(std::errc::not_a_directory);
        if (!error && at_start && root.id != *at_start) error = std::make_error_code(std::errc::no_such_device);
        std::string real_source;
        if (!error) error = fs_.real_path(src, real_source);
        if (error) {
            report_withheld(dst, "コピー元 " + src + " を確認できないため、何も削除しません: " + error.message());
            return false;
        }
        source_.emplace(fs_, src, root.id);
        return true;
    }

    void clean_folder(const std::string& src, const std::string& dst) {
        std::vector<FolderEntry> entries;
        if (fs_.list_folder(dst, entries)) return;  // an unlistable target folder is passed over
        const SourceListing listing = list_source(src);
        for (const FolderEntry& entry : entries) {
            if (source_lost_) return;
            if (is_excluded(entry.name)) continue;
            const std::string s = join_path(src, entry.name);
            const std::string d = join_path(dst, entry.name);
            const std::optional<EntryKind> listed = listing.vouches_for(entry.name);
            const Presence presence =
                listed ? Presence{Presence::present, {}, *listed != EntryKind::folder} : ask_source(src, s);
            if (presence.answer == Presence::unknown) {
                if (!source_lost_) report_withheld(d, "コピー元を確認できません: " + presence.error.message());
            } else if (presence.answer == Presence::absent) {
                remove(d, entry);
            } else {
                walk_if_folder(s, d, entry, presence.source_is_file);
            }
        }
    }

    // One listing of the source folder vouches for the names it holds as
    // plain files or folders, sparing a metadata read each. Links, and names
    // it lacks (which the file system may still match, ignoring case), are
    // asked for one by one.
    struct SourceListing {
        ListedNames names;
        // The kind the listing gives a name it vouches for.
        std::optional<EntryKind> vouches_for(const std::string& name) const {
            const FolderEntry* entry = names.find(name);
            if (entry == nullptr) return std::nullopt;
            if (entry->kind == EntryKind::file || entry->kind == EntryKind::folder || entry->kind == EntryKind::other)
                return entry->kind;
            return std::nullopt;
        }
    };

    SourceListing list_source(const std::string& src) {
        std::vector<FolderEntry> entries;
        if (fs_.list_folder(src, entries)) entries.clear();
        return {ListedNames(std::move(entries))};
    }

    // Present, absent, or unknown where the source cannot be examined. A
    // broken link in the source counts as absent, as the existence test
    // follows links.
    Presence ask_source(const std::string& src_folder, const std::string& s) {
        EntryStatus status;
        const std::error_code error = fs_.status(s, status);
        if (!error) return {Presence::present, {}, status.kind != EntryKind::folder};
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
        // "No such entry" is believed only below the same source root, from a
        // source folder that still answers (or a file, where the kinds differ).
        if (const std::error_code root_error = check_source_root()) return {Presence::unknown, root_error};
        EntryStatus folder;
        if (const std::error_code folder_error = fs_.status(src_folder, folder)) return {Presence::unknown, folder_error};
        return {Presence::absent, {}};
    }

    // Once the source root is gone or swapped, nothing more is removed in
    // this pass; one line says so.
    std::error_code check_source_root() {
        EntryStatus root;
        std::error_code error = fs_.status(source_->root_path(), root);
        if (!error && root.id != source_->root_id()) error = std::make_error_code(std::errc::no_such_device);
        if (error && !source_lost_) {
            source_lost_ = true;
            report_withheld(target_root_path_, "コピー元 " + source_->root_path() +
                                                   " を確認できなくなったため、以降は何も削除しません: " +
                                                   error.message());
        }
        return error;
    }

    // Where the listing already knows the kind, no metadata read is needed
    // to tell a plain file from a folder.
    bool target_is_folder(const std::string& d, const FolderEntry& entry, EntryStatus& target) {
        if (entry.kind == EntryKind::file || entry.kind == EntryKind::other) return false;
        return !fs_.status(d, target) && target.kind == EntryKind::folder;
    }

    void remove(const std::string& d, const FolderEntry& entry) {
        EntryStatus target;
        if (target_is_folder(d, entry, target)) {
            // A link is refused by the removal itself; a real folder that holds
            // the source must not go.
            if (!is_link(d, entry) && source_->holds_root(target.id)) {
                report_withheld(d, make_error_code(mirror_errc::holds_source_tree).message());
                return;
            }
            remove_folder(d);
        } else {
            if (const std::error_code error = fs_.remove_entry(d, target_folders_.back()))
                return report_failed_removal(d, error);
            ++stats_.deleted_files;
        }
    }

    // Removed from the folder the walk stands in, by handle from there.
    void remove_folder(const std::string& d) {
        if (const std::error_code error = fs_.remove_folder_tree(d, target_folders_.back()))
            return report_failed_removal(d, error);
        ++stats_.deleted_dirs;
    }

    void walk_if_folder(const std::string& s, const std::string& d, const FolderEntry& entry, bool source_is_file) {
        EntryStatus target;
        if (!target_is_folder(d, entry, target)) return;  // the copy pass's business
        const bool link = is_link(d, entry);
        if (const std::error_code refusal = refuse_walk(d, link, target)) {
            report_withheld(d, refusal.message());
            return;
        }
        if (target_folders_.size() > static_cast<std::size_t>(MAX_NESTING)) throw NestingTooDeep(d);
        target_folders_.push_back(target.id);
        clean_folder(s, d);
        target_folders_.pop_back();
        // A real folder standing where the source has a file goes once it is
        // empty, so that the next run can copy the file; one that keeps
        // excluded names or entries that could not be removed stays.
        if (source_is_file && !link && !source_lost_ && is_empty_folder(d)) remove_folder(d);
    }

    bool is_empty_folder(const std::string& d) {
        std::vector<FolderEntry> entries;
        return !fs_.list_folder(d, entries) && entries.empty();
    }

    // Never walk into the source tree, nor round a link that leads back to a
    // folder this walk is already in. A real folder below the target root
    // stays outside the source unless it is another mount of a source folder.
    std::error_code refuse_walk(const std::string& d, bool link, const EntryStatus& target) {
        if (target.id == source_->root_id()) return mirror_errc::inside_source_tree;
        if (std::find(target_folders_.begin(), target_folders_.end(), target.id) != target_folders_.end())
            return mirror_errc::folder_loop;
        return source_->check_outside(d, target, link);
    }

    bool is_link(const std::string& d, const FolderEntry& entry) {
        if (entry.kind != EntryKind::unknown) return entry.kind == EntryKind::link;
        EntryStatus itself;
        return !fs_.link_status(d, itself) && itself.kind == EntryKind::link;
    }

    FileSystem& fs_;
    Stats& stats_;
    RunSink& sink_;
    std::optional<SourceTree> source_;
    std::string target_root_path_;
    bool source_lost_ = false;
    // Identities of the target folders from the run's root down to the one
    // being walked.
    std::vector<FileId> target_folders_;
};

}  // namespace

std::optional<FileId> source_root_identity(FileSystem& fs, const std::string& src) {
    EntryStatus root;
    if (fs.status(src, root)) return std::nullopt;
    return root.id;
}

void cleanup_target(FileSystem& fs, const std::string& src, const std::string& dst, Stats& stats, RunSink& sink,
                    std::optional<FileId> source_root_at_start) {
    const WalkScope scope(fs);
    DeletionWalk(fs, stats, sink).run(src, dst, source_root_at_start);
}

void cleanup_target(const std::string& src, const std::string& dst, Stats& stats) {
    RunSink standard_output;
    cleanup_target(real_file_system(), src, dst, stats, standard_output);
}

}  // namespace velmora::mirror
