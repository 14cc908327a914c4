#include "mirror/file_system.h"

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

bool walk_up(FileSystem& fs, std::string_view path, const std::function<bool(const FileId&)>& visit) {
    for (std::string_view folder = path; !folder.empty(); folder = parent_path(folder)) {
        EntryStatus status;
        if (!fs.status(std::string(folder), status) && visit(status.id)) return true;
    }
    return false;
}

}  // namespace velmora::mirror
