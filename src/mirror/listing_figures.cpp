/*
 * Turns a listing's figures into entry status and answers one folder pair's status questions,
 * preferring listed figures over a call by path. The target folder is listed at most once, on
 * first need.
 */
#include "mirror/listing_figures.h"

#include <algorithm>

namespace velmora::mirror {

std::optional<EntryStatus> listed_status(const FolderEntry& entry) {
    if (!entry.figures) return std::nullopt;
    EntryStatus status;
    status.kind = entry.kind;
    status.size = entry.figures->size;
    status.mtime_seconds = entry.figures->mtime_seconds;
    return status;
}

namespace {
bool name_less(const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; }
}  // namespace

ListedNames::ListedNames(std::vector<FolderEntry> entries) : entries_(std::move(entries)) {
    // Sorting lets find() binary-search. find_by_case_rules() still scans in order, so it returns
    // the first match by name.
    std::sort(entries_.begin(), entries_.end(), name_less);
}

const FolderEntry* ListedNames::find_by_case_rules(const FileSystem& fs, std::string_view name) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const FolderEntry& entry) { return fs.same_name_by_case_rules(entry.name, name); });
    return it != entries_.end() ? &*it : nullptr;
}

const FolderEntry* ListedNames::find(const std::string& name) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                     [](const FolderEntry& e, const std::string& n) { return e.name < n; });
    // lower_bound lands on the first name not below `name`, and only an exact match counts.
    return it != entries_.end() && it->name == name ? &*it : nullptr;
}

std::error_code PairMetadata::source_status(const FolderEntry& entry, const std::string& s, EntryStatus& out) {
    if (const std::optional<EntryStatus> listed = listed_status(entry)) {
        out = *listed;
        return {};
    }
    return fs_.status(s, out);
}

std::error_code PairMetadata::target_status(const FolderEntry& entry, const std::string& d, EntryStatus& out) {
    // A folder made during this pass holds nothing, so no lookup is made.
    if (target_is_new_) return std::make_error_code(std::errc::no_such_file_or_directory);
    // The target listing is read only when the source entry had figures; otherwise the path query
    // is the only answer.
    if (entry.figures) {
        if (const FolderEntry* target = target_names().find(entry.name)) {
            if (const std::optional<EntryStatus> listed = listed_status(*target)) {
                out = *listed;
                return {};
            }
        }
    }
    return fs_.status(d, out);
}

// A target folder that cannot be listed answers nothing from its listing.
const ListedNames& PairMetadata::target_names() {
    if (!target_names_) {
        std::vector<FolderEntry> entries;
        // A failed listing discards any partial entries. The empty result is still cached, so the
        // listing is not retried.
        if (fs_.list_folder(dst_, entries)) entries.clear();
        target_names_.emplace(std::move(entries));
    }
    return *target_names_;
}

}  // namespace velmora::mirror
