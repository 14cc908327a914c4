// The rules of a Windows volume as its file system's name gives them, and
// what the system answers for the suite's own temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include "mirror/windows/paths.h"
#include "mirror/windows/volume_traits.h"
#include "support/temp_folder.h"

namespace velmora::mirror::windows {
namespace {

TEST(WindowsVolumeTraits, EachFileSystemsNameGivesItsRules) {
    struct Case {
        const wchar_t* name;
        DWORD flags;
        std::int64_t step;
        bool windows_names;
        std::uint64_t largest;
        bool sparse;
    };
    const Case cases[] = {
        {L"NTFS", FILE_SUPPORTS_ENCRYPTION, 1, false, 0, true},
        {L"ReFS", 0, 1, false, 0, true},
        {L"exFAT", 0, 1, true, 0, false},
        {L"FAT32", 0, 2, true, 0xFFFFFFFFull, false},
        {L"fat", 0, 2, true, 0xFFFFFFFFull, false},
    };
    for (const Case& c : cases) {
        const VolumeTraits traits = traits_of_file_system(c.name, c.flags);
        EXPECT_EQ(traits.encryption, c.flags == FILE_SUPPORTS_ENCRYPTION);
        EXPECT_TRUE(traits.names_match_another_spelling);
        EXPECT_EQ(traits.time_step_seconds, c.step);
        EXPECT_EQ(traits.windows_names, c.windows_names);
        EXPECT_EQ(traits.largest_file, c.largest);
        EXPECT_EQ(traits.sparse_files, c.sparse);
    }
}

// Wine's drives on a Linux disk answer as NTFS.
TEST(WindowsVolumeTraits, TheSuitesOwnFolderMatchesNamesWithoutRegardToCase) {
    const test::TempFolder tmp;
    const HANDLE folder = CreateFileW(to_utf16(tmp.path()).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    VolumeTraits traits;
    volume_traits_of(folder, traits);
    CloseHandle(folder);
    EXPECT_TRUE(traits.names_match_another_spelling);
}

}  // namespace
}  // namespace velmora::mirror::windows
