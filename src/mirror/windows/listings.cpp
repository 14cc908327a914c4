// Folder listings on Windows (windows/listings.h).
#include "mirror/windows/listings.h"

#include <cstddef>
#include <string_view>

#include "mirror/paths.h"
#include "mirror/windows/entries.h"
#include "mirror/windows/paths.h"

namespace velmora::mirror::windows {

namespace {

// A listed entry with its kind and, unless it is a reparse point (whose
// figures are its own, not those of what it leads to or holds), its figures.
FolderEntry listed_entry(const WIN32_FIND_DATAW& found) {
    // For a reparse point the listing gives its tag in dwReserved0.
    FolderEntry entry{windows::to_utf8(found.cFileName), kind_of(found.dwFileAttributes, found.dwReserved0)};
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        entry.figures = ListedFigures{join_halves(found.nFileSizeHigh, found.nFileSizeLow),
                                      mtime_seconds_of(found.ftLastWriteTime), found.dwFileAttributes};
    }
    return entry;
}

// Calls `visit(info, name)` for every entry of a folder but "." and "..",
// read through a handle opened with FILE_LIST_DIRECTORY, so they are those
// of the very folder the handle holds. Each listing starts afresh.
template <class Visit>
std::error_code for_each_listed(HANDLE folder, Visit visit) {
    std::vector<std::byte> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS batch = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, batch, buffer.data(), static_cast<DWORD>(buffer.size()))) {
            const DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? std::error_code{} : error_of(error);
        }
        batch = FileIdBothDirectoryInfo;
        for (std::size_t at = 0;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(WCHAR));
            if (name != L"." && name != L"..") visit(*info, name);
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
}

}  // namespace

// Every entry of a folder but "." and "..", links reported as links.
std::error_code read_entries(const std::string& path, std::vector<FolderEntry>& entries) {
    WIN32_FIND_DATAW found;
    const HANDLE first = FindFirstFileExW(api_path(join_path_windows(path, "*")).c_str(), FindExInfoBasic, &found,
                                          FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (first == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // The root of an empty drive has not even "." and "..".
        if (error == ERROR_FILE_NOT_FOUND && names_a_folder(path)) return {};
        return error_of(error);
    }
    const FindHandle search(first);
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back(listed_entry(found));
    } while (FindNextFileW(first, &found));
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? std::error_code{} : error_of(error);
}

std::error_code read_entries_at(HANDLE folder, std::vector<NamedEntry>& entries) {
    return for_each_listed(folder, [&](const FILE_ID_BOTH_DIR_INFO& info, std::wstring_view name) {
        entries.push_back({std::wstring(name), info.FileAttributes});
    });
}

// A held folder's entries as list_folder gives them, figures included:
// for a reparse point the listing gives its tag in EaSize.
std::error_code read_listed_entries_at(HANDLE folder, std::vector<FolderEntry>& entries) {
    return for_each_listed(folder, [&](const FILE_ID_BOTH_DIR_INFO& info, std::wstring_view name) {
        FolderEntry entry{windows::to_utf8(name), kind_of(info.FileAttributes, info.EaSize)};
        if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            const FILETIME written{info.LastWriteTime.LowPart, static_cast<DWORD>(info.LastWriteTime.HighPart)};
            entry.figures = ListedFigures{static_cast<std::uint64_t>(info.EndOfFile.QuadPart), mtime_seconds_of(written),
                                          info.FileAttributes};
        }
        entries.push_back(std::move(entry));
    });
}

}  // namespace velmora::mirror::windows
