// A file copy on Windows into a held folder: the content, the modification
// time and the attributes go by handles to a temporary file made by name in
// that folder, which then takes the final name's place in one step. No
// path leads the write anywhere, so a folder swapped for a link or a
// junction on the way retargeted meanwhile changes nothing outside.
#pragma once

#include <string>
#include <system_error>

#include "mirror/file_system.h"
#include "mirror/windows/held_folders.h"

namespace velmora::mirror::windows {

// Copies the file at `from` to `to`, whose last name `at.name` lies in the
// held folder `at.folder`, on a volume with the rules `volume`: a file
// larger than the volume holds is refused before anything is written.
// Whatever stands there, a link or a hard link included, is replaced, never
// written through. A temporary copy that cannot be removed again is named
// in `left`.
std::error_code copy_into_held_folder(const std::string& from, const std::string& to,
                                      const HeldFolders::Location& at, const VolumeTraits& volume, LeftTemp& left);

}  // namespace velmora::mirror::windows
