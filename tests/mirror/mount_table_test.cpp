// Lines of the system's mount table as the run reads them: the device and
// the mount point, whose spaces and other odd characters the table escapes.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mirror/posix/mount_table.h"

namespace velmora::mirror::posix {
namespace {

TEST(MountTable, LinesGiveTheDeviceAndTheMountPointUnescaped) {
    struct Case {
        const char* line;
        bool read;
        unsigned major, minor;
        const char* mount_point;
    };
    const Case cases[] = {
        {"36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw", true, 98, 0, "/mnt/parent"},
        {"41 27 0:40 / /media/usb\\040stick rw - vfat /dev/sdb1 rw", true, 0, 40, "/media/usb stick"},
        {"41 27 259:3 / /a\\011b\\134c\\012 rw - ext4 /dev/x rw", true, 259, 3, "/a\tb\\c\n"},
        // An escape cut short stays as it stands.
        {"41 27 8:1 / /a\\04 rw - ext4 /dev/x rw", true, 8, 1, "/a\\04"},
        {"41 27 8:1", false, 0, 0, ""},
        {"41 27 eight:1 / /a rw - ext4 /dev/x rw", false, 0, 0, ""},
        {"", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::uint64_t device = 0;
        std::string mount_point;
        ASSERT_EQ(read_mount_line(c.line, device, mount_point), c.read);
        if (!c.read) continue;
        EXPECT_EQ(device, static_cast<std::uint64_t>(makedev(c.major, c.minor)));
        EXPECT_EQ(mount_point, c.mount_point);
    }
}

// The system's own table, read whole: the root's file system is mounted
// somewhere, and one of its mount points at least shows that file system
// (others may be mounted over).
TEST(MountTable, FindsTheMountsOfTheRootsFileSystem) {
    struct stat root{};
    ASSERT_EQ(::stat("/", &root), 0);
    std::vector<std::string> points;
    ASSERT_FALSE(mount_points_of(root.st_dev, points));
    if (points.empty()) GTEST_SKIP() << "the table names no mount of the root's device (a chroot, a btrfs subvolume)";
    int showing = 0;
    for (const std::string& point : points) {
        struct stat mounted{};
        if (::stat(point.c_str(), &mounted) == 0 && mounted.st_dev == root.st_dev) ++showing;
    }
    EXPECT_GT(showing, 0);
}

}  // namespace
}  // namespace velmora::mirror::posix
