// Turning the folder chooser's answer into the path the program shows and
// saves.
#pragma once

#include "app/settings/path_normalisers.h"

#include <QString>

namespace velmora::app {

enum class PathRules { windows, posix };

#ifdef _WIN32
inline constexpr PathRules PLATFORM_PATH_RULES = PathRules::windows;
#else
inline constexpr PathRules PLATFORM_PATH_RULES = PathRules::posix;
#endif

// Empty stays empty; a bare drive such as "D:" gets its backslash; then the
// path is normalised by the running platform's rules.
QString chosen_folder_path(const QString& chooser_answer);

// The same by the given platform's rules.
QString chosen_folder_path(const QString& chooser_answer, PathRules rules);

}  // namespace velmora::app
