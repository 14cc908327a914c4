/*
 * Decides from a volume's traits whether a name, size, free space or encrypted source is refused,
 * each check giving an error code or nothing, and rounds modification times down to the volume's
 * step. Name rules apply only where the volume keeps Windows naming; the device-name test cuts a
 * name at its first dot and drops trailing spaces before comparing letters without regard to case.
 */
#include "mirror/volume_rules.h"

#include <algorithm>
#include <array>

#include "mirror/mirror_errors.h"

namespace velmora::mirror {

namespace {

bool is_forbidden_character(unsigned char c) {
    constexpr std::string_view forbidden = "<>:\"/\\|?*";
    return c < 0x20 || forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// CON, AUX, NUL, PRN, COM1 to COM9 and LPT1 to LPT9 name a device whatever
// follows them after a dot, and spaces before the dot do not count.
bool is_device_name(std::string_view name) {
    // For "com1 .txt" the base is "com1 ", then "com1" once spaces are dropped; a name with no dot
    // keeps all of it.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    constexpr std::array<std::string_view, 4> plain = {"CON", "AUX", "NUL", "PRN"};
    if (std::any_of(plain.begin(), plain.end(), [&](std::string_view device) { return same_letters(base, device); }))
        return true;
    // Only a single digit 1 to 9 counts, so COM0 and COM10 are not taken as devices.
    return base.size() == 4 && (same_letters(base.substr(0, 3), "COM") || same_letters(base.substr(0, 3), "LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::error_code name_refused(const VolumeTraits& volume, std::string_view name) {
    // An empty name, or any name on a volume without Windows rules, is never refused here.
    if (!volume.windows_names || name.empty()) return {};
    if (std::any_of(name.begin(), name.end(), [](char c) { return is_forbidden_character(static_cast<unsigned char>(c)); }) ||
        name.back() == '.' || name.back() == ' ' || is_device_name(name))
        return make_error_code(mirror_errc::name_not_held);
    return {};
}

bool some_volume_may_refuse(std::string_view name) {
    return name_refused({.windows_names = true}, name) ||
           std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::error_code size_refused(const VolumeTraits& volume, std::uint64_t size) {
    // A largest_file of 0 sets no limit.
    if (volume.largest_file != 0 && size > volume.largest_file) return make_error_code(mirror_errc::too_large_for_volume);
    return {};
}

std::error_code room_refused(std::uint64_t needed, std::uint64_t free) {
    if (needed > free) return make_error_code(mirror_errc::no_room);
    return {};
}

std::error_code encryption_refused(const VolumeTraits& volume, bool source_encrypted) {
    if (source_encrypted && !volume.encryption) return make_error_code(mirror_errc::would_decrypt);
    return {};
}

std::int64_t time_as_kept(const VolumeTraits& volume, std::int64_t mtime_seconds) {
    const std::int64_t step = std::max<std::int64_t>(volume.time_step_seconds, 1);
    // A step below 1 is taken as 1, so times then stay as they are.
    std::int64_t rest = mtime_seconds % step;
    // The remainder is made nonnegative so negative times round down too: with step 2, -3 % 2
    // gives -1, made 1, so -3 becomes -4.
    if (rest < 0) rest += step;
    return mtime_seconds - rest;
}

}  // namespace velmora::mirror
