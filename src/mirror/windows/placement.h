// Where an open folder or entry lies, told by the path the system gives for
// its handle (every link and junction resolved) rather than by the path a
// walk used: whether an entry opened by name lies in the folder it was
// opened in, which folders stand above a folder, and where a volume shows.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "mirror/file_system.h"

namespace velmora::mirror::windows {

// The final path of an open handle in the form VOLUME_NAME_GUID or
// VOLUME_NAME_DOS.
std::error_code final_path(HANDLE handle, DWORD form, std::wstring& out);
// The length of a final path's volume root.
std::size_t volume_root_length(std::wstring_view path);
// Whether the final path `child` lies directly in the final path `parent`.
bool lies_directly_in(std::wstring_view child, std::wstring_view parent);
// Whether an entry opened by name in the open folder lies there, by the
// paths inside their volume.
bool opened_in_place_by_volume_path(HANDLE entry, HANDLE folder);
// The same, by final paths where the system gives them.
bool opened_in_place(HANDLE entry, HANDLE folder);
// The folders above an open folder, nearest first, its volume's root last.
std::error_code folders_above_handle(HANDLE folder, std::vector<EntryStatus>& out);
// Whether the volume of `on_volume` shows in the tree whose root is `root`.
std::error_code volume_shows_in_tree(HANDLE on_volume, const FileId& root, bool& out, int depth = 0);

}  // namespace velmora::mirror::windows
