// The volumes users back up to, as Linux shows them through FUSE: exFAT
// and FAT32 sticks, NTFS with letter case and blind to it. What the
// engine's rules for a target volume rest on, measured on real volumes made
// from images: one row of facts per kind, each test asking one group.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/enum_values.h"
#include "support/fuse_volume.h"
#include "support/posix_files.h"
#include "support/tree_files.h"

namespace velmora::test {
namespace {

// How a name looked up in other letter case is answered.
enum class OtherCase {
    same_entry,    // the entry itself: the same st_ino
    other_number,  // found, but with a number of its own (libfuse numbers each spelling as a node)
    nothing,       // ENOENT
};

// How a listing spells a name.
enum class Spelling { as_made, lower_case };

// How a file's time stands after a rename.
enum class AfterRename { kept, rename_time };

// A case-only rename: its errno (0 where it works), and the listing of its
// folder after it.
struct Renamed {
    int error;
    std::string_view listed;
};

struct CaseRename {
    const char* what;
    bool folder;
    const char* from;
    const char* to;
    unsigned flags;
};

// The renames of Facts::renames, in order, each in a folder of its own.
constexpr CaseRename case_renames[] = {
    {"a folder", true, "Photos", "PHOTOS", 0},
    {"a folder, RENAME_NOREPLACE", true, "Photos", "PHOTOS", RENAME_NOREPLACE},
    {"a file", false, "Photo.jpg", "PHOTO.JPG", 0},
    {"a file, RENAME_NOREPLACE", false, "Photo.jpg", "PHOTO.JPG", RENAME_NOREPLACE},
};

// The names of Facts::made, in order: Windows' forbidden characters and
// reserved names, a trailing dot and space, the longest name Linux takes
// and one byte more, and a name beyond ASCII ("été").
const std::vector<std::string>& made_names() {
    static const std::vector<std::string> names = {
        "a:b", "q?",     "x*", "CON", "aux.txt", "end.", "trail ", std::string(255, 'n'), std::string(256, 'n'),
        "\xc3\xa9t\xc3\xa9"};
    return names;
}

constexpr std::int64_t set_seconds = 1700000001;
constexpr long set_nanoseconds = 500000000;
constexpr off_t four_gib = off_t{1} << 32;  // one byte past FAT32's largest file

struct Facts {
    VolumeKind kind;
    OtherCase other_case;  // "readme.TXT" looked up after "README.txt" was made
    Spelling listing;      // how a listing gives "README.txt"
    bool d_ino_is_st_ino;  // getdents' d_ino of an entry against its st_ino
    std::array<Renamed, std::size(case_renames)> renames;
    std::array<int, 10> made;  // the errno of making each of made_names(), 0 where made
    struct timespec set_time;  // utimensat to 1700000001.5 s, read back
    AfterRename after_rename;  // the time of that file after a rename
    std::string_view type;     // the mount's file-system type in /proc/self/mountinfo
    std::string_view source;   // its source there; empty: what the tool was given
    int fallocate_error;       // fallocate(2) of mode 0
    bool tells_free_space;     // f_bavail * f_frsize: most of the new volume, or 0
    int four_gib_error;        // ftruncate to 4 GiB
    off_t four_gib_size;       // the size read back after it
    int full_error;            // a write past the free space
};

void PrintTo(const Facts& facts, std::ostream* out) { *out << volume_kind_name(facts.kind); }

void PrintTo(OtherCase found, std::ostream* out) {
    *out << (found == OtherCase::same_entry     ? "the same entry"
             : found == OtherCase::other_number ? "an entry of another number"
                                                : "nothing");
}

const Facts facts_table[] = {
    // exfat-fuse keeps whole seconds and gives a file the room of its
    // whole length at once.
    {VolumeKind::exfat, OtherCase::other_number, Spelling::as_made, false,
     {{{0, "PHOTOS"}, {EEXIST, "Photos"}, {0, "PHOTO.JPG"}, {EEXIST, "Photo.jpg"}}},
     {ENOENT, ENOENT, ENOENT, 0, 0, 0, 0, 0, ENAMETOOLONG, 0},
     {1700000001, 0}, AfterRename::kept, "fuseblk", "", EOPNOTSUPP, true, ENOSPC, 0, ENOSPC},
    // fusefat keeps FAT's 2-second steps, stamps a renamed file with the
    // time of the rename, takes ASCII names only, says nothing of its free
    // space and answers a full volume with EPERM; a 4 GiB length comes
    // back as 0.
    {VolumeKind::fat32, OtherCase::other_number, Spelling::as_made, false,
     {{{EPERM, "Photos"}, {EEXIST, "Photos"}, {0, "PHOTO.JPG"}, {EEXIST, "Photo.jpg"}}},
     {EPERM, EPERM, EPERM, 0, 0, 0, 0, 0, EPERM, EPERM},
     {1700000000, 0}, AfterRename::rename_time, "fuse.fusefat", "fusefat", EOPNOTSUPP, false, 0, 0, EPERM},
    // Without windows_names, ntfs-3g makes every name Linux can. It has no
    // rename with flags, for which the kernel then answers EINVAL.
    {VolumeKind::ntfs, OtherCase::nothing, Spelling::as_made, true,
     {{{0, "PHOTOS"}, {EINVAL, "Photos"}, {0, "PHOTO.JPG"}, {EINVAL, "Photo.jpg"}}},
     {0, 0, 0, 0, 0, 0, 0, 0, ENAMETOOLONG, 0},
     {1700000001, 500000000}, AfterRename::kept, "fuse", "", EOPNOTSUPP, true, 0, four_gib, ENOSPC},
    // A listing gives every name in lower case, so it cannot show whether
    // a case-only rename took.
    {VolumeKind::ntfs_ignore_case, OtherCase::same_entry, Spelling::lower_case, true,
     {{{0, "photos"}, {EEXIST, "photos"}, {0, "photo.jpg"}, {EEXIST, "photo.jpg"}}},
     {0, 0, 0, 0, 0, 0, 0, 0, ENAMETOOLONG, 0},
     {1700000001, 500000000}, AfterRename::kept, "fuse", "", EOPNOTSUPP, true, 0, four_gib, ENOSPC},
};

// The errno's name, so that a failure reads as the table does.
std::string error_name(int error) {
    if (error == 0) return "success";
    const char* name = ::strerrorname_np(error);
    return name ? name : std::to_string(error);
}

int error_of(int result) { return result < 0 ? errno : 0; }

std::string spelled(const Facts& facts, std::string name) {
    if (facts.listing == Spelling::lower_case)
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::string label(const std::string& name) {
    return name.size() > 32 ? std::to_string(name.size()) + " bytes" : '"' + name + '"';
}

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

class FuseVolumeFacts : public ::testing::TestWithParam<Facts> {};

TEST_P(FuseVolumeFacts, ANameInOtherLetterCaseAndTheListingsSpellingOfIt) {
    const Facts& facts = GetParam();
    VELMORA_MOUNT_OR_SKIP(volume, facts.kind);
    write_file(volume->root() + "/README.txt", "r");
    struct stat made{}, other{};
    ASSERT_EQ(::lstat((volume->root() + "/README.txt").c_str(), &made), 0);
    const int error = error_of(::lstat((volume->root() + "/readme.TXT").c_str(), &other));
    ASSERT_TRUE(error == 0 || error == ENOENT) << error_name(error);
    const OtherCase found = error != 0                    ? OtherCase::nothing
                            : other.st_ino == made.st_ino ? OtherCase::same_entry
                                                          : OtherCase::other_number;
    EXPECT_EQ(found, facts.other_case);
    EXPECT_EQ(names_in(volume->root()), std::vector<std::string>{spelled(facts, "README.txt")});
}

TEST_P(FuseVolumeFacts, AListingsEntryNumberAgainstTheEntrysOwn) {
    const Facts& facts = GetParam();
    VELMORA_MOUNT_OR_SKIP(volume, facts.kind);
    write_file(volume->root() + "/README.txt", "r");
    const std::string listed = spelled(facts, "README.txt");
    struct stat entry{};
    ASSERT_EQ(::lstat((volume->root() + "/" + listed).c_str(), &entry), 0);
    DIR* folder = ::opendir(volume->root().c_str());
    ASSERT_NE(folder, nullptr);
    bool seen = false;
    while (const struct dirent* child = ::readdir(folder)) {
        if (child->d_name != listed) continue;
        seen = true;
        EXPECT_EQ(child->d_ino == entry.st_ino, facts.d_ino_is_st_ino)
            << "d_ino " << child->d_ino << ", st_ino " << entry.st_ino;
    }
    ::closedir(folder);
    EXPECT_TRUE(seen);
}

TEST_P(FuseVolumeFacts, CaseOnlyRenames) {
    const Facts& facts = GetParam();
    VELMORA_MOUNT_OR_SKIP(volume, facts.kind);
    for (std::size_t i = 0; i < std::size(case_renames); ++i) {
        const CaseRename& change = case_renames[i];
        SCOPED_TRACE(change.what);
        const std::string folder = volume->root() + "/" + std::to_string(i);
        const std::string from = folder + "/" + change.from;
        if (change.folder)
            make_folders(from);
        else
            write_file(from, "p");
        const int error = error_of(
            ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, (folder + "/" + change.to).c_str(), change.flags));
        EXPECT_EQ(error_name(error), error_name(facts.renames[i].error));
        EXPECT_EQ(names_in(folder), std::vector<std::string>{std::string(facts.renames[i].listed)});
    }
}

TEST_P(FuseVolumeFacts, NamesRefused) {
    const Facts& facts = GetParam();
    VELMORA_MOUNT_OR_SKIP(volume, facts.kind);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < made_names().size(); ++i) {
        const std::string& name = made_names()[i];
        const int made = ::open((volume->root() + "/" + name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        const int error = error_of(made);
        if (made >= 0) ::close(made);
        EXPECT_EQ(error_name(error), error_name(facts.made[i])) << label(name);
        if (facts.made[i] == 0) expected.push_back(spelled(facts, name));
    }
    std::sort(expected.begin(), expected.end());
    // A name made is listed as made, not trimmed nor cut.
    EXPECT_EQ(names_in(volume->root()), expected);
}

TEST_P(FuseVolumeFacts, ATimeSetAndAfterARename) {
    const Facts& facts = GetParam();
    VELMORA_MOUNT_OR_SKIP(volume, facts.kind);
    const std::string file = volume->root() + "/set.txt";
    const std::string renamed = volume->root() + "/renamed.txt";
    write_file(file, "t");
    set_mtime(file, set_seconds, set_nanoseconds);
    const struct timespec set = mtime_of(file);
    EXPECT_EQ(nanoseconds(set), nanoseconds(facts.set_time));

    struct timespec before{}, after{};
    ::clock_gettime(CLOCK_REALTIME, &before);
    ASSERT_EQ(std::rename(file.c_str(), renamed.c_str()), 0) << std::strerror(errno);
    ::clock_gettime(CLOCK_REALTIME, &after);
    const struct timespec moved = mtime_of(renamed);
    if (facts.after_rename == AfterRename::kept) {
        EXPECT_EQ(nanoseconds(moved), nanoseconds(set));
    } else {
        // The clock's time, in FAT's 2-second steps.
        EXPECT_GE(moved.tv_sec, before.tv_sec - 2);
        EXPECT_LE(moved.tv_sec, after.tv_sec);
    }
}

TEST_P(FuseVolumeFacts, WhatTheMountTableAndStatfsShow) {
    const Facts& facts = GetParam();
    VELMORA_MOUNT_OR_SKIP(volume, facts.kind);
    const std::optional<MountShown> shown = mount_shown_at(volume->root());
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->type, facts.type);
    EXPECT_EQ(shown->source, facts.source.empty() ? volume->device() : std::string(facts.source));
    struct statfs figures{};
    ASSERT_EQ(::statfs(volume->root().c_str(), &figures), 0);
    EXPECT_EQ(figures.f_type, FUSE_SUPER_MAGIC);
}

TEST_P(FuseVolumeFacts, FreeSpaceAllocationAndAFourGibFile) {
    const Facts& facts = GetParam();
    VELMORA_MOUNT_OR_SKIP(volume, facts.kind);
    const int file = ::open((volume->root() + "/space").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << std::strerror(errno);
    struct statvfs space{};
    ASSERT_EQ(::fstatvfs(file, &space), 0);
    const std::uint64_t free_bytes = std::uint64_t{space.f_bavail} * space.f_frsize;
    if (facts.tells_free_space) {
        EXPECT_GT(free_bytes, FuseVolume::image_bytes / 10 * 9);
        EXPECT_LE(free_bytes, FuseVolume::image_bytes);
    } else {
        EXPECT_EQ(free_bytes, 0u);
    }
    EXPECT_EQ(error_name(error_of(::fallocate(file, 0, 0, 1 << 20))), error_name(facts.fallocate_error));
    EXPECT_EQ(error_name(error_of(::ftruncate(file, four_gib))), error_name(facts.four_gib_error));
    struct stat grown{};
    ASSERT_EQ(::fstat(file, &grown), 0);
    EXPECT_EQ(grown.st_size, facts.four_gib_size);
    ::close(file);
}

TEST_P(FuseVolumeFacts, AWritePastTheFreeSpace) {
    const Facts& facts = GetParam();
    VELMORA_MOUNT_OR_SKIP(volume, facts.kind);
    const int file = ::open((volume->root() + "/full").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << std::strerror(errno);
    const std::vector<char> block(1 << 20, 'f');
    int error = 0;
    for (std::uint64_t written = 0; error == 0 && written <= FuseVolume::image_bytes; written += block.size())
        error = error_of(static_cast<int>(::write(file, block.data(), block.size())));
    ::close(file);
    EXPECT_EQ(error_name(error), error_name(facts.full_error));
}

INSTANTIATE_TEST_SUITE_P(Volumes, FuseVolumeFacts, ::testing::ValuesIn(facts_table),
                         [](const ::testing::TestParamInfo<Facts>& row) {
                             std::string name(volume_kind_name(row.param.kind));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(FuseVolumeFactsTable, HoldsEveryKindOnce) {
    std::vector<VolumeKind> kinds;
    for (const Facts& facts : facts_table) kinds.push_back(facts.kind);
    EXPECT_EQ(kinds, enum_values<VolumeKind>());
}

}  // namespace
}  // namespace velmora::test
