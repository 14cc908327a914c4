// Path texts on Windows. The engine keeps paths as UTF-8 in the user's form
// ("E:\backup\photos"); the wide-character API gets them as UTF-16 in the
// extended-length form, where the system takes every name literally: no
// trailing space or dot trimmed, no device name, no length limit.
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

// The path as the wide-character API takes it: as it is when already in a
// device or extended-length form; otherwise made absolute (from the folder
// the system starts a relative path from), "/" made "\", "." and ".."
// stepped, and prefixed with \\?\ (or \\?\UNC\ for \\server\share\...).
// Names are kept as typed: "E:\backup " names a folder whose name ends in
// a space, not "E:\backup".
std::wstring api_path(std::string_view path);

// The extended-length form of an absolute, normalised path:
// C:\a gives \\?\C:\a, \\server\share\a gives \\?\UNC\server\share\a.
std::wstring extended_length_form(std::wstring_view full_path);

// The user's form of a path the system gives back in the extended-length
// form: \\?\C:\a gives C:\a, \\?\UNC\server\share\a gives \\server\share\a.
std::wstring user_form(std::wstring_view path);

}  // namespace velmora::mirror::windows
