// The rules of a Windows volume, asked of the volume by a handle to one of
// its folders.
#pragma once

#include <windows.h>

#include <string_view>
#include <system_error>

#include "mirror/file_system.h"

namespace velmora::mirror::windows {

// The rules that the file system named `name` (as GetVolumeInformation
// gives it: "NTFS", "FAT32", "exFAT", ...) keeps: every Windows volume
// matches names without regard to case; FAT and exFAT refuse what Windows
// names cannot hold and keep no holes; FAT keeps times in even seconds and
// files below 4 GiB.
// `flags` are the volume's as GetVolumeInformation gives them: with
// FILE_SUPPORTS_ENCRYPTION it keeps files encrypted.
VolumeTraits traits_of_file_system(std::wstring_view name, DWORD flags = 0);

// The rules of the volume `folder` lies on. A folder marked case-sensitive
// (per-folder case sensitivity, as WSL makes them) keeps names apart by
// case. An error where the volume cannot be asked; `out` then holds the
// rules of an NTFS volume.
std::error_code volume_traits_of(HANDLE folder, VolumeTraits& out);

}  // namespace velmora::mirror::windows
