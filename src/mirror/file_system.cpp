#include "mirror/file_system.h"

namespace velmora::mirror {

bool exists(FileSystem& fs, const std::string& path) {
    EntryStatus status;
    return !fs.status(path, status);
}

bool is_folder(FileSystem& fs, const std::string& path) {
    EntryStatus status;
    return !fs.status(path, status) && status.kind == EntryKind::folder;
}

}  // namespace velmora::mirror
