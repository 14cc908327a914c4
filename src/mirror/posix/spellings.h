// An entry's own spelling in its held folder, and a change of spelling, for
// volumes that match a name to an entry spelt otherwise (letter case).
#pragma once

#include <string>
#include <system_error>

namespace velmora::mirror::posix {

// The name the entry that `path` opens has in its held folder, as the
// folder lists it: where the path's last name matches it in another
// spelling, the listed one.
std::error_code listed_name_of(const std::string& path, std::string& out);

// Gives the entry at `path` the name `name` in its held folder, never over
// another entry. It goes by way of a fresh temporary name: a volume that
// matches the two spellings takes a rename between them for no change.
std::error_code respell_entry(const std::string& path, const std::string& name);

}  // namespace velmora::mirror::posix
