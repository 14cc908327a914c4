// Where a volume is mounted in a folder. NTFS shows a whole volume at a
// mount point, an empty folder of another volume, as well as (or instead
// of) at a drive letter; the mount point itself is a reparse point, which
// no walk enters.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmora::mirror::windows {

// The folders in a list of a volume's mount paths as the system gives it
// (names apart by L'\0', the list ended by an empty one), drive roots left
// out, each in the extended-length form and without its last separator, so
// that it names the mount point, not the volume's root.
std::vector<std::wstring> folder_mount_points(std::wstring_view path_names);

// The folders where the volume `volume_name` ("\\?\Volume{...}\") is
// mounted, drive roots left out.
std::error_code folder_mount_points_of(const std::wstring& volume_name, std::vector<std::wstring>& out);

}  // namespace velmora::mirror::windows
