#include "mirror/file_system.h"

#include <algorithm>

#include "mirror/paths.h"

namespace velmora::mirror {

bool exists(FileSystem& fs, const std::string& path) {
    EntryStatus status;
    return !fs.status(path, status);
}

bool is_folder(FileSystem& fs, const std::string& path) {
    EntryStatus status;
    return !fs.status(path, status) && status.kind == EntryKind::folder;
}

bool is_joinable_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), is_path_separator);
}

}  // namespace velmora::mirror
