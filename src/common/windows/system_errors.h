// Win32 error codes (GetLastError) as std::error_code. message() is
// FormatMessageW's text in the user's language, made one line of UTF-8;
// MinGW's std::system_category() gives it in the ANSI code page with its
// line break. Only ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND compare
// equal to std::errc::no_such_file_or_directory: a share that dropped or a
// name the system cannot read is no proof that an entry is gone. Every other
// code compares as std::system_category() has it.
#pragma once

#include <system_error>

#include "common/system_errors.h"

namespace velmora {

const std::error_category& win32_category();
std::error_code win32_error(unsigned long code);
std::error_code last_win32_error();

}  // namespace velmora
