/*
 * Arguments are taken from argv as they stand, and peak resident memory from getrusage for this
 * process.
 */
#include <sys/resource.h>

#include "process_figures.h"

namespace velmora::bench {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

long peak_resident_kib() {
    struct rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace velmora::bench
