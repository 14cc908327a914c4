/*
 * Gives the run log its file operations over C streams and the platform's rename calls, and turns
 * each failure into std::system_error. Windows errors come from GetLastError under the system
 * category, all others from errno under the generic category. open_for_reading and
 * open_for_writing share open_file. sync_to_disk flushes the stream itself before committing it,
 * and close_file takes the handle by value. The two renames differ only in what they do when `to`
 * already exists.
 */
#include "runlog/platform_file.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora::runlog {

namespace {

[[noreturn]] void throw_errno(int error) {
    throw std::system_error(error, std::generic_category());
}

FileHandle open_file(const std::filesystem::path& path, bool for_writing) {
    // Cleared first so that a failure which leaves errno untouched still reads as 0 and falls back
    // to EIO.
    errno = 0;
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), for_writing ? L"wb" : L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), for_writing ? "wb" : "rb");
#endif
    // The C standard does not require fopen to set errno, hence the EIO fallback.
    if (file == nullptr) throw_errno(errno != 0 ? errno : EIO);
    return FileHandle(file);
}

#ifdef _WIN32
[[noreturn]] void throw_last_error() {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
}
#endif

}  // namespace

FileHandle open_for_reading(const std::filesystem::path& path) {
    return open_file(path, false);
}

FileHandle open_for_writing(const std::filesystem::path& path) {
    return open_file(path, true);
}

void sync_to_disk(std::FILE* file) {
    errno = 0;
    // The stream's own buffer must reach the system first, or committing would put only older data
    // on the disk.
    if (std::fflush(file) != 0) throw_errno(errno != 0 ? errno : EIO);
#ifdef _WIN32
    if (_commit(_fileno(file)) != 0) throw_errno(errno);
#else
    if (fsync(fileno(file)) != 0) throw_errno(errno);
#endif
}

void close_file(FileHandle file) {
    errno = 0;
    // release() empties the handle before fclose runs, so FileCloser does not close the stream a
    // second time when `file` is destroyed, even when fclose reports a failure.
    if (std::fclose(file.release()) != 0) throw_errno(errno != 0 ? errno : EIO);
}

void rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on the disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw_last_error();
    }
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) throw_errno(errno);
#endif
}

void rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        // Both codes become the portable std::errc::file_exists, so callers test one code on every
        // platform.
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            throw std::system_error(std::make_error_code(std::errc::file_exists));
        }
        throw std::system_error(static_cast<int>(error), std::system_category());
    }
#else
#ifdef RENAME_NOREPLACE
    // With RENAME_NOREPLACE the kernel refuses at once when `to` exists; that EEXIST is thrown by
    // the next line.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    // File systems without the flag answer EINVAL; they get the check below.
    if (errno != EINVAL && errno != ENOSYS) throw_errno(errno);
#endif
    struct stat existing {};
    // lstat looks at a symbolic link itself, so a link at `to` counts as existing even when its
    // target is missing.
    if (lstat(to.c_str(), &existing) == 0) throw_errno(EEXIST);
    if (std::rename(from.c_str(), to.c_str()) != 0) throw_errno(errno);
#endif
}

}  // namespace velmora::runlog
