// The figures and skip records of one run. Both belong to the run's worker:
// a fresh pair is made at the start of every run and dropped at its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::mirror {

// The run's counters: the copy pass raises the first two, the deletion pass
// the last two.
struct Stats {
    std::uint64_t copied_files = 0;
    std::uint64_t copied_dirs = 0;
    std::uint64_t deleted_files = 0;
    std::uint64_t deleted_dirs = 0;

    friend bool operator==(const Stats&, const Stats&) = default;
};

// The copy pass's skip records, in the order the failures happened. The
// list's length is the run's skip count.
using SkippedFiles = std::vector<std::string>;

}  // namespace velmora::mirror
