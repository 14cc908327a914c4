// Answers from folder listings. Where a platform's listing carries an
// entry's figures (Windows'), the change test needs no call per file; a name
// is only ever taken from a listing exactly as listed, so whether another
// spelling names the same entry (letter case, on Windows) stays the file
// system's to say.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "mirror/file_system.h"

namespace velmora::mirror {

// The status an entry's listed figures stand for (kind, size and time, no
// identity); none where the listing gave no figures.
std::optional<EntryStatus> listed_status(const FolderEntry& entry);

// A folder's entries, looked up by their exact names.
class ListedNames {
public:
    ListedNames() = default;
    explicit ListedNames(std::vector<FolderEntry> entries);
    const FolderEntry* find(const std::string& name) const;
    // A listed name that is `name` under `fs`'s rules for letter case, the
    // first in order of names; none where no listed name is.
    const FolderEntry* find_by_case_rules(const FileSystem& fs, std::string_view name) const;

private:
    std::vector<FolderEntry> entries_;  // sorted by name
};

// The metadata of the entries of one folder pair, source and target, as
// the change test reads it. An entry listed with figures is answered from
// them, on the target side when the target folder lists the very same name;
// every other entry is asked for by path, so the file system's own name
// matching and link resolution apply. The target folder is listed only once
// a source entry carries figures: where listings carry none (Linux), every
// entry is asked for by path and no target folder is listed for it.
class PairMetadata {
public:
    // `target_is_new`: the pass made the target folder just now, so that it
    // holds no counterpart to ask for.
    PairMetadata(FileSystem& fs, std::string dst, bool target_is_new = false)
        : fs_(fs), dst_(std::move(dst)), target_is_new_(target_is_new) {}

    std::error_code source_status(const FolderEntry& entry, const std::string& s, EntryStatus& out);
    // The target counterpart of the source entry `entry`, at path `d`.
    std::error_code target_status(const FolderEntry& entry, const std::string& d, EntryStatus& out);
    // Whether the target folder lists this very name (it is listed for it).
    bool target_lists(const std::string& name) { return target_names().find(name) != nullptr; }

private:
    const ListedNames& target_names();

    FileSystem& fs_;
    std::string dst_;
    bool target_is_new_;
    std::optional<ListedNames> target_names_;
};

}  // namespace velmora::mirror
