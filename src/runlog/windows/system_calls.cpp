// Windows: streams opened by their UTF-16 path, _commit, and MoveFileExW
// with its write-through, so the rename is on the disk when it returns.
#include "runlog/system_calls.h"

#include <io.h>
#include <windows.h>

#include <system_error>

#include "common/windows/system_errors.h"

namespace velmora::runlog {

std::FILE* open_stream(const std::filesystem::path& path, bool for_writing) {
    return _wfopen(path.c_str(), for_writing ? L"wb" : L"rb");
}

int commit_to_disk(std::FILE* file) { return _commit(_fileno(file)); }

void rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw std::system_error(last_win32_error());
    }
}

void rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            throw std::system_error(std::make_error_code(std::errc::file_exists));
        }
        throw std::system_error(win32_error(error));
    }
}

std::tm to_local_time(std::time_t when) {
    std::tm local{};
    localtime_s(&local, &when);
    return local;
}

}  // namespace velmora::runlog
