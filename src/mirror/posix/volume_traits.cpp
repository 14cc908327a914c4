#include "mirror/posix/volume_traits.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <wctype.h>

#include <utf8.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "mirror/posix/descriptor.h"
#include "mirror/posix/entries.h"
#include "mirror/posix/mount_table.h"

namespace velmora::mirror::posix {

namespace {

// statfs's f_type of the file systems named here.
constexpr std::int64_t MSDOS = 0x4d44;  // vfat and msdos
constexpr std::int64_t EXFAT = 0x2011BAB0;
constexpr std::int64_t NTFS3 = 0x7366746e;
constexpr std::int64_t FUSE = 0x65735546;
constexpr std::int64_t CIFS = 0xFF534D42;
constexpr std::int64_t SMB2 = 0xFE534D42;
constexpr std::int64_t SMB = 0x517B;
// Linux's own file systems, which keep names apart by case. (ext4 and f2fs
// can match names without regard to case in folders marked casefold; such
// folders are not told apart here.)
constexpr std::int64_t KEEP_CASE[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
};

constexpr VolumeTraits FAT = {.names_match_another_spelling = true,
                              .time_step_seconds = 2,
                              .windows_names = true,
                              .largest_file = 0xFFFFFFFFull,
                              .sparse_files = false};
constexpr VolumeTraits EXFAT_RULES = {
    .names_match_another_spelling = true, .windows_names = true, .sparse_files = false};
// Until the volume says otherwise: the rules under which a name matched in
// another spelling never takes another file's copy.
constexpr VolumeTraits CASE_UNTOLD = {.names_match_another_spelling = true};

bool has_option(std::string_view options, std::string_view option) {
    while (!options.empty()) {
        const std::size_t comma = options.find(',');
        if (options.substr(0, comma) == option) return true;
        if (comma == std::string_view::npos) break;
        options.remove_prefix(comma + 1);
    }
    return false;
}

// A FUSE mount's type names its file system after the dot: "fuse.exfat",
// "fuse.fusefat"; "fuse" and "fuseblk" alone name none (exfat-fuse and
// ntfs-3g give no subtype). The names a FUSE file system refuses are its
// own: fusefat refuses every name beyond ASCII, exfat-fuse no device name.
NamedRules fuse_rules(std::string_view mount_type) {
    const std::size_t dot = mount_type.find('.');
    const std::string_view subtype = dot == std::string_view::npos ? std::string_view{} : mount_type.substr(dot + 1);
    NamedRules rules{CASE_UNTOLD, false};
    if (subtype == "exfat") rules = {EXFAT_RULES, true};
    if (subtype == "fusefat" || subtype == "vfat" || subtype == "fat") rules = {FAT, true};
    rules.traits.names_told = false;
    return rules;
}

enum class LetterCase { matched, kept_apart, untold };

char swapped_case(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - ('a' - 'A'));
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + ('a' - 'A'));
    return c;
}

// Asks the folder by reading alone: an entry's name with its ASCII letters
// in the other case is looked up. Where the folder lists no entry of that
// spelling and the lookup finds one all the same, the volume matched the
// name in another case. (Identity cannot tell: a FUSE file system may give
// each spelling an inode number of its own.) A folder with no such name
// cannot tell.
LetterCase letter_case_of(int folder) {
    Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<FolderEntry> entries;
    if (!listing.valid() || list_open_folder(listing.get(), entries)) return LetterCase::untold;
    const auto lists = [&](const std::string& name) {
        return std::any_of(entries.begin(), entries.end(), [&](const FolderEntry& entry) { return entry.name == name; });
    };
    for (const FolderEntry& entry : entries) {
        std::string other = entry.name;
        std::transform(other.begin(), other.end(), other.begin(), swapped_case);
        if (other == entry.name) continue;
        if (lists(other)) return LetterCase::kept_apart;  // both spellings held apart
        EntryStatus answer;
        const std::error_code error = stat_entry(folder, other.c_str(), AT_SYMLINK_NOFOLLOW, answer);
        if (error == std::errc::no_such_file_or_directory) return LetterCase::kept_apart;
        if (!error) return LetterCase::matched;
    }
    return LetterCase::untold;
}

// What each volume met in this walk answered, by device.
thread_local std::map<std::uint64_t, VolumeTraits> known_volumes;

locale_t utf8_letters() {
    static const locale_t letters = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return letters;
}

std::uint32_t ascii_upper(std::uint32_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

}  // namespace

NamedRules rules_by_name(std::int64_t f_type, std::string_view mount_type, std::string_view super_options) {
    switch (f_type) {
    case MSDOS: return {FAT, true};
    case EXFAT: return {EXFAT_RULES, true};
    case NTFS3: return {{.names_match_another_spelling = has_option(super_options, "nocase")}, true};
    case FUSE: return fuse_rules(mount_type);
    case CIFS:
    case SMB2:
    case SMB: return {{.names_match_another_spelling = true, .windows_names = true, .names_told = false}, false};
    default: break;
    }
    if (std::find(std::begin(KEEP_CASE), std::end(KEEP_CASE), f_type) != std::end(KEEP_CASE)) return {{}, true};
    VolumeTraits untold = CASE_UNTOLD;
    untold.names_told = false;
    return {untold, false};
}

std::error_code volume_traits_of(int folder, VolumeTraits& out) {
    out = CASE_UNTOLD;
    struct stat st{};
    if (::fstat(folder, &st) != 0) return last_error();
    const std::uint64_t device = st.st_dev;
    if (const std::optional<VolumeTraits> known = known_volume_rules(device)) {
        out = *known;
        return {};
    }
    struct statfs fs{};
    if (::fstatfs(folder, &fs) != 0) return last_error();
    Mount mount;
    mount_of(device, mount);  // a table that cannot say leaves the type unnamed
    NamedRules rules = rules_by_name(static_cast<std::int64_t>(fs.f_type), mount.type, mount.super_options);
    if (!rules.case_known) {
        const LetterCase answer = letter_case_of(folder);
        if (answer == LetterCase::untold) {
            out = rules.traits;
            out.case_told = false;
            return {};
        }
        rules.traits.names_match_another_spelling = answer == LetterCase::matched;
    }
    known_volumes[device] = rules.traits;
    out = rules.traits;
    return {};
}

std::optional<VolumeTraits> known_volume_rules(std::uint64_t device) {
    const auto known = known_volumes.find(device);
    if (known == known_volumes.end()) return std::nullopt;
    return known->second;
}

void forget_volume_rules() { known_volumes.clear(); }

std::string upper_case_key(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    if (utf8_letters() == static_cast<locale_t>(nullptr) || !utf8::is_valid(name.begin(), name.end())) {
        for (const char c : name) key += static_cast<char>(ascii_upper(static_cast<unsigned char>(c)));
        return key;
    }
    for (auto at = name.begin(); at != name.end();) {
        const auto c = static_cast<wint_t>(utf8::unchecked::next(at));
        utf8::unchecked::append(static_cast<std::uint32_t>(::towupper_l(c, utf8_letters())), std::back_inserter(key));
    }
    return key;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) { return upper_case_key(a) == upper_case_key(b); }

}  // namespace velmora::mirror::posix
