// The deletion pass: removes from the target what the source no longer has.
#pragma once

#include <optional>
#include <string>

#include "mirror/file_system.h"
#include "mirror/run_records.h"
#include "mirror/run_roots.h"
#include "mirror/run_sink.h"

namespace velmora::mirror {

// Walks `dst` in listing order and removes every entry whose name the source
// folder `src` provably lacks: a folder as a whole, anything else itself. A
// real folder whose source counterpart is a file is emptied and, once empty,
// removed, so that the next copy pass can put the file there. A failed
// removal gives the line "削除失敗: {path} ({reason})" on standard output.
// Nothing is removed where the source side cannot be examined, and nothing
// inside the source tree (reached through a link or another mount of one of
// its folders) is ever removed or walked into.
void cleanup_target(const std::string& src, const std::string& dst, Stats& stats);

// As above on the given file system, each line going to `sink` rather than
// straight to standard output. `held`, the roots as the run's copy pass held
// them, binds the pass to those very folders: where either root's path
// leads to another folder by now, or the copy pass held none, the pass
// removes nothing at all and one line says so.
void cleanup_target(FileSystem& fs, const std::string& src, const std::string& dst, Stats& stats, RunSink& sink,
                    std::optional<RunRoots> held = std::nullopt);

// The identity of the run's source root, for cleanup_target.
std::optional<FileId> source_root_identity(FileSystem& fs, const std::string& src);

}  // namespace velmora::mirror
