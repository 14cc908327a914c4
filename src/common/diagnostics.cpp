#include "common/diagnostics.h"

#include <cstdio>

namespace velmora {

void print_diagnostic_line(std::string_view line) {
    // stdio rather than std::cout: a failed write must not leave a stream
    // flag set that would silence every later line.
    std::FILE* out = stdout;
    if (out == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
    std::clearerr(out);
}

}  // namespace velmora
