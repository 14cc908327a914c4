// A folder's entries as the system lists them on Windows: by a path's
// search pattern, or through an open folder's handle, which lists that very
// folder whatever became of its path.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "mirror/file_system.h"

namespace velmora::mirror::windows {

// A search FindFirstFileExW began (a valid one), closed when it goes out
// of scope.
struct FindCloser {
    void operator()(HANDLE search) const { FindClose(search); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

// The names and attributes of a folder's entries.
struct NamedEntry {
    std::wstring name;
    DWORD attributes;
};

// Every entry of the folder at `path` but "." and "..", links as links.
std::error_code read_entries(const std::string& path, std::vector<FolderEntry>& entries);
// The entries of the open folder `folder`, with their attributes only.
std::error_code read_entries_at(HANDLE folder, std::vector<NamedEntry>& entries);
// The entries of the open folder `folder` as list_folder gives them.
std::error_code read_listed_entries_at(HANDLE folder, std::vector<FolderEntry>& entries);

}  // namespace velmora::mirror::windows
