// The operating system's own error codes as every reason the user reads
// words them: the system's wording, in UTF-8, on one line.
#pragma once

#include <string>
#include <system_error>

namespace velmora {

// The system's wording made one line, as a reason in parentheses or after a
// colon stands: each line break becomes a space, and trailing white space
// and one final full stop ("." or "。") go, as the C library's texts have
// none.
std::string one_line_reason(std::string text);

// Whether `error` says that a folder on the way to an entry is missing
// rather than the entry itself: Windows' ERROR_PATH_NOT_FOUND, which a
// drive, volume or share that is not there gives too. POSIX does not tell
// the two apart: false there.
bool is_missing_on_the_way(const std::error_code& error);

#ifdef _WIN32
// Win32 error codes (GetLastError). message() is FormatMessageW's text in
// the user's language, made one line of UTF-8; MinGW's std::system_category()
// gives it in the ANSI code page with its line break. Only ERROR_FILE_NOT_FOUND
// and ERROR_PATH_NOT_FOUND compare equal to std::errc::no_such_file_or_directory:
// a share that dropped or a name the system cannot read is no proof that
// an entry is gone. Every other code compares as std::system_category()
// has it.
const std::error_category& win32_category();
std::error_code win32_error(unsigned long code);
std::error_code last_win32_error();
#endif

}  // namespace velmora
