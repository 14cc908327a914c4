// Removals on POSIX platforms (posix/removal.h).
#include "mirror/posix/removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "mirror/file_system.h"
#include "mirror/mirror_errors.h"
#include "mirror/posix/descriptor.h"
#include "mirror/posix/entries.h"

namespace velmora::mirror::posix {

// Removes everything inside the open folder `top`, relative to it, never
// following a link: a folder swapped for a link meanwhile fails to open.
// Only the folder being emptied is held, whatever the depth: the way back up
// goes through "..", taken only where it is the folder left on the way down.
std::error_code remove_contents(int top) {
    struct Level {
        std::vector<FolderEntry> entries;
        std::size_t next = 0;
        FileId id;
    };
    std::vector<Level> levels(1);  // the folders being emptied, `top` first
    Descriptor current(::dup(top));
    if (!current.valid()) return last_error();
    if (const std::error_code error = identity_of(current.get(), levels.back().id)) return error;
    if (const std::error_code error = list_open_folder(current.get(), levels.back().entries)) return error;
    while (true) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            if (levels.size() == 1) return {};
            Descriptor above(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!above.valid()) return last_error();
            levels.pop_back();
            FileId id;
            if (const std::error_code error = identity_of(above.get(), id)) return error;
            if (id != levels.back().id) return make_error_code(mirror_errc::folder_replaced);
            current = std::move(above);
            const FolderEntry& emptied = levels.back().entries[levels.back().next - 1];
            if (::unlinkat(current.get(), emptied.name.c_str(), AT_REMOVEDIR) != 0) return last_error();
            continue;
        }
        const FolderEntry& entry = level.entries[level.next++];
        EntryKind kind = entry.kind;
        if (kind == EntryKind::unknown) {
            struct stat st{};
            if (::fstatat(current.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
            kind = kind_of_mode(st.st_mode);
        }
        if (kind != EntryKind::folder) {
            if (::unlinkat(current.get(), entry.name.c_str(), 0) != 0) return last_error();
            continue;
        }
        Descriptor child(::openat(current.get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid()) return last_error();
        // Another mount (a bind mount may show the source itself) is never
        // emptied; its mount point could not be removed anyway.
        if (is_mount_root(child.get())) return std::make_error_code(std::errc::device_or_resource_busy);
        Level below;
        if (const std::error_code error = identity_of(child.get(), below.id)) return error;
        if (const std::error_code error = list_open_folder(child.get(), below.entries)) return error;
        levels.push_back(std::move(below));
        current = std::move(child);
    }
}

}  // namespace velmora::mirror::posix
