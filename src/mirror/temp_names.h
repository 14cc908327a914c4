// The temporary names copies are written under until they are complete:
// ".velmora-XXXXXX.tmp" beside the final place, XXXXXX six random letters,
// so that a file a killed run left behind is recognisably Velmora's and
// goes in the next run's deletion pass like any name the source lacks.
#pragma once

#include <string>

namespace velmora::mirror {

inline constexpr char TEMP_PREFIX[] = ".velmora-";
inline constexpr char TEMP_SUFFIX[] = ".tmp";

// A fresh temporary file name; callers create it exclusively and ask again
// when the name is taken.
std::string temp_file_name();

// How many names to try before giving up with the last error.
inline constexpr int TEMP_NAME_ATTEMPTS = 16;

}  // namespace velmora::mirror
