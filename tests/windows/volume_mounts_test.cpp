// Where a volume is mounted, read from the list the system gives: only
// folders count as mount points, since a drive letter shows the volume in
// no tree. (Wine mounts no volume in a folder, so the folder case is read
// from such a list, not made.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mirror/windows/paths.h"
#include "mirror/windows/volume_mounts.h"

namespace velmora::mirror::windows {
namespace {

// The system's form: each path ended by L'\0', the list by one more.
std::wstring path_names(const std::vector<std::wstring>& paths) {
    std::wstring list;
    for (const std::wstring& path : paths) list += path + L'\0';
    return list + L'\0';
}

TEST(VolumeMounts, OnlyFoldersInTheListAreMountPoints) {
    struct Case {
        const char* what;
        std::vector<std::wstring> mounted_at;
        std::vector<std::wstring> folders;
    };
    const Case cases[] = {
        {"a drive letter alone", {L"D:\\"}, {}},
        {"a letter and a folder of the source's drive", {L"D:\\", L"C:\\src\\vol\\"}, {api_path("C:\\src\\vol")}},
        {"two folders", {L"C:\\mnt\\data\\", L"E:\\x\\"}, {api_path("C:\\mnt\\data"), api_path("E:\\x")}},
        {"nowhere", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(folder_mount_points(path_names(c.mounted_at)), c.folders);
    }
}

}  // namespace
}  // namespace velmora::mirror::windows
