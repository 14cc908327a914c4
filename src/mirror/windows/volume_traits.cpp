#include "mirror/windows/volume_traits.h"

#include <cwctype>

#include "mirror/windows/entries.h"

namespace velmora::mirror::windows {

namespace {

bool same_name(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i])) return false;
    return true;
}

// FILE_CS_FLAG_CASE_SENSITIVE_DIR, which MinGW-w64's headers do not name.
constexpr DWORD CASE_SENSITIVE_DIR = 0x1;

// A system that knows no per-folder case rules (before Windows 10, and
// Wine) fails the question: its folders match names without regard to case.
bool is_case_sensitive_folder(HANDLE folder) {
    FILE_CASE_SENSITIVE_INFO info{};
    return GetFileInformationByHandleEx(folder, FileCaseSensitiveInfo, &info, sizeof info) &&
           (info.Flags & CASE_SENSITIVE_DIR) != 0;
}

}  // namespace

VolumeTraits traits_of_file_system(std::wstring_view name, DWORD flags) {
    VolumeTraits traits{.names_match_another_spelling = true};
    traits.encryption = (flags & FILE_SUPPORTS_ENCRYPTION) != 0;
    const bool fat =
        same_name(name, L"FAT") || same_name(name, L"FAT12") || same_name(name, L"FAT16") || same_name(name, L"FAT32");
    if (fat) {
        traits.time_step_seconds = 2;
        traits.largest_file = 0xFFFFFFFFull;
    }
    // NTFS holds a final dot or space and a device's name by the
    // extended-length paths the copy uses; FAT and exFAT do not.
    if (fat || same_name(name, L"exFAT")) {
        traits.windows_names = true;
        traits.sparse_files = false;
    }
    return traits;
}

std::error_code volume_traits_of(HANDLE folder, VolumeTraits& out) {
    out = traits_of_file_system(L"NTFS");
    wchar_t name[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, nullptr, &flags, name, MAX_PATH + 1))
        return last_error();
    out = traits_of_file_system(name, flags);
    if (is_case_sensitive_folder(folder)) out.names_match_another_spelling = false;
    return {};
}

}  // namespace velmora::mirror::windows
