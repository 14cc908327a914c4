#include "mirror/posix/mount_table.h"

#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>

namespace velmora::mirror::posix {

namespace {

// The field at `index` (0-based) of a line whose fields stand apart by
// single spaces.
std::string_view field(std::string_view line, int index) {
    for (; index > 0; --index) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return {};
        line.remove_prefix(space + 1);
    }
    return line.substr(0, line.find(' '));
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 3 < text.size() && is_octal(text[at + 1]) && is_octal(text[at + 2]) &&
            is_octal(text[at + 3])) {
            out += static_cast<char>((text[at + 1] - '0') * 64 + (text[at + 2] - '0') * 8 + (text[at + 3] - '0'));
            at += 3;
        } else {
            out += text[at];
        }
    }
    return out;
}

}  // namespace

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw":
// the third field is the device, the fifth the mount point.
bool read_mount_line(std::string_view line, std::uint64_t& device, std::string& mount_point) {
    const std::string_view numbers = field(line, 2);
    const std::size_t colon = numbers.find(':');
    if (colon == std::string_view::npos) return false;
    unsigned major = 0, minor = 0;
    const char* end = numbers.data() + numbers.size();
    if (std::from_chars(numbers.data(), numbers.data() + colon, major).ec != std::errc{}) return false;
    if (std::from_chars(numbers.data() + colon + 1, end, minor).ptr != end) return false;
    const std::string_view point = field(line, 4);
    if (point.empty()) return false;
    device = static_cast<std::uint64_t>(makedev(major, minor));
    mount_point = unescaped(point);
    return true;
}

std::error_code mount_points_of(std::uint64_t device, std::vector<std::string>& out) {
#if defined(__linux__)
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return std::make_error_code(std::errc::no_such_file_or_directory);
    std::string line, point;
    while (std::getline(table, line)) {
        std::uint64_t mounted = 0;
        if (!read_mount_line(line, mounted, point)) return std::make_error_code(std::errc::illegal_byte_sequence);
        if (mounted == device) out.push_back(point);
    }
    if (table.bad()) return std::make_error_code(std::errc::io_error);
    return {};
#else
    (void)device;
    (void)out;
    return std::make_error_code(std::errc::function_not_supported);
#endif
}

}  // namespace velmora::mirror::posix
