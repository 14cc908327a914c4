/*
 * Turns the list of paths where a volume is mounted, as GetVolumePathNamesForVolumeNameW fills it,
 * into the folders that serve as its mount points. folder_mount_points_of asks the system with a
 * buffer that grows until the list fits, then hands the list to folder_mount_points, which drops
 * drive roots and strips each name's last separator.
 */
#include "mirror/windows/volume_mounts.h"

#include <windows.h>

#include <algorithm>

#include "common/windows/system_errors.h"
#include "mirror/windows/paths.h"

namespace velmora::mirror::windows {

namespace {

// "E:\" and nothing more.
bool is_drive_root(std::wstring_view path) {
    // Either separator counts, so "E:/" is a drive root as well as "E:\".
    return path.size() == 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

}  // namespace

std::vector<std::wstring> folder_mount_points(std::wstring_view path_names) {
    std::vector<std::wstring> out;
    // Walks the names one by one and stops at the empty name that ends the list. For "E:\", then
    // "D:\mnt\x\", then the empty name, "E:\" is left out and "D:\mnt\x" is kept.
    while (!path_names.empty() && path_names.front() != L'\0') {
        const std::size_t end = path_names.find(L'\0');
        const std::wstring_view name = path_names.substr(0, end);
        // Without its last separator the path names the mount point itself,
        // not the root of the volume mounted there.
        std::wstring_view folder = name;
        if (folder.ends_with(L'\\')) folder.remove_suffix(1);
        if (!is_drive_root(name)) out.push_back(api_path(to_utf8(folder)));
        // A view with no L'\0' left ends the walk after its last name.
        if (end == std::wstring_view::npos) break;
        path_names.remove_prefix(end + 1);
    }
    return out;
}

std::error_code folder_mount_points_of(const std::wstring& volume_name, std::vector<std::wstring>& out) {
    std::wstring names(MAX_PATH, L'\0');
    for (;;) {
        DWORD needed = 0;
        if (GetVolumePathNamesForVolumeNameW(volume_name.c_str(), names.data(), static_cast<DWORD>(names.size()),
                                             &needed))
            break;
        if (GetLastError() != ERROR_MORE_DATA) return last_win32_error();
        // Grows to the size the system asks for, or to double the present size where that is
        // larger, so each retry is larger than the last even when `needed` comes back as zero.
        names.resize(std::max<std::size_t>(needed, names.size() * 2));
    }
    out = folder_mount_points(names);
    return {};
}

}  // namespace velmora::mirror::windows
