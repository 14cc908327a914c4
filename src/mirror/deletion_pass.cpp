// The deletion pass. It removes a target entry only on proof that the source
// lacks it: the source folder itself answers, and answers "no such entry".
// Where the source cannot be examined, or the target entry lies inside the
// source tree, nothing is removed and one diagnostic line says why.
#include "mirror/deletion_pass.h"

#include <algorithm>
#include <vector>

#include "mirror/diagnostics.h"
#include "mirror/exclude_names.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"

namespace velmora::mirror {

namespace {

void report(std::string_view what, const std::string& path, const std::string& reason) {
    print_diagnostic_line(std::string(what).append(": ").append(path).append(" (").append(reason).append(")"));
}

void report_failed_removal(const std::string& path, const std::error_code& error) {
    report("削除失敗", path, error.message());
}

// Deliberately not removed: the source could not vouch for the absence, or
// the entry belongs to the source tree.
void report_withheld(const std::string& path, const std::string& reason) { report("削除見送り", path, reason); }

// What the source says of one name.
struct Presence {
    enum Answer { present, absent, unknown } answer;
    std::error_code error;  // why the answer is unknown
};

bool is_absence(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// How following a link that exists fails when there is nothing behind it.
bool leads_nowhere(const std::error_code& error) {
    return is_absence(error) || error == std::errc::too_many_symbolic_link_levels;
}

// The parent folder of an absolute real path, or empty at the root.
std::string parent_of(const std::string& path) {
    std::size_t end = path.size();
    while (end > 0 && is_path_separator(path[end - 1])) --end;
    while (end > 0 && !is_path_separator(path[end - 1])) --end;
    const std::size_t kept = end;
    while (end > 0 && is_path_separator(path[end - 1])) --end;
    if (kept == 0) return {};
    // The root ("/", "C:\") keeps its separator.
    if (end == 0 || (end == 2 && path[1] == ':')) return path.substr(0, kept);
    return path.substr(0, end);
}

class DeletionWalk {
public:
    DeletionWalk(FileSystem& fs, Stats& stats) : fs_(fs), stats_(stats) {}

    void run(const std::string& src, const std::string& dst, std::optional<FileId> source_root_at_start) {
        fs_.begin_walk();
        if (!exists(fs_, dst)) return;
        if (!take_source_root(src, dst, source_root_at_start)) return;
        std::string real_target;
        if (!fs_.real_path(dst, real_target) && lies_within_source(real_target)) {
            report_withheld(dst, make_error_code(mirror_errc::inside_source_tree).message());
            return;
        }
        clean_folder(src, dst, 0);
    }

private:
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
        source_root_path_ = src;
        source_root_ = root.id;
        // Every folder from the source up to the file system's root: a target
        // folder among them holds the source.
        for (std::string folder = real_source; !folder.empty(); folder = parent_of(folder)) {
            EntryStatus status;
            if (!fs_.status(folder, status)) source_chain_.push_back(status.id);
            if (parent_of(folder) == folder) break;
        }
        return true;
    }

    void clean_folder(const std::string& src, const std::string& dst, int depth) {
        std::vector<FolderEntry> entries;
        if (fs_.list_folder(dst, entries)) return;  // an unlistable target folder is passed over
        for (const FolderEntry& entry : entries) {
            if (is_excluded(entry.name)) continue;
            const std::string s = join_path(src, entry.name);
            const std::string d = join_path(dst, entry.name);
            const Presence presence = ask_source(src, s);
            if (presence.answer == Presence::unknown) {
                report_withheld(d, "コピー元を確認できません: " + presence.error.message());
            } else if (presence.answer == Presence::absent) {
                remove(d, entry);
            } else {
                walk_if_folder(s, d, entry, depth);
            }
        }
    }

    // Present, absent, or unknown where the source cannot be examined. A
    // broken link in the source counts as absent, as the existence test
    // follows links.
    Presence ask_source(const std::string& src_folder, const std::string& s) {
        EntryStatus status;
        const std::error_code error = fs_.status(s, status);
        if (!error) return {Presence::present, {}};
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
        // "No such entry" is believed only from a source folder that still
        // answers (or a file, where the kinds differ), below the same root.
        EntryStatus folder;
        if (const std::error_code folder_error = fs_.status(src_folder, folder)) return {Presence::unknown, folder_error};
        if (const std::error_code root_error = check_source_root()) return {Presence::unknown, root_error};
        return {Presence::absent, {}};
    }

    std::error_code check_source_root() {
        EntryStatus root;
        if (const std::error_code error = fs_.status(source_root_path_, root)) return error;
        if (root.id != source_root_) return std::make_error_code(std::errc::no_such_device);
        return {};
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
            if (!is_link(d, entry) && holds_source(target.id)) {
                report_withheld(d, make_error_code(mirror_errc::holds_source_tree).message());
                return;
            }
            if (const std::error_code error = fs_.remove_folder_tree(d)) return report_failed_removal(d, error);
            ++stats_.deleted_dirs;
        } else {
            if (const std::error_code error = fs_.remove_entry(d)) return report_failed_removal(d, error);
            ++stats_.deleted_files;
        }
    }

    void walk_if_folder(const std::string& s, const std::string& d, const FolderEntry& entry, int depth) {
        EntryStatus target;
        if (!target_is_folder(d, entry, target)) return;  // the copy pass's business
        if (target.id == source_root_ || leads_into_source(d, entry)) {
            report_withheld(d, make_error_code(mirror_errc::inside_source_tree).message());
            return;
        }
        if (depth + 1 > MAX_NESTING) throw NestingTooDeep(d);
        clean_folder(s, d, depth + 1);
    }

    bool is_link(const std::string& d, const FolderEntry& entry) {
        if (entry.kind != EntryKind::unknown) return entry.kind == EntryKind::link;
        EntryStatus itself;
        return !fs_.link_status(d, itself) && itself.kind == EntryKind::link;
    }

    // A link in the target may lead anywhere; a real folder below a target
    // that is not inside the source cannot.
    bool leads_into_source(const std::string& d, const FolderEntry& entry) {
        if (!is_link(d, entry)) return false;
        std::string real;
        if (fs_.real_path(d, real)) return true;  // unresolvable: do not walk it
        return lies_within_source(real);
    }

    bool lies_within_source(const std::string& real) {
        for (std::string folder = real; !folder.empty(); folder = parent_of(folder)) {
            EntryStatus status;
            if (!fs_.status(folder, status) && status.id == source_root_) return true;
            if (parent_of(folder) == folder) break;
        }
        return false;
    }

    bool holds_source(const FileId& id) const {
        return std::find(source_chain_.begin(), source_chain_.end(), id) != source_chain_.end();
    }

    FileSystem& fs_;
    Stats& stats_;
    std::string source_root_path_;
    FileId source_root_;
    std::vector<FileId> source_chain_;
};

}  // namespace

std::optional<FileId> source_root_identity(FileSystem& fs, const std::string& src) {
    EntryStatus root;
    if (fs.status(src, root)) return std::nullopt;
    return root.id;
}

void cleanup_target(FileSystem& fs, const std::string& src, const std::string& dst, Stats& stats,
                    std::optional<FileId> source_root_at_start) {
    DeletionWalk(fs, stats).run(src, dst, source_root_at_start);
}

void cleanup_target(const std::string& src, const std::string& dst, Stats& stats) {
    cleanup_target(real_file_system(), src, dst, stats);
}

}  // namespace velmora::mirror
