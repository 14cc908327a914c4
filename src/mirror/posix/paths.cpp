// The platform's path rules (mirror/paths.h) are POSIX's.
#include "mirror/paths.h"

namespace velmora::mirror {

std::string join_path(std::string_view path, std::string_view name) { return join_path_posix(path, name); }
std::string_view parent_path(std::string_view path) { return parent_path_posix(path); }
bool is_path_separator(char c) { return is_path_separator_posix(c); }

}  // namespace velmora::mirror
