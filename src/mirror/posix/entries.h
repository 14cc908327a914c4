// Entries by name in an open folder, or by path through the folders a walk
// holds, and what a descriptor tells of its entry: the calls every part of
// the POSIX file system builds on. Failures come back as the errno the
// kernel gave.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>

#include "mirror/file_system.h"
#include "mirror/posix/descriptor.h"

namespace velmora::mirror::posix {

inline std::error_code last_error() { return {errno, std::system_category()}; }

EntryKind kind_of_mode(mode_t mode);
EntryKind kind_of_dirent(unsigned char type);

// What `name` in the open folder `folder` is, with the flags of fstatat.
std::error_code stat_entry(int folder, const char* name, int flags, EntryStatus& out);
// Whether the open folder is the root of a mount (a bind mount too).
bool is_mount_root(int fd);

// Every entry of the open folder `fd` but "." and "..", read from its start
// (its descriptor's position is moved).
std::error_code list_open_folder(int fd, std::vector<FolderEntry>& entries);
std::error_code identity_of(int fd, FileId& out);

// By path, from the held folder the path's last name lies in.
std::error_code stat_at(const std::string& path, int flags, EntryStatus& out);
std::error_code open_at(const std::string& path, int flags, Descriptor& out);

}  // namespace velmora::mirror::posix
