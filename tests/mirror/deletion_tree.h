// Helpers for the deletion pass's tests: trees written as short lists of
// entries, the set of paths a tree holds, and a run of the pass that keeps
// its diagnostic lines.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mirror/deletion_pass.h"
#include "support/recording_sink.h"
#include "temp_tree.h"

namespace velmora::test {

// Writes entries below `root` from short descriptions: "a/b.txt" a file
// holding its own description, "a/b/" a folder, "a/l -> x" a link to x,
// "a/p|" a named pipe. Missing parents are created.
inline void build_tree(const fs::path& root, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        if (const std::size_t arrow = entry.find(" -> "); arrow != std::string::npos) {
            const fs::path link = root / entry.substr(0, arrow);
            fs::create_directories(link.parent_path());
            fs::create_symlink(entry.substr(arrow + 4), link);
        } else if (entry.back() == '/') {
            fs::create_directories(root / entry);
        } else if (entry.back() == '|') {
            const fs::path pipe = root / entry.substr(0, entry.size() - 1);
            fs::create_directories(pipe.parent_path());
            ::mkfifo(pipe.c_str(), 0600);
        } else {
            write_file(root / entry, entry);
        }
    }
}

// Every path below `root`, relative to it, links not followed. Unlike
// snapshot() it never opens an entry, so pipes are safe.
inline std::set<std::string> paths_under(const fs::path& root) {
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        paths.insert(it->path().lexically_relative(root).string());
    return paths;
}

// `paths` without each of `removed` and everything below it.
inline std::set<std::string> without(std::set<std::string> paths, const std::vector<std::string>& removed) {
    std::erase_if(paths, [&](const std::string& path) {
        for (const std::string& gone : removed) {
            if (path == gone || path.starts_with(gone + "/")) return true;
        }
        return false;
    });
    return paths;
}

// Replaces each "{root}" in `line` with `root`.
inline std::string expand(std::string line, const std::string& root) {
    for (std::size_t at = line.find("{root}"); at != std::string::npos; at = line.find("{root}", at + root.size()))
        line.replace(at, 6, root);
    return line;
}

struct PassOutcome {
    mirror::Stats stats;
    std::vector<std::string> lines;  // what the pass had for standard output
};

inline PassOutcome run_cleanup(mirror::FileSystem& file_system, const std::string& src, const std::string& dst,
                               std::optional<mirror::FileId> source_root_at_start = std::nullopt) {
    PassOutcome outcome;
    RecordingSink sink;
    mirror::cleanup_target(file_system, src, dst, outcome.stats, sink, source_root_at_start);
    outcome.lines = std::move(sink.lines);
    return outcome;
}

inline std::string message_of(std::errc e) { return std::make_error_code(e).message(); }

}  // namespace velmora::test
