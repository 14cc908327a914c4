// The copy pass. Depth-first over the source, each folder's entries in
// listing order; every failure costs at most one subtree and one skip record.
#include "mirror/copy_pass.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "mirror/exclude_names.h"
#include "mirror/listing_figures.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/source_tree.h"

namespace velmora::mirror {

namespace {

class CopyWalk {
public:
    CopyWalk(FileSystem& fs, SkippedFiles& skipped_files, Stats& stats)
        : fs_(fs), skipped_files_(skipped_files), stats_(stats) {}

    void run(const std::string& src, const std::string& dst) {
        EntryStatus root;
        if (!fs_.status(src, root)) {
            source_folders_.push_back(root.id);
            source_.emplace(fs_, src, root.id);
        }
        copy_folder(src, dst);
    }

private:
    // One folder pair: make sure the target folder exists and lies outside
    // the source, then bring each source entry over.
    void copy_folder(const std::string& src, const std::string& dst) {
        EntryStatus target;
        if (fs_.status(dst, target)) {
            if (const std::error_code error = fs_.create_folders(dst)) {
                skip(SkipRecord::folder_not_created, dst, error.message());
                return;
            }
            ++stats_.copied_dirs;
        } else if (target_root_) {
            if (const std::error_code refusal = refuse_target_folder(dst, target)) {
                skip(SkipRecord::other_error, dst, refusal.message());
                return;
            }
        }
        if (!target_root_) remember_target_root(dst);

        std::vector<FolderEntry> entries;
        if (const std::error_code error = fs_.list_folder(src, entries)) {
            skip(SkipRecord::access_denied, src, error.message());
            return;
        }
        PairMetadata metadata(fs_, dst);
        for (const FolderEntry& entry : entries) {
            if (is_excluded(entry.name)) continue;
            const std::string s = join_path(src, entry.name);
            const std::string d = join_path(dst, entry.name);
            EntryStatus source;
            if (passes_folder_test(entry, s, source)) {
                enter_subfolder(s, d, source.id);
            } else {
                copy_file_entry(s, d, entry, metadata);
            }
        }
    }

    // The folder test, sparing the metadata read where the listing already
    // says the entry is a plain file or a special one.
    bool passes_folder_test(const FolderEntry& entry, const std::string& s, EntryStatus& source) {
        if (entry.kind == EntryKind::file || entry.kind == EntryKind::other) return false;
        return !fs_.status(s, source) && source.kind == EntryKind::folder;
    }

    // A folder that leads back into the walk (a link to one of its own
    // ancestors, or the run's own target inside the source) is passed over
    // with one record; anything else is walked.
    void enter_subfolder(const std::string& s, const std::string& d, const FileId& id) {
        std::error_code refusal;
        if (target_root_ && id == *target_root_) refusal = mirror_errc::target_inside_source;
        if (std::find(source_folders_.begin(), source_folders_.end(), id) != source_folders_.end())
            refusal = mirror_errc::folder_loop;
        if (refusal) {
            skip(SkipRecord::access_denied, s, refusal.message());
            return;
        }
        if (source_folders_.size() > static_cast<std::size_t>(MAX_NESTING)) throw NestingTooDeep(s);
        source_folders_.push_back(id);
        copy_folder(s, d);
        source_folders_.pop_back();
    }

    // A target folder below the root that is part of the source (a link or
    // another mount leading there) would have the copies written over the
    // source's own files.
    std::error_code refuse_target_folder(const std::string& dst, const EntryStatus& target) {
        if (!source_ || target.kind != EntryKind::folder) return {};
        EntryStatus itself;
        const bool link = !fs_.link_status(dst, itself) && itself.kind == EntryKind::link;
        if (!link && !target.mount_root) return {};
        return source_->check_outside(dst, target, link);
    }

    // Compare, copy, count: one guard around the three steps of a file.
    void copy_file_entry(const std::string& s, const std::string& d, const FolderEntry& entry,
                         PairMetadata& metadata) {
        try {
            if (const std::error_code error = copy_if_changed(s, d, entry, metadata)) record_failed_file(s, error);
        } catch (const NestingTooDeep&) {
            throw;
        } catch (const std::exception& e) {
            // The file system answers with error codes; what is thrown here
            // is another kind of failure (memory exhausted, for one).
            skip(SkipRecord::other_error, s, e.what());
        }
    }

    // The engine's own refusals say why; the file system's failures stand
    // as the bare path.
    void record_failed_file(const std::string& s, const std::error_code& error) {
        if (error == mirror_errc::changed_during_copy || error == mirror_errc::folder_in_the_way) {
            skip(SkipRecord::other_error, s, error.message());
        } else {
            skip(SkipRecord::file_failed, s);
        }
    }

    std::error_code copy_if_changed(const std::string& s, const std::string& d, const FolderEntry& entry,
                                    PairMetadata& metadata) {
        EntryStatus target;
        if (!metadata.target_status(entry, d, target)) {
            // A real folder where the file belongs is the deletion pass's to
            // empty and remove; a link to one is replaced by the copy.
            if (target.kind == EntryKind::folder) {
                EntryStatus itself;
                if (const std::error_code error = fs_.link_status(d, itself)) return error;
                if (itself.kind != EntryKind::link) return mirror_errc::folder_in_the_way;
            } else {
                EntryStatus source;
                if (const std::error_code error = metadata.source_status(entry, s, source)) return error;
                if (source.size == target.size && source.mtime_seconds <= target.mtime_seconds) return {};
            }
        }
        if (const std::error_code error = fs_.copy_file(s, d)) return error;
        ++stats_.copied_files;
        return {};
    }

    void skip(SkipRecord::Kind kind, const std::string& path, std::string reason = {}) {
        skipped_files_.push_back({kind, path, std::move(reason)});
    }

    void remember_target_root(const std::string& dst) {
        EntryStatus target;
        if (!fs_.status(dst, target)) target_root_ = target.id;
    }

    FileSystem& fs_;
    SkippedFiles& skipped_files_;
    Stats& stats_;
    std::optional<FileId> target_root_;
    std::optional<SourceTree> source_;
    // Identities of the source folders from the run's root down to the one
    // being walked.
    std::vector<FileId> source_folders_;
};

}  // namespace

void custom_copy(FileSystem& fs, const std::string& src, const std::string& dst, SkippedFiles& skipped_files,
                 Stats& stats) {
    const WalkScope scope(fs);
    CopyWalk(fs, skipped_files, stats).run(src, dst);
}

void custom_copy(const std::string& src, const std::string& dst, SkippedFiles& skipped_files, Stats& stats) {
    custom_copy(real_file_system(), src, dst, skipped_files, stats);
}

}  // namespace velmora::mirror
