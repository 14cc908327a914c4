// Removals on Windows (windows/removal.h).
#include "mirror/windows/removal.h"

#include <string>
#include <vector>

#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/windows/entries.h"
#include "mirror/windows/listings.h"
#include "mirror/windows/paths.h"
#include "mirror/windows/placement.h"

namespace velmora::mirror::windows {

namespace {

bool is_plain_folder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

// Opens the entry `name` of the open folder `folder` for its removal, a link
// as itself. A folder is opened for listing too and, held without delete
// sharing, stays where it is while its contents go.
Handle open_for_removal(HANDLE folder, std::string_view name, bool as_folder) {
    ACCESS_MASK access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    if (as_folder) access |= FILE_LIST_DIRECTORY;
    return open_itself_in(folder, name, access, SHARE_ALL_BUT_DELETE);
}

// Removes everything inside the open folder `folder`. Each entry is opened
// by its name relative to the folder, examined and removed through that one
// handle, so what goes is what was examined and lies where it was listed:
// folders are emptied and removed, links and junctions removed as entries
// and never entered. A listed name that could lead elsewhere ("..", or one
// holding a separator, as a share served from another system can list) is
// never opened, and the folder stays.
std::error_code remove_contents(HANDLE folder) {
    std::vector<NamedEntry> entries;
    if (const std::error_code error = read_entries_at(folder, entries)) return error;
    for (const NamedEntry& entry : entries) {
        const std::string name = windows::to_utf8(entry.name);
        if (!is_joinable_name(name) || entry.name.find_first_of(L"\\/") != std::wstring::npos)
            return make_error_code(mirror_errc::unjoinable_name);
        const Handle child = open_for_removal(folder, name, is_plain_folder(entry.attributes));
        if (!child.valid()) return last_error();
        if (!opened_in_place(child.get(), folder)) return make_error_code(mirror_errc::link_to_folder);
        EntryStatus itself;
        if (const std::error_code error = describe(child.get(), itself)) return error;
        if (itself.kind == EntryKind::folder) {
            if (const std::error_code error = remove_contents(child.get())) return error;
        }
        if (const std::error_code error = remove_own_copy(child.get())) return error;
    }
    return {};
}

}  // namespace velmora::mirror::windows
