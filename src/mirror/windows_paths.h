// Path texts on Windows. The engine keeps paths as UTF-8 in the user's form
// ("E:\backup\photos"); the wide-character API gets them as UTF-16, and a
// path too long for the classic limit gets the extended-length form.
#pragma once

#include <string>
#include <string_view>

namespace velmora::mirror::windows {

// UTF-8 to UTF-16. Three-byte sequences of lone surrogates (which a listing
// gives for names NTFS holds but UTF-16 cannot pair) come back as those
// surrogates, so every listed name leads back to its entry; a byte that is
// not UTF-8 becomes U+FFFD.
std::wstring to_utf16(std::string_view text);

// UTF-16 to UTF-8; a lone surrogate is written as its own three bytes.
std::string to_utf8(std::wstring_view text);

// Paths at least this long (in UTF-16 units) go to the API in the
// extended-length form: MAX_PATH less the 12 characters that folder
// creation keeps free for an 8.3 name.
inline constexpr std::size_t LONG_PATH_FROM = 248;

// The path as the wide-character API takes it: as it is when short enough
// or already in a device or extended-length form; otherwise made absolute,
// normalised and prefixed with \\?\ (or \\?\UNC\ for \\server\share\...).
std::wstring api_path(std::string_view path);

// The extended-length form of an absolute, normalised path:
// C:\a gives \\?\C:\a, \\server\share\a gives \\?\UNC\server\share\a.
std::wstring extended_length_form(std::wstring_view full_path);

// The user's form of a path the system gives back in the extended-length
// form: \\?\C:\a gives C:\a, \\?\UNC\server\share\a gives \\server\share\a.
std::wstring user_form(std::wstring_view path);

}  // namespace velmora::mirror::windows
