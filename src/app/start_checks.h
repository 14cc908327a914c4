// The checks a run's two paths must pass before anything is touched. Plain
// C++ over the mirror's file system.
#pragma once

#include <optional>
#include <string>

#include "mirror/file_system.h"

namespace velmora::app {

enum class StartRefusal {
    path_missing,          // a field is empty
    source_missing,        // the source fails the existence test
    target_missing,        // the target fails the existence test
    source_not_folder,     // the deletion pass would empty the whole target
    target_inside_source,  // the copy pass would copy the target into itself
    source_inside_target,  // the deletion pass would delete the source
};

// The first check that the pair fails, or nothing when a run may start. The
// paths are taken exactly as typed; the folders are compared by identity,
// so the file system's own letter-case rule applies. The same folder named
// twice passes.
std::optional<StartRefusal> check_start(mirror::FileSystem& fs, const std::string& src, const std::string& tgt);

}  // namespace velmora::app
