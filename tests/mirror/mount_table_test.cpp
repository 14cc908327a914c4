// The system's mount table as the run reads it: each line's mount, with
// the spaces and other odd characters the table escapes, and the places a
// tree takes in through the mounts standing in it.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "mirror/posix/mount_table.h"

namespace velmora::mirror::posix {
namespace {

TEST(MountTable, LinesGiveTheMountsNumbersDeviceShownFolderAndPointUnescaped) {
    struct Case {
        const char* line;
        bool read;
        std::uint64_t id, parent;
        unsigned major, minor;
        const char* root;
        const char* mount_point;
        const char* type = "";
        const char* super_options = "";
    };
    const Case cases[] = {
        {"36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw", true, 36, 35, 98, 0, "/mnt1",
         "/mnt/parent", "ext3", "rw"},
        {"41 27 0:40 / /media/usb\\040stick rw - vfat /dev/sdb1 rw", true, 41, 27, 0, 40, "/", "/media/usb stick",
         "vfat", "rw"},
        {"41 27 259:3 /x\\040y /a\\011b\\134c\\012 rw - ext4 /dev/x rw", true, 41, 27, 259, 3, "/x y", "/a\tb\\c\n",
         "ext4", "rw"},
        // Several optional fields, a FUSE file system's subtype.
        {"50 27 0:52 / /mnt/stick rw,nosuid shared:7 master:3 - fuseblk.exfat /dev/sdc1 rw,user_id=0", true, 50, 27,
         0, 52, "/", "/mnt/stick", "fuseblk.exfat", "rw,user_id=0"},
        // An escape cut short stays as it stands.
        {"41 27 8:1 / /a\\04 rw - ext4 /dev/x rw", true, 41, 27, 8, 1, "/", "/a\\04", "ext4", "rw"},
        {"41 27 8:1", false, 0, 0, 0, 0, "", ""},
        {"41 27 eight:1 / /a rw - ext4 /dev/x rw", false, 0, 0, 0, 0, "", ""},
        {"x 27 8:1 / /a rw - ext4 /dev/x rw", false, 0, 0, 0, 0, "", ""},
        {"", false, 0, 0, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Mount mount;
        ASSERT_EQ(read_mount_line(c.line, mount), c.read);
        if (!c.read) continue;
        EXPECT_EQ(mount.id, c.id);
        EXPECT_EQ(mount.parent, c.parent);
        EXPECT_EQ(mount.device, static_cast<std::uint64_t>(makedev(c.major, c.minor)));
        EXPECT_EQ(mount.root, c.root);
        EXPECT_EQ(mount.point, c.mount_point);
        EXPECT_EQ(mount.type, c.type);
        if (std::string(c.type) == "fuseblk.exfat") {
            EXPECT_EQ(mount.source, "/dev/sdc1");
        }
        EXPECT_EQ(mount.super_options, c.super_options);
    }
}

// Which places a tree takes in, for tables laid out as the system would
// show them. Device 1 holds the system's root and the source /home/u/src;
// device 2 is a second disk.
TEST(MountTable, ATreeTakesInEveryMountStandingInItWhereverElseItIsMounted) {
    const Mount root{10, 1, 1, "/", "/"};
    const Place source{1, "/home/u/src"};
    struct Case {
        const char* layout;
        std::vector<Mount> mounts;
        Place folder;
        bool inside;
    };
    const Case cases[] = {
        {"a folder beside the source", {root}, {1, "/home/u/backup"}, false},
        {"a name that only begins like the source's", {root}, {1, "/home/u/src2"}, false},
        {"the source's own folder, through a bind mount elsewhere", {root, {11, 10, 1, "/home/u/src/a", "/mnt/t"}},
         {1, "/home/u/src/a/docs"}, true},
        {"a folder hidden in the source by a later mount over its parent",
         {root, {11, 10, 3, "/", "/home/u/src/a"}}, {1, "/home/u/src/a/docs"}, true},
        {"a disk mounted in the source, seen through its other mount",
         {root, {11, 10, 2, "/", "/home/u/src/usb"}, {12, 10, 2, "/", "/media/usb"}}, {2, "/docs"}, true},
        {"a bind mount of a folder of that disk",
         {root, {11, 10, 2, "/photos", "/home/u/src/usb"}}, {2, "/photos/2024"}, true},
        {"the same disk's other folder, never shown in the source",
         {root, {11, 10, 2, "/photos", "/home/u/src/usb"}}, {2, "/music"}, false},
        {"a disk mounted in a disk mounted in the source",
         {root, {11, 10, 2, "/", "/home/u/src/usb"}, {12, 11, 3, "/", "/home/u/src/usb/inner"}}, {3, "/x"}, true},
        {"a disk mounted only outside the source", {root, {11, 10, 2, "/", "/media/usb"}}, {2, "/docs"}, false},
        {"a mount stacked on a mount in the source",
         {root, {11, 10, 2, "/", "/home/u/src/m"}, {12, 11, 3, "/", "/home/u/src/m"}}, {3, "/"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        std::vector<Place> places;
        ASSERT_FALSE(places_of_tree(c.mounts, source, places));
        const bool inside = std::any_of(places.begin(), places.end(),
                                        [&](const Place& shown) { return lies_within(c.folder, shown); });
        EXPECT_EQ(inside, c.inside);
    }
}

TEST(MountTable, AFolderIsPlacedThroughTheMountItWasReachedBy) {
    Place place;
    ASSERT_TRUE(place_in_mount({11, 10, 1, "/home/u/src/a", "/mnt/t"}, "/mnt/t/docs", place));
    EXPECT_EQ(place.device, 1u);
    EXPECT_EQ(place.path, "/home/u/src/a/docs");
    ASSERT_TRUE(place_in_mount({10, 1, 1, "/", "/"}, "/srv", place));
    EXPECT_EQ(place.path, "/srv");
    ASSERT_TRUE(place_in_mount({11, 10, 2, "/", "/media/usb"}, "/media/usb", place));
    EXPECT_EQ(place.path, "/");
    EXPECT_FALSE(place_in_mount({11, 10, 2, "/", "/media/usb"}, "/media/usb2/x", place));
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
