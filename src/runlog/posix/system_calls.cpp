// POSIX: the C library's stream on a path's bytes, fsync, rename and, where
// the kernel offers it, renameat2's refusal to replace.
#include "runlog/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmora::runlog {

namespace {

[[noreturn]] void throw_errno(int error) {
    throw std::system_error(error, std::generic_category());
}

}  // namespace

std::FILE* open_stream(const std::filesystem::path& path, bool for_writing) {
    return std::fopen(path.c_str(), for_writing ? "wb" : "rb");
}

int commit_to_disk(std::FILE* file) { return fsync(fileno(file)); }

void rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) throw_errno(errno);
}

void rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    // File systems without the flag answer EINVAL; they get the check below.
    if (errno != EINVAL && errno != ENOSYS) throw_errno(errno);
#endif
    struct stat existing {};
    if (lstat(to.c_str(), &existing) == 0) throw_errno(EEXIST);
    if (std::rename(from.c_str(), to.c_str()) != 0) throw_errno(errno);
}

std::tm to_local_time(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

}  // namespace velmora::runlog
