// Removals through open handles on Windows: what goes is what was opened
// and examined, by its name in the folder it was listed in.
#pragma once

#include <windows.h>

#include <string_view>
#include <system_error>

#include "mirror/windows/handle.h"

namespace velmora::mirror::windows {

// Opens the entry `name` of the open folder `folder` for its removal.
Handle open_for_removal(HANDLE folder, std::string_view name, bool as_folder);
// Removes everything inside the open folder `folder`.
std::error_code remove_contents(HANDLE folder);

}  // namespace velmora::mirror::windows
