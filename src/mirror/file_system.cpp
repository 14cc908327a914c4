/*
 * Gives the FileSystem interface its default answers, those of a volume that compares names by
 * ASCII case and keeps no mount table, and the free helpers built on status().
 */
#include "mirror/file_system.h"

#include <algorithm>

#include "mirror/paths.h"

namespace velmora::mirror {

// Takes what follows the parent part, minus any leading separators; this default never fails.
std::error_code FileSystem::entry_name(const std::string& path, std::string& out) {
    const std::string_view parent = parent_path(path);
    std::string_view name = path;
    if (!parent.empty()) name.remove_prefix(parent.size());
    while (!name.empty() && is_path_separator(name.front())) name.remove_prefix(1);
    out = name;
    return {};
}

std::error_code FileSystem::may_show_device(const std::string&, const FileId&, std::uint64_t, bool& out) {
    out = true;
    return {};
}

std::error_code FileSystem::sits_in_tree(const std::string&, const std::string&, bool& out) {
    out = false;
    return {};
}

// True when any folder above the held one carries the anchor's identity; an error from
// folders_above passes through with `out` untouched.
std::error_code FileSystem::stays_below(const std::string& path, const FileId& anchor, bool& out) {
    std::vector<EntryStatus> above;
    if (const std::error_code error = folders_above(path, above)) return error;
    out = std::any_of(above.begin(), above.end(), [&](const EntryStatus& folder) { return folder.id == anchor; });
    return {};
}

std::error_code FileSystem::volume_traits(const std::string&, VolumeTraits& out) {
    out = {};
    return {};
}

bool FileSystem::same_name_by_case_rules(std::string_view a, std::string_view b) const {
    return case_key(a) == case_key(b);
}

// Only ASCII A to Z are lowered; any other byte, including each byte of a multibyte letter, stays
// as it is.
std::string FileSystem::case_key(std::string_view name) const {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return key;
}

std::error_code FileSystem::rename_entry(const std::string&, const std::string&) {
    return std::make_error_code(std::errc::function_not_supported);
}

bool exists(FileSystem& fs, const std::string& path) {
    EntryStatus status;
    return !fs.status(path, status);
}

bool is_folder(FileSystem& fs, const std::string& path) {
    EntryStatus status;
    return !fs.status(path, status) && status.kind == EntryKind::folder;
}

// Rejects names that would change a path's meaning when joined: empty, the dot names, or any
// separator.
bool is_joinable_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), is_path_separator);
}

}  // namespace velmora::mirror
