/*
 * Converts between UTF-8 and UTF-16 and builds the extended-length path form that the other
 * helpers here pass to the wide Win32 calls. On top of that it reads and sets last-write times and
 * attributes, makes symbolic links that count as made only when they read back as reparse points,
 * and holds a file open with no sharing. Under Wine it can find a path's Unix name and start a
 * Unix program, judging when that program is finished only by polling a check the caller supplies.
 * Setters that fail throw runtime_error with the system's wording of GetLastError.
 */
#include "support/windows_files.h"

#include <algorithm>
#include <stdexcept>

#include "common/windows/system_errors.h"
#include "mirror/windows/handle.h"

namespace velmora::test {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + win32_message(GetLastError()));
}

// First tries with the flag that allows unprivileged creation, then without it; a call reporting
// success is still not enough unless the link reads back as a reparse point.
bool make_symlink(const std::string& link, const std::string& target, DWORD flags) {
    // Developer mode allows links without the privilege; older systems
    // reject the flag that asks for that.
    if (!CreateSymbolicLinkW(long_form(link).c_str(), wide(target).c_str(),
                             flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        !CreateSymbolicLinkW(long_form(link).c_str(), wide(target).c_str(), flags))
        return false;
    const DWORD attributes = attributes_of(link);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call measures the UTF-16 length and the second fills a buffer of exactly that
    // size; empty input returns before either call.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), length, nullptr,
                        nullptr);
    return out;
}

std::wstring long_form(const std::string& path) {
    // The prefix is added without checking the path, so callers pass an absolute path: C:/a gives
    // \\?\C:\a.
    std::wstring form = L"\\\\?\\" + wide(path);
    std::replace(form.begin(), form.end(), L'/', L'\\');
    return form;
}

std::uint64_t filetime_of_unix(std::int64_t seconds, std::int64_t hundred_ns) {
    // Adds seconds times 10,000,000 plus hundred_ns to a fixed offset; seconds 1 and hundred_ns 5
    // give the offset plus 10,000,005.
    return static_cast<std::uint64_t>(116'444'736'000'000'000 + seconds * 10'000'000 + hundred_ns);
}

void set_mtime(const std::string& path, std::uint64_t filetime) {
    const mirror::windows::Handle file(CreateFileW(long_form(path).c_str(), FILE_WRITE_ATTRIBUTES, 7, nullptr,
                                                   OPEN_EXISTING,
                                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const FILETIME time{static_cast<DWORD>(filetime), static_cast<DWORD>(filetime >> 32)};
    // Only the last-write time is passed; the null creation and access times stay as they were.
    if (!file.valid() || !SetFileTime(file.get(), nullptr, nullptr, &time)) fail("cannot set the time of", path);
}

std::uint64_t mtime_of(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(long_form(path).c_str(), GetFileExInfoStandard, &data)) fail("cannot read", path);
    // Joins the high and low halves back into the same 64-bit count that set_mtime takes.
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

DWORD attributes_of(const std::string& path) { return GetFileAttributesW(long_form(path).c_str()); }

void set_attributes(const std::string& path, DWORD attributes) {
    if (!SetFileAttributesW(long_form(path).c_str(), attributes)) fail("cannot set the attributes of", path);
}

bool make_folder_symlink(const std::string& link, const std::string& target) {
    return make_symlink(link, target, SYMBOLIC_LINK_FLAG_DIRECTORY);
}

bool make_file_symlink(const std::string& link, const std::string& target) { return make_symlink(link, target, 0); }

LockedFile::LockedFile(const std::string& path)
    : handle_(CreateFileW(long_form(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) fail("cannot lock", path);
}

LockedFile::~LockedFile() { CloseHandle(handle_); }

std::string win32_message(DWORD error) { return win32_error(error).message(); }

std::string unix_path_of(const std::string& path) {
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    // The export is looked up at run time; outside Wine it is missing and the result is an empty
    // string.
    const auto unix_file_name = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_file_name == nullptr) return {};
    char* name = unix_file_name(wide(path).c_str());
    if (name == nullptr) return {};
    std::string out = name;
    // The returned name is copied first and then released from the process heap.
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

bool run_unix(const std::vector<std::string>& command, const std::function<bool()>& done) {
    // The Unix program is reached through drive Z:, so /bin/rm becomes Z:\bin\rm.
    std::wstring program = L"Z:" + wide(command.front());
    std::replace(program.begin(), program.end(), L'/', L'\\');
    std::wstring line;
    for (const std::string& argument : command) {
        if (!line.empty()) line += L' ';
        // Arguments that contain a space are wrapped in quotes; the program's own path stands
        // first in the line, as its first argument.
        line += argument.find(' ') == std::string::npos ? wide(argument) : L'"' + wide(argument) + L'"';
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    // Both handles are closed at once, so the only sign that the work is finished is `done`.
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    // Polls up to 1000 times, 10 ms apart (about 10 s), then asks `done` one last time.
    for (int waited = 0; waited < 1000; ++waited) {
        if (done()) return true;
        Sleep(10);
    }
    return done();
}

}  // namespace velmora::test
