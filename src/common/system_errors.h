// The operating system's own error codes as every reason the user reads
// words them: the system's wording, in UTF-8, on one line. Each platform's
// side lies in posix/ and windows/; windows/system_errors.h adds the Win32
// error category.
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

}  // namespace velmora
