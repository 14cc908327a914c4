// The Windows-only side of the test helpers: UTF-8 and UTF-16, the
// extended-length form, attributes and FILETIME, a file held locked, the
// system's wording of an error, and Wine's Unix side.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmora::test {

std::wstring wide(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

// The extended-length form of an absolute path: C:\a (or C:/a) gives \\?\C:\a.
std::wstring long_form(const std::string& path);

// FILETIME in 100-nanosecond units since 1601, and the Unix-time helper.
std::uint64_t filetime_of_unix(std::int64_t seconds, std::int64_t hundred_ns = 0);
void set_mtime(const std::string& path, std::uint64_t filetime);
std::uint64_t mtime_of(const std::string& path);

DWORD attributes_of(const std::string& path);
void set_attributes(const std::string& path, DWORD attributes);

// A directory or file symbolic link at `link` with the text `target`.
// False where the system cannot make one that reads back as a reparse
// point (Wine answers symbolic links with a stub; Windows needs a
// privilege or developer mode for them).
bool make_folder_symlink(const std::string& link, const std::string& target);
bool make_file_symlink(const std::string& link, const std::string& target);

// Holds a file open with no sharing at all, so that others can neither read,
// write nor remove it while the object lives.
class LockedFile {
public:
    explicit LockedFile(const std::string& path);
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    ~LockedFile();

private:
    HANDLE handle_;
};

// The system's wording of a Win32 error, as the engine reports it.
std::string win32_message(DWORD error);

// Under Wine, the Unix path of a Windows path (the folder of a drive letter
// followed as Wine keeps it); empty elsewhere.
std::string unix_path_of(const std::string& path);

// Under Wine, runs a Unix program named by its Unix path with these
// arguments, for what a Windows program cannot make itself (links on a
// Unix disk, names with a backslash), and waits until `done` says its work
// is there: Wine gives no handle that tells when a Unix program ends. False
// where it could not be started or `done` never came true (10 s).
bool run_unix(const std::vector<std::string>& command, const std::function<bool()>& done);

}  // namespace velmora::test
