// How each platform words a folder standing where the log writer wants a
// file: POSIX says "Is a directory" both when opening and when renaming over
// it; Windows refuses the open as a permission error and the rename with its
// own access-denied text.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

#ifdef _WIN32
#include "common/windows/system_errors.h"
#endif

namespace velmora::test {

inline std::string os_message(int error) { return std::error_code(error, std::generic_category()).message(); }

inline std::string folder_in_the_way_of_open() {
#ifdef _WIN32
    return os_message(EACCES);
#else
    return os_message(EISDIR);
#endif
}

inline std::string folder_in_the_way_of_rename() {
#ifdef _WIN32
    return win32_error(5 /* ERROR_ACCESS_DENIED */).message();
#else
    return os_message(EISDIR);
#endif
}

}  // namespace velmora::test
