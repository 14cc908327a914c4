// Diagnostic lines: one line of text on standard output, which nothing
// reads. Where the process has no usable standard output the line is dropped.
#pragma once

#include <string_view>

namespace velmora {

void print_diagnostic_line(std::string_view line);

}  // namespace velmora
