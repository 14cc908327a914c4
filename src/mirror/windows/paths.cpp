/*
 * Converts path text between the engine's UTF-8 and the UTF-16 the wide-character API takes, and
 * between the user's form and the extended-length form. to_utf16 and to_utf8 work code point by
 * code point with a local decoder and encoder, passing lone surrogates both ways as three-byte
 * sequences so that a listed name converts back to the same units. api_path builds on them: it
 * makes a path absolute with the system's help, steps "." and "..", and hands the result to
 * extended_length_form, whose prefix user_form takes off again. The mirror namespace's path rules
 * at the end forward to their Windows variants.
 */
#include "mirror/windows/paths.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "mirror/paths.h"

namespace velmora::mirror::windows {

namespace {

constexpr wchar_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes the sequence at text[at], lone surrogates included; 0 bytes used
// when it is not UTF-8.
std::size_t decode(std::string_view text, std::size_t at, char32_t& code_point) {
    // Reads bytes relative to `at`; no byte past the first is read before the length check below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t min = 0;
    char32_t max = 0x10FFFF;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1Fu;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0Fu;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    // Fewer bytes left than the lead announces: not UTF-8, so the caller emits one U+FFFD.
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return 0;
        code_point = (code_point << 6) | (byte(i) & 0x3Fu);
    }
    // Overlong forms fall below `min` and are refused (E0 80 80 gives 0 < 0x800), as is F4 90 80
    // 80, which gives 0x110000 > max; surrogates are not excluded, so ED A0 80 decodes to 0xD800.
    return code_point >= min && code_point <= max ? length : 0;
}

void append_utf8(std::string& out, char32_t code_point) {
    const auto put = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0u | (code_point >> 6));
        put(0x80u | (code_point & 0x3Fu));
    } else if (code_point < 0x10000) {
        put(0xE0u | (code_point >> 12));
        put(0x80u | ((code_point >> 6) & 0x3Fu));
        put(0x80u | (code_point & 0x3Fu));
    } else {
        put(0xF0u | (code_point >> 18));
        put(0x80u | ((code_point >> 12) & 0x3Fu));
        put(0x80u | ((code_point >> 6) & 0x3Fu));
        put(0x80u | (code_point & 0x3Fu));
    }
}

bool starts_with(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::wstring to_utf16(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code_point = 0;
        const std::size_t used = decode(text, at, code_point);
        // Each byte that starts no valid sequence becomes one U+FFFD and the scan moves on by a
        // single byte, so C3 followed by 'a' gives U+FFFD then 'a'.
        if (used == 0) {
            wide.push_back(REPLACEMENT);
            ++at;
            continue;
        }
        at += used;
        // Above U+FFFF a surrogate pair is built: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
        // and 0xDE00.
        if (code_point >= 0x10000) {
            code_point -= 0x10000;
            wide.push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF)));
        } else {
            wide.push_back(static_cast<wchar_t>(code_point));
        }
    }
    return wide;
}

std::string to_utf8(std::wstring_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The cast through char16_t reads each unit as 0 to 0xFFFF, whatever wchar_t's signedness.
        const char32_t unit = static_cast<char16_t>(text[at]);
        // A high surrogate joins only a following low one; either one unpaired is encoded alone.
        if (is_high_surrogate(unit) && at + 1 < text.size() && is_low_surrogate(static_cast<char16_t>(text[at + 1]))) {
            const char32_t low = static_cast<char16_t>(text[++at]);
            append_utf8(utf8, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            append_utf8(utf8, unit);
        }
    }
    return utf8;
}

namespace {

// The folder a path that is not fully qualified ("photos", "D:photos",
// "\photos") starts from, as the system has it; empty where it gives none.
std::string starting_folder(const std::string& root) {
    // An empty root means a plain relative path, which starts from the current folder ".".
    const std::wstring from = to_utf16(root.empty() ? "." : root);
    // A call without a buffer gives the size needed, terminator included.
    const DWORD needed = GetFullPathNameW(from.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(from.c_str(), needed, full.data(), nullptr);
    // Success counts no terminator, so it stays below `needed`; a result that grew between the two
    // calls gives empty.
    if (written == 0 || written >= needed) return {};
    full.resize(written);
    return to_utf8(full);
}

bool is_fully_qualified(std::string_view path, std::size_t root) {
    // Only a path opening with two backslashes, or a three-character root with a colon second as
    // in "C:\", needs nothing from the current drive or folder.
    return path.starts_with("\\\\") || (root == 3 && path[1] == ':');
}

}  // namespace

std::wstring api_path(std::string_view path) {
    std::wstring wide = to_utf16(path);
    // Empty text and paths already in a device or extended-length form pass through unchanged.
    if (wide.empty() || starts_with(wide, L"\\\\?\\") || starts_with(wide, L"\\\\.\\")) return wide;
    std::string full(path);
    std::replace(full.begin(), full.end(), '/', '\\');
    std::size_t root = root_length_windows(full);
    if (!is_fully_qualified(full, root)) {
        // Where the system cannot say, the call that uses the path reports
        // its own error.
        const std::string start = starting_folder(full.substr(0, root));
        if (start.empty()) return wide;
        full = start + "\\" + full.substr(root);
        // The root is measured again, since the resolved start replaced the old one.
        root = root_length_windows(full);
    }
    // "." and ".." are steps; every other name stays exactly as typed.
    std::vector<std::string_view> names;
    for (std::size_t at = root; at < full.size();) {
        std::size_t end = full.find('\\', at);
        if (end == std::string::npos) end = full.size();
        const std::string_view name = std::string_view(full).substr(at, end - at);
        // ".." at the root climbs nowhere: "C:\..\a" gives "C:\a".
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        at = end + 1;
    }
    std::string normal = full.substr(0, root);
    for (const std::string_view name : names) {
        // A root such as "C:\" already ends in a separator, so none is doubled.
        if (!normal.ends_with('\\')) normal += '\\';
        normal += name;
    }
    return extended_length_form(to_utf16(normal));
}

std::wstring extended_length_form(std::wstring_view full_path) {
    // An already prefixed path is returned as it is, so applying this twice adds nothing.
    if (starts_with(full_path, L"\\\\?\\") || starts_with(full_path, L"\\\\.\\")) return std::wstring(full_path);
    if (starts_with(full_path, L"\\\\")) return std::wstring(L"\\\\?\\UNC\\").append(full_path.substr(2));
    return std::wstring(L"\\\\?\\").append(full_path);
}

std::wstring user_form(std::wstring_view path) {
    // Skips the eight characters of "\\?\UNC\" and puts back the two leading backslashes.
    if (starts_with(path, L"\\\\?\\UNC\\")) return std::wstring(L"\\\\").append(path.substr(8));
    const bool drive_follows = path.size() >= 6 && path[5] == L':' &&
                               ((path[4] >= L'A' && path[4] <= L'Z') || (path[4] >= L'a' && path[4] <= L'z'));
    if (starts_with(path, L"\\\\?\\") && drive_follows) return std::wstring(path.substr(4));
    return std::wstring(path);
}

}  // namespace velmora::mirror::windows

namespace velmora::mirror {

// The platform's path rules (mirror/paths.h) are Windows'.
std::string join_path(std::string_view path, std::string_view name) { return join_path_windows(path, name); }
std::string_view parent_path(std::string_view path) { return parent_path_windows(path); }
bool is_path_separator(char c) { return is_path_separator_windows(c); }

}  // namespace velmora::mirror
