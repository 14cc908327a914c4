// Three points inside the real file copy where a test can act: just before
// the source is opened, after the content has been written to the temporary
// copy, stretch by stretch, and between the end of the content and the check
// that the source did not change meanwhile. All stay empty in the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

namespace velmora::mirror {

struct CopySeams {
    // Given the source path, as the copy is about to open it.
    std::function<void(const std::string& from)> before_open;
    // Given the source path and the bytes copied so far; an error ends the
    // copy as a failed read or write would.
    std::function<std::error_code(const std::string& from, std::uint64_t copied)> after_content;
    std::function<void(const std::string& from)> before_change_check;
};

CopySeams& copy_seams();

}  // namespace velmora::mirror
