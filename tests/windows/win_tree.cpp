#include "win_tree.h"

#include <winioctl.h>

#include "common/system_errors.h"
#include "mirror/windows/handle.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

namespace velmora::testing {

namespace {

// Reads the last error itself, so it has to be called straight after the failing call, before
// anything else can change that value.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + win32_message(GetLastError()));
}

using mirror::windows::Handle;

// The default share of 7 is read, write and delete sharing together, and backup semantics are
// always added so folders open as well as files; on failure the Handle comes back invalid rather
// than throwing.
Handle open(const std::string& path, DWORD access, DWORD disposition, DWORD flags = 0, DWORD share = 7) {
    return Handle(CreateFileW(long_form(path).c_str(), access, share, nullptr, disposition,
                              flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// False both for an ordinary entry and for a path whose attributes cannot be read.
bool is_reparse_point(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(long_form(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Every entry of a folder but "." and "..", with its attributes.
std::vector<WIN32_FIND_DATAW> entries_of(const std::string& folder) {
    // A folder that cannot be listed gives an empty list, not an error.
    std::vector<WIN32_FIND_DATAW> entries;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((long_form(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") entries.push_back(found);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

// Best effort: each entry's attributes are cleared first so read-only entries can go, and failed
// deletions are ignored.
void remove_tree(const std::string& folder) {
    for (const WIN32_FIND_DATAW& entry : entries_of(folder)) {
        const std::string path = folder + "\\" + narrow(entry.cFileName);
        const std::wstring api = long_form(path);
        SetFileAttributesW(api.c_str(), FILE_ATTRIBUTE_NORMAL);
        const bool is_folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Only real folders are descended; a junction or folder link is removed as the link
        // itself, so the tree it leads to is left alone.
        if (is_folder && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) remove_tree(path);
        if (is_folder) {
            RemoveDirectoryW(api.c_str());
        } else {
            DeleteFileW(api.c_str());
        }
    }
    // The folder itself goes last, once its entries are gone.
    SetFileAttributesW(long_form(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(long_form(folder).c_str());
}

// Keys are paths relative to root joined with backslashes; values are "link", "dir" or the file's
// bytes. Reparse points are tested first, so a link to a folder is recorded but not entered; for
// root holding a\b.txt with "x" the map is {"a": "dir", "a\b.txt": "x"}.
void add_to_snapshot(const std::string& root, const std::string& relative, std::map<std::string, std::string>& out) {
    const std::string folder = relative.empty() ? root : root + "\\" + relative;
    for (const WIN32_FIND_DATAW& entry : entries_of(folder)) {
        const std::string name = narrow(entry.cFileName);
        const std::string inner = relative.empty() ? name : relative + "\\" + name;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            out[inner] = "link";
        } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            out[inner] = "dir";
            add_to_snapshot(root, inner, out);
        } else {
            out[inner] = read_file(root + "\\" + inner);
        }
    }
}

// The layout of a mount point's reparse data (REPARSE_DATA_BUFFER), which
// only the driver headers declare.
struct MountPointReparseData {
    // Tag, length and reserved take 8 bytes; reparse_data_length counts only what follows them,
    // starting with the four offset and length fields.
    DWORD reparse_tag;
    WORD reparse_data_length;
    WORD reserved;
    WORD substitute_name_offset;
    WORD substitute_name_length;
    WORD print_name_offset;
    WORD print_name_length;
    WCHAR path_buffer[2048];
};

}  // namespace

// Two passes: the first only measures the UTF-16 length, the second fills a string of that size;
// empty input returns at once.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

// Same two-pass conversion in the other direction, giving UTF-8.
std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), length, nullptr,
                        nullptr);
    return out;
}

// The prefix turns off the system's path parsing, so the path must already be absolute, with
// backslashes and no . or .. parts.
std::wstring long_form(const std::string& path) { return L"\\\\?\\" + wide(path); }

TempFolder::TempFolder() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    // The temporary folder may be given with 8.3 names; the tests compare
    // with paths the system resolves, which have the long ones.
    wchar_t long_temp[32768];
    // If the long names cannot be looked up, the path from GetTempPathW is kept as it came.
    if (GetLongPathNameW(temp, long_temp, 32768) == 0) wcscpy(long_temp, temp);
    std::string base = narrow(long_temp);
    // The trailing backslash is dropped so that joining with "\\" leaves a single separator.
    if (!base.empty() && base.back() == '\\') base.pop_back();
    // A fresh name each time: process numbers come round again, and a
    // folder an earlier test could not remove must not become this one.
    std::random_device random;
    for (;;) {
        // Two random numbers side by side make the name; an existing folder just leads to another
        // try, while any other error throws.
        path_ = base + "\\velmora-win-" + std::to_string(random()) + std::to_string(random());
        if (CreateDirectoryW(long_form(path_).c_str(), nullptr)) return;
        if (GetLastError() != ERROR_ALREADY_EXISTS) fail("cannot create", path_);
    }
}

// Under Wine the folder is removed from the Unix side, which never follows
// a link: Wine shows a Unix link as the folder it leads to.
TempFolder::~TempFolder() {
    // Off Wine unix_path_of is empty and remove_tree does the work; under Wine rm is polled until
    // the folder is gone, and if rm cannot start or the folder outlasts the wait, remove_tree runs
    // anyway.
    const std::string unix_path = unix_path_of(path_);
    if (!unix_path.empty() &&
        run_unix({"/bin/rm", "-rf", unix_path}, [&] { return GetFileAttributesW(long_form(path_).c_str()) == INVALID_FILE_ATTRIBUTES; }))
        return;
    remove_tree(path_);
}

void make_folders(const std::string& path) {
    // The search starts at index 3, past "C:\", so the drive root is never created. For "C:\a\b"
    // it creates "C:\a", then, with at at npos, the whole "C:\a\b" and returns; folders that
    // already exist are accepted.
    for (std::size_t at = path.find('\\', 3); ; at = path.find('\\', at + 1)) {
        const std::string prefix = path.substr(0, at);
        if (!CreateDirectoryW(long_form(prefix).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            fail("cannot create", prefix);
        if (at == std::string::npos) return;
    }
}

void write_file(const std::string& path, const std::string& content) {
    // The parent chain is made first, and CREATE_ALWAYS then empties any file already there.
    make_folders(path.substr(0, path.rfind('\\')));
    const Handle file = open(path, GENERIC_WRITE, CREATE_ALWAYS);
    if (!file.valid()) fail("cannot write", path);
    DWORD written = 0;
    WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
}

std::string read_file(const std::string& path) {
    const Handle file = open(path, GENERIC_READ, OPEN_EXISTING);
    if (!file.valid()) fail("cannot read", path);
    std::string content;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr) && count > 0) content.append(buffer, count);
    return content;
}

bool exists_itself(const std::string& path) {
    // Attributes are read for the named entry itself, so a link whose target is missing still
    // counts as present.
    return GetFileAttributesW(long_form(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint64_t filetime_of_unix(std::int64_t seconds, std::int64_t hundred_ns) {
    // FILETIME counts 100 ns units, and the constant is that count at the Unix epoch; seconds 1
    // with hundred_ns 5 gives the constant plus 10,000,005.
    return static_cast<std::uint64_t>(116'444'736'000'000'000 + seconds * 10'000'000 + hundred_ns);
}

void set_mtime(const std::string& path, std::uint64_t filetime) {
    // The reparse point itself is opened, so a link gets its own time, not its target's; the null
    // arguments leave creation and access times unchanged.
    const Handle file = open(path, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    const FILETIME time{static_cast<DWORD>(filetime), static_cast<DWORD>(filetime >> 32)};
    if (!file.valid() || !SetFileTime(file.get(), nullptr, nullptr, &time)) fail("cannot set the time of", path);
}

std::uint64_t mtime_of(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(long_form(path).c_str(), GetFileExInfoStandard, &data)) fail("cannot read", path);
    // Joins the high and low 32-bit halves back into the count set_mtime splits.
    return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// Gives INVALID_FILE_ATTRIBUTES for a missing entry instead of throwing.
DWORD attributes_of(const std::string& path) { return GetFileAttributesW(long_form(path).c_str()); }

void set_attributes(const std::string& path, DWORD attributes) {
    if (!SetFileAttributesW(long_form(path).c_str(), attributes)) fail("cannot set the attributes of", path);
}

std::vector<std::string> names_in(const std::string& folder) {
    // The map sorts by UTF-8 byte order, which is case-sensitive, so "B" comes before "a".
    std::map<std::string, int> sorted;
    for (const WIN32_FIND_DATAW& entry : entries_of(folder)) sorted[narrow(entry.cFileName)];
    std::vector<std::string> names;
    for (const auto& [name, unused] : sorted) names.push_back(name);
    return names;
}

std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    add_to_snapshot(root, "", entries);
    return entries;
}

bool make_junction(const std::string& link, const std::string& target) {
    // A new, empty folder is made first; if the name is already taken, nothing is touched and the
    // answer is false.
    if (!CreateDirectoryW(long_form(link).c_str(), nullptr)) return false;
    const std::wstring substitute = L"\\??\\" + wide(target);
    const std::wstring print = wide(target);
    MountPointReparseData data{};
    const std::size_t substitute_bytes = substitute.size() * sizeof(WCHAR);
    const std::size_t print_bytes = print.size() * sizeof(WCHAR);
    std::memcpy(data.path_buffer, substitute.c_str(), substitute_bytes + sizeof(WCHAR));
    std::memcpy(data.path_buffer + substitute.size() + 1, print.c_str(), print_bytes + sizeof(WCHAR));
    data.reparse_tag = IO_REPARSE_TAG_MOUNT_POINT;
    data.substitute_name_length = static_cast<WORD>(substitute_bytes);
    data.print_name_offset = static_cast<WORD>(substitute_bytes + sizeof(WCHAR));
    data.print_name_length = static_cast<WORD>(print_bytes);
    data.reparse_data_length = static_cast<WORD>(8 + substitute_bytes + print_bytes + 2 * sizeof(WCHAR));
    bool made = false;
    {
        // The handle is scoped so it is closed before the result is checked or the folder is
        // removed.
        const Handle folder = open(link, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
        DWORD returned = 0;
        made = folder.valid() && DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, &data,
                                                 data.reparse_data_length + 8u, nullptr, 0, &returned, nullptr);
    }
    // Success is judged by the attribute actually being set; on any failure the empty folder is
    // removed so no stray entry remains.
    if (made && is_reparse_point(link)) return true;
    RemoveDirectoryW(long_form(link).c_str());
    return false;
}

namespace {
// The target is passed without the prefix, so it is stored as written and may be relative; the
// answer is true only if a reparse point now stands at link.
bool make_symlink(const std::string& link, const std::string& target, DWORD flags) {
    // Developer mode allows links without the privilege; older systems
    // reject the flag that asks for that.
    if (!CreateSymbolicLinkW(long_form(link).c_str(), wide(target).c_str(),
                             flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        !CreateSymbolicLinkW(long_form(link).c_str(), wide(target).c_str(), flags))
        return false;
    return is_reparse_point(link);
}
}  // namespace

bool make_folder_symlink(const std::string& link, const std::string& target) {
    return make_symlink(link, target, SYMBOLIC_LINK_FLAG_DIRECTORY);
}

bool make_file_symlink(const std::string& link, const std::string& target) { return make_symlink(link, target, 0); }

LockedFile::LockedFile(const std::string& path)
    : handle_(CreateFileW(long_form(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) fail("cannot lock", path);
}

LockedFile::~LockedFile() { CloseHandle(handle_); }

bool make_hard_link(const std::string& link, const std::string& target) {
    // Reports failure as false, without throwing.
    return CreateHardLinkW(long_form(link).c_str(), long_form(target).c_str(), nullptr) != 0;
}

std::string win32_message(DWORD error) {
    return win32_error(error).message();
}

bool final_path_beyond_max_path() {
    // Probed once per process: a temporary folder gets nested "\abc…z" parts, 27 characters each,
    // until its path reaches MAX_PATH + 10, and the answer is whether the system gives a
    // normalised final path for it; the folder is removed when the lambda ends.
    static const bool answers = [] {
        const TempFolder tmp;
        std::string deep = tmp.path();
        while (deep.size() < MAX_PATH + 10) deep += "\\abcdefghijklmnopqrstuvwxyz";
        make_folders(deep);
        const Handle folder = open(deep, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
        std::wstring final_path(32768, L'\0');
        return folder.valid() &&
               GetFinalPathNameByHandleW(folder.get(), final_path.data(), 32768, FILE_NAME_NORMALIZED) != 0;
    }();
    return answers;
}

MappedDrive::MappedDrive(wchar_t letter, const std::string& folder) : letter_(letter), folder_(wide(folder)) {
    const wchar_t drive[] = {letter_, L':', L'\0'};
    const wchar_t root[] = {letter_, L':', L'\\', L'\0'};
    // If the letter cannot be defined, mapped_ stays false; if it is defined but its root cannot
    // be read, the mapping is taken back at once.
    if (!DefineDosDeviceW(0, drive, folder_.c_str())) return;
    mapped_ = true;
    if (GetFileAttributesW(root) == INVALID_FILE_ATTRIBUTES) unmap();
}

MappedDrive::~MappedDrive() { unmap(); }

void MappedDrive::unmap() {
    if (!mapped_) return;
    const wchar_t drive[] = {letter_, L':', L'\0'};
    // Exact match removes only the definition that points at folder_; mapped_ keeps a second call
    // from doing anything.
    DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, folder_.c_str());
    mapped_ = false;
}

std::vector<wchar_t> free_drive_letters() {
    std::vector<wchar_t> letters;
    const DWORD used = GetLogicalDrives();
    // Bit n of the drive mask stands for letter 'A' + n; letters run from Z down to D, so A to C
    // are never offered.
    for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
        if ((used & (1u << (letter - L'A'))) == 0) letters.push_back(letter);
    }
    return letters;
}

std::string unix_path_of(const std::string& path) {
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    // The lookup only succeeds under Wine; on Windows the pointer is null and the result is empty.
    const auto unix_file_name = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_file_name == nullptr) return {};
    char* name = unix_file_name(wide(path).c_str());
    if (name == nullptr) return {};
    std::string out = name;
    // The returned name is released from the process heap once copied.
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

bool run_unix(const std::vector<std::string>& command, const std::function<bool()>& done) {
    // The program is reached through drive Z: with its slashes turned to backslashes, so "/bin/rm"
    // becomes "Z:\bin\rm".
    std::wstring program = L"Z:" + wide(command.front());
    std::replace(program.begin(), program.end(), L'/', L'\\');
    std::wstring line;
    for (const std::string& argument : command) {
        if (!line.empty()) line += L' ';
        // An argument with a space is wrapped in double quotes; others go in as they are.
        line += argument.find(' ') == std::string::npos ? wide(argument) : L'"' + wide(argument) + L'"';
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The command line is passed as a writable buffer, since CreateProcessW may change it in
    // place.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    // The process is not waited on; done is polled up to 1000 times, 10 ms apart, and then asked
    // once more, so false means the process never started or done never turned true.
    for (int waited = 0; waited < 1000; ++waited) {
        if (done()) return true;
        Sleep(10);
    }
    return done();
}

WineDrive::WineDrive(wchar_t letter, const std::string& unix_folder, const std::string& folder) : letter_(letter) {
    // The drive C: lies at <prefix>/dosdevices/c:/.
    const std::string drive_c = unix_path_of("C:\\");
    // Off Wine, or without a Unix folder, link_ stays empty and the destructor does nothing.
    if (drive_c.size() < 3 || unix_folder.empty()) return;
    // Dropping the last three characters "c:/" leaves the dosdevices folder, so letter 'Q' gives
    // ".../dosdevices/q:".
    link_ = drive_c.substr(0, drive_c.size() - 3) + static_cast<char>(std::tolower(letter)) + ":";
    // made_ is true only once the new drive's root can be read and is the very entry folder names.
    made_ = run_unix({"/bin/ln", "-s", unix_folder, link_}, [&] { return is_drive_there() && shows(folder); });
}

bool WineDrive::shows(const std::string& folder) const {
    // Opens with backup semantics so folders open too, and reads the volume serial number and file
    // index that identify an entry.
    const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        const HANDLE handle = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        const bool got = GetFileInformationByHandle(handle, &info) != 0;
        CloseHandle(handle);
        return got;
    };
    BY_HANDLE_FILE_INFORMATION drive{}, shown{};
    // Same volume and same 64-bit file index means the drive root and folder are one entry,
    // whatever their paths.
    return identity(root(), drive) && identity(folder, shown) &&
           drive.dwVolumeSerialNumber == shown.dwVolumeSerialNumber && drive.nFileIndexHigh == shown.nFileIndexHigh &&
           drive.nFileIndexLow == shown.nFileIndexLow;
}

WineDrive::~WineDrive() {
    // rm -f does not complain about a missing link; the wait ends when the drive no longer
    // answers.
    if (!link_.empty()) run_unix({"/bin/rm", "-f", link_}, [&] { return !is_drive_there(); });
}

bool WineDrive::is_drive_there() const {
    // True while the drive's root answers an attribute query.
    return GetFileAttributesW(wide(root()).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace velmora::testing
