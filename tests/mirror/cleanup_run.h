// A run of the deletion pass alone that keeps its diagnostic lines, for the
// deletion pass's tests, and the texts those lines are compared with.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mirror/deletion_pass.h"
#include "support/recording_sink.h"

namespace velmora::test {

// Replaces each "{root}" in `line` with `root`.
inline std::string expand(std::string line, const std::string& root) {
    for (std::size_t at = line.find("{root}"); at != std::string::npos; at = line.find("{root}", at + root.size()))
        line.replace(at, 6, root);
    return line;
}

inline std::optional<mirror::FileId> target_identity(const std::string& dst) {
    mirror::EntryStatus status;
    if (mirror::real_file_system().status(dst, status)) return std::nullopt;
    return status.id;
}

struct PassOutcome {
    mirror::Stats stats;
    std::vector<std::string> lines;  // what the pass had for standard output
};

inline PassOutcome run_cleanup(mirror::FileSystem& file_system, const std::string& src, const std::string& dst,
                               std::optional<mirror::FileId> source_root_at_start = std::nullopt) {
    PassOutcome outcome;
    RecordingSink sink;
    // The roots as a copy pass would have held them: the source's as given,
    // the target's as it stands now.
    std::optional<mirror::RunRoots> held;
    if (source_root_at_start) held = mirror::RunRoots{source_root_at_start, target_identity(dst)};
    mirror::cleanup_target(file_system, src, dst, outcome.stats, sink, held);
    outcome.lines = std::move(sink.lines);
    return outcome;
}

inline std::string message_of(std::errc e) { return std::make_error_code(e).message(); }

}  // namespace velmora::test
