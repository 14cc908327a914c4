#include "mirror/posix/mount_table.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <fstream>

#include "mirror/mirror_errors.h"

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

bool read_number(std::string_view text, std::uint64_t& out) {
    const char* end = text.data() + text.size();
    return !text.empty() && std::from_chars(text.data(), end, out).ptr == end;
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

// What follows `outer` in `inner`, name by name ("" for `outer` itself);
// false where `inner` does not lie below `outer`.
bool rest_below(std::string_view inner, std::string_view outer, std::string_view& rest) {
    if (outer == "/") outer = {};
    if (!inner.starts_with(outer)) return false;
    rest = inner.substr(outer.size());
    return rest.empty() || rest.front() == '/';
}

std::string joined(std::string_view root, std::string_view rest) {
    if (root == "/") return rest.empty() ? std::string("/") : std::string(rest);
    return std::string(root) + std::string(rest);
}

}  // namespace

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw":
// the mount's number, its parent's, the device, the folder shown, the point.
bool read_mount_line(std::string_view line, Mount& out) {
    const std::string_view numbers = field(line, 2);
    const std::size_t colon = numbers.find(':');
    if (colon == std::string_view::npos) return false;
    std::uint64_t major = 0, minor = 0;
    if (!read_number(numbers.substr(0, colon), major) || !read_number(numbers.substr(colon + 1), minor)) return false;
    if (!read_number(field(line, 0), out.id) || !read_number(field(line, 1), out.parent)) return false;
    const std::string_view root = field(line, 3), point = field(line, 4);
    if (root.empty() || point.empty()) return false;
    out.device = static_cast<std::uint64_t>(makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor)));
    out.root = unescaped(root);
    out.point = unescaped(point);
    // After the optional fields, " - " and then the type, the source and
    // the file system's own options.
    if (const std::size_t dash = line.find(" - "); dash != std::string_view::npos) {
        const std::string_view rest = line.substr(dash + 3);
        out.type = unescaped(field(rest, 0));
        out.source = unescaped(field(rest, 1));
        out.super_options = unescaped(field(rest, 2));
    }
    return true;
}

std::error_code read_mount_table(std::vector<Mount>& out) {
#if defined(__linux__)
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return std::make_error_code(std::errc::no_such_file_or_directory);
    std::string line;
    while (std::getline(table, line)) {
        Mount mount;
        if (!read_mount_line(line, mount)) return std::make_error_code(std::errc::illegal_byte_sequence);
        out.push_back(std::move(mount));
    }
    if (table.bad()) return std::make_error_code(std::errc::io_error);
    return {};
#else
    (void)out;
    return std::make_error_code(std::errc::function_not_supported);
#endif
}

std::error_code mount_points_of(std::uint64_t device, std::vector<std::string>& out) {
    std::vector<Mount> table;
    if (const std::error_code error = read_mount_table(table)) return error;
    for (const Mount& mount : table)
        if (mount.device == device) out.push_back(mount.point);
    return {};
}

std::error_code mount_of(std::uint64_t device, Mount& out) {
    std::vector<Mount> table;
    if (const std::error_code error = read_mount_table(table)) return error;
    const auto mount = std::find_if(table.begin(), table.end(), [&](const Mount& m) { return m.device == device; });
    if (mount == table.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
    out = *mount;
    return {};
}

bool lies_within(const Place& inner, const Place& outer) {
    std::string_view rest;
    return inner.device == outer.device && rest_below(inner.path, outer.path, rest);
}

bool place_in_mount(const Mount& mount, std::string_view path, Place& out) {
    std::string_view rest;
    if (!rest_below(path, mount.point, rest)) return false;
    out = {mount.device, joined(mount.root, rest)};
    return true;
}

// A mount stands on a folder of its parent's file system: the parent's
// shown folder, followed by where the point lies below the parent's point.
// Taken in again until no mount is added, so a mount inside a mount inside
// the tree counts too. (The system's own root mount has no parent in the
// table, and stands inside nothing.)
std::error_code places_of_tree(const std::vector<Mount>& table, const Place& root, std::vector<Place>& out) {
    out.assign(1, root);
    std::vector<bool> taken(table.size(), false);
    for (bool added = true; added;) {
        added = false;
        for (std::size_t at = 0; at < table.size(); ++at) {
            if (taken[at]) continue;
            const Mount& mount = table[at];
            const auto parent = std::find_if(table.begin(), table.end(), [&](const Mount& m) { return m.id == mount.parent; });
            if (parent == table.end() || parent->id == mount.id) continue;
            Place point;
            if (!place_in_mount(*parent, mount.point, point)) return mirror_errc::unplaced;
            if (std::none_of(out.begin(), out.end(), [&](const Place& inside) { return lies_within(point, inside); }))
                continue;
            out.push_back({mount.device, mount.root});
            taken[at] = added = true;
        }
    }
    return {};
}

}  // namespace velmora::mirror::posix
