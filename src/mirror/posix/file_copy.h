// A file copy on POSIX platforms into a held folder: the source opened only
// once it is known to be a regular file, the content moved to a temporary
// file made by name in that folder, which then takes the final name's place
// in one rename. Nothing at the final name is ever opened or written through.
#pragma once

#include <string>
#include <system_error>

#include "mirror/file_system.h"

namespace velmora::mirror::posix {

// Copies the file at `from` to `to`, whose last name lies in a held folder
// on a volume with the rules `volume`. A file larger than that volume holds,
// or than the room it has free, is refused before anything is written. A
// temporary copy that cannot be removed again is named in `left`.
std::error_code copy_into_held_folder(const std::string& from, const std::string& to, const VolumeTraits& volume,
                                      LeftTemp& left);

}  // namespace velmora::mirror::posix
