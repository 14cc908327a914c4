// Turning the folder chooser's answer into the path the program shows and
// saves.
#pragma once

#include "app/settings/path_normalisers.h"

#include <QString>

namespace velmora::app {

// Empty stays empty; a bare drive such as "D:" gets its backslash; then the
// path is normalised by the running platform's rules.
QString chosen_folder_path(const QString& chooser_answer);

}  // namespace velmora::app
