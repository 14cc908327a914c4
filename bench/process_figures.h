// What velmora_bench asks of its own process, on each platform: its
// arguments as UTF-8 (the engine's paths) and its peak resident memory.
#pragma once

#include <string>
#include <vector>

namespace velmora::bench {

// The program's arguments after its name. On Windows they are read from the
// wide command line, since argv holds them in the ANSI code page.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The process's peak resident memory so far, in KiB.
long peak_resident_kib();

}  // namespace velmora::bench
