#include "mirror/posix/spellings.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <vector>

#include "mirror/folder_holds.h"
#include "mirror/mirror_errors.h"
#include "mirror/posix/descriptor.h"
#include "mirror/posix/entries.h"
#include "mirror/posix/held_folders.h"
#include "mirror/posix/volume_traits.h"
#include "mirror/temp_names.h"

namespace velmora::mirror::posix {

namespace {

// renameat2's RENAME_NOREPLACE. A file system that takes no flags (older
// FUSE file systems) gets a plain rename once the new name is seen free.
std::error_code rename_without_replacing(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    struct stat st{};
    if (::fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return std::make_error_code(std::errc::file_exists);
    if (errno != ENOENT) return last_error();
    if (::renameat(folder, from, folder, to) != 0) return last_error();
    return {};
}

}  // namespace

std::error_code listed_name_of(const std::string& path, std::string& out) {
    HeldFolders::Location at{};
    if (const std::error_code error = locate_change(held_folders(), path, nullptr, at)) return error;
    out = at.name;
    EntryStatus itself;
    if (const std::error_code error = stat_entry(at.folder, at.name, AT_SYMLINK_NOFOLLOW, itself)) return error;
    Descriptor listing(::openat(at.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid()) return last_error();
    std::vector<FolderEntry> entries;
    if (const std::error_code error = list_open_folder(listing.get(), entries)) return error;
    std::vector<const FolderEntry*> spellings;
    for (const FolderEntry& entry : entries) {
        if (entry.name == out) return {};
        if (same_name_ignoring_case(entry.name, out)) spellings.push_back(&entry);
    }
    // One listed spelling is the entry's. Of several, the one that is the
    // same entry by identity, where the volume's identities tell (a FUSE
    // file system may number each spelling apart).
    if (spellings.size() == 1) out = spellings.front()->name;
    for (const FolderEntry* entry : spellings) {
        EntryStatus listed;
        if (stat_entry(at.folder, entry->name.c_str(), AT_SYMLINK_NOFOLLOW, listed) || listed.id != itself.id)
            continue;
        out = entry->name;
        break;
    }
    return {};
}

std::error_code respell_entry(const std::string& path, const std::string& name) {
    HeldFolders::Location at{};
    if (const std::error_code error = locate_change(held_folders(), path, nullptr, at)) return error;
    const std::string between = temp_file_name();
    if (const std::error_code error = rename_without_replacing(at.folder, at.name, between.c_str())) return error;
    const std::error_code error = rename_without_replacing(at.folder, between.c_str(), name.c_str());
    if (error) rename_without_replacing(at.folder, between.c_str(), at.name);
    return error;
}

}  // namespace velmora::mirror::posix
