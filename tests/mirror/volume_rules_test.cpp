// What a target volume can hold, as its traits decide it, and which traits
// the kernel's names of a file system give on Linux.
#include <gtest/gtest.h>

#include <string>

#include "mirror/mirror_errors.h"
#include "mirror/posix/volume_traits.h"
#include "mirror/volume_rules.h"

namespace velmora::mirror {
namespace {

// Only windows_names is set; every other trait is left at its default, so the cases below test the
// Windows name rules alone.
constexpr VolumeTraits WINDOWS_NAMES = {.windows_names = true};

TEST(VolumeRules, AVolumeWithWindowsNamesRefusesWhatTheyCannotHold) {
    struct Case {
        const char* name;
        bool refused;
    };
    // Refused: reserved characters, a control character, a trailing dot or space, and device names
    // in any case, with or without an extension. "NUL .tar.gz" is refused even with a space before
    // the first dot. Allowed: COM0, COM10, longer names that begin like a device name, a leading
    // dot or space, and non-ASCII text.
    const Case cases[] = {
        {"a:b", true},        {"q?", true},          {"x*", true},        {"<a>", true},
        {"pipe|", true},      {"quote\"", true},     {"back\\slash", true}, {"tab\there", true},
        {"end.", true},       {"trail ", true},      {"CON", true},       {"con", true},
        {"aux.txt", true},    {"NUL .tar.gz", true}, {"COM1", true},      {"lpt9.log", true},
        {"COM0", false},      {"COM10", false},      {"CONSOLE", false},  {"con-fig", false},
        {".hidden", false},   {"a.b.c", false},      {"写真 2024.jpg", false}, {" lead", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result must equal name_not_held exactly, not merely any refusal. The next check
        // converts the result to bool: default traits refuse none of these names.
        EXPECT_EQ(name_refused(WINDOWS_NAMES, c.name) == mirror_errc::name_not_held, c.refused);
        EXPECT_FALSE(name_refused(VolumeTraits{}, c.name));
    }
}

TEST(VolumeRules, AnEncryptedFileIsNeverWrittenWhereItWouldLieInTheClear) {
    // Only an encrypted source aimed at a volume without encryption is refused. An unencrypted
    // source passes either way.
    EXPECT_EQ(encryption_refused(VolumeTraits{}, true), mirror_errc::would_decrypt);
    EXPECT_FALSE(encryption_refused({.encryption = true}, true));
    EXPECT_FALSE(encryption_refused(VolumeTraits{}, false));
}

TEST(VolumeRules, SizesAndTimesAsTheVolumeHoldsThem) {
    // FAT-like traits: a 2-second time step and a largest file of 2^32 - 1 bytes. One byte more
    // than that size is refused.
    const VolumeTraits fat = {.time_step_seconds = 2, .largest_file = 0xFFFFFFFFull};
    EXPECT_FALSE(size_refused(fat, 0xFFFFFFFFull));
    EXPECT_EQ(size_refused(fat, 0x100000000ull), mirror_errc::too_large_for_volume);
    // Default traits accept a file of 2^32 bytes.
    EXPECT_FALSE(size_refused(VolumeTraits{}, 0x100000000ull));

    struct Case {
        std::int64_t step, seconds, kept;
    };
    // Times are floored to a multiple of the step: with step 2, 1,700,000,001 becomes
    // 1,700,000,000. -1 becomes -2 rather than 0, so the rounding goes down, not toward zero. Step
    // 1 and step 0 leave the time as it is.
    const Case cases[] = {{2, 1'700'000'001, 1'700'000'000}, {2, 1'700'000'000, 1'700'000'000},
                          {2, -1, -2},                       {1, 1'700'000'001, 1'700'000'001},
                          {0, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(time_as_kept({.time_step_seconds = c.step}, c.seconds), c.kept);
    }
}

TEST(VolumeRules, TheKernelsNamesOfAFileSystemGiveItsRules) {
    struct Case {
        const char* what;
        std::int64_t f_type;
        const char* type;
        const char* options;
        bool case_known, names_match, windows_names;
        std::int64_t step;
        bool names_told;
    };
    // Each case gives statfs's f_type, the mount type and the mount options, then the expected
    // traits. In every case where case_known is false, the traits still say names may match
    // another spelling. ntfs3 matches other spellings only with the nocase option. No FUSE mount
    // has names_told set, whatever its subtype.
    const Case cases[] = {
        {"vfat", 0x4d44, "vfat", "rw", true, true, true, 2, true},
        {"exfat", 0x2011BAB0, "exfat", "rw", true, true, true, 1, true},
        {"ext4", 0xEF53, "ext4", "rw", true, false, false, 1, true},
        {"ntfs3", 0x7366746e, "ntfs3", "rw,uid=0", true, false, false, 1, true},
        {"ntfs3 nocase", 0x7366746e, "ntfs3", "rw,nocase", true, true, false, 1, true},
        // A FUSE file system's own refusals go beyond Windows' rules.
        {"exfat-fuse", 0x65735546, "fuseblk.exfat", "rw", true, true, true, 1, false},
        {"fusefat", 0x65735546, "fuse.fusefat", "rw", true, true, true, 2, false},
        // exfat-fuse and ntfs-3g name no subtype; ignore_case is ntfs-3g's own option.
        {"ntfs-3g", 0x65735546, "fuseblk", "rw", false, true, false, 1, false},
        {"bindfs", 0x65735546, "fuse", "rw", false, true, false, 1, false},
        {"cifs", static_cast<std::int64_t>(0xFF534D42), "cifs", "rw", false, true, true, 1, false},
        {"unheard of", 0x12345678, "what", "rw", false, true, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const posix::NamedRules rules = posix::rules_by_name(c.f_type, c.type, c.options);
        EXPECT_EQ(rules.case_known, c.case_known);
        EXPECT_EQ(rules.traits.names_match_another_spelling, c.names_match);
        EXPECT_EQ(rules.traits.windows_names, c.windows_names);
        EXPECT_EQ(rules.traits.time_step_seconds, c.step);
        EXPECT_EQ(rules.traits.names_told, c.names_told);
    }
}

TEST(VolumeRules, NamesMatchWithoutRegardToCaseCharacterByCharacter) {
    // Case folds character by character across UTF-8, including Latin accented letters and Greek,
    // where the final ς and the capital Σ match. A trailing space still makes two names differ.
    EXPECT_TRUE(posix::same_name_ignoring_case("Readme.TXT", "README.txt"));
    EXPECT_TRUE(posix::same_name_ignoring_case("Ärger", "äRGER"));
    EXPECT_TRUE(posix::same_name_ignoring_case("Σίσυφος", "ΣΊΣΥΦΟΣ"));
    EXPECT_FALSE(posix::same_name_ignoring_case("a.txt", "a.txt "));
    EXPECT_FALSE(posix::same_name_ignoring_case("a", "b"));
    // Not UTF-8: the ASCII letters alone.
    EXPECT_TRUE(posix::same_name_ignoring_case("A\xff", "a\xff"));
    EXPECT_FALSE(posix::same_name_ignoring_case("A\xff", "a\xfe"));
}

}  // namespace
}  // namespace velmora::mirror
