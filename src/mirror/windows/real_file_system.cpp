// The file system of Windows. A thin layer over the wide-character Win32
// calls: every failure comes back as the error GetLastError gave, in the
// Win32 category (common/system_errors.h), so its message is the system's
// own wording in UTF-8. Paths stay UTF-8 in the user's form; they become
// UTF-16 in the extended-length form only at the call, so the name the
// system uses is the name the walk checked.
//
// Links: a symbolic link or a junction is reported as a link by link_status
// and by listings; status and the walks follow it; removals never do.
//
// Changes happen only inside folders a walk holds (windows/held_folders.h):
// each entry is opened by its single name relative to the held folder's
// handle, never by the path's text.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/system_errors.h"
#include "mirror/copy_seams.h"
#include "mirror/file_system.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/temp_names.h"
#include "mirror/windows/file_time.h"
#include "mirror/windows/handle.h"
#include "mirror/windows/held_folders.h"
#include "mirror/windows/paths.h"
#include "mirror/windows/volume_mounts.h"

namespace velmora::mirror {

namespace {

using windows::api_path;

std::error_code error_of(DWORD code) { return win32_error(code); }
std::error_code last_error() { return last_win32_error(); }

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Held open without delete sharing, a folder can be neither renamed nor
// removed by anyone else, nor can the folders above it.
constexpr DWORD SHARE_ALL_BUT_DELETE = FILE_SHARE_READ | FILE_SHARE_WRITE;

using windows::Handle;
using windows::held_folders;

class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
    }

private:
    HANDLE handle_;
};

enum class Final { follow, open_itself };

// Opens an entry, a folder too, for the given access; without following a
// final link or junction when asked, so the handle is the link itself.
Handle open_entry(const std::string& path, DWORD access, DWORD share, Final links) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (links == Final::open_itself) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return Handle(CreateFileW(api_path(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr));
}

// Opens (or with FILE_CREATE makes) the entry `name` of the open folder
// `folder`: the name is looked up in that very folder, whatever became of
// the path that led there. A failure leaves its Win32 error as the last
// error, as the Win32 calls do.
Handle open_in(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
               ULONG options) {
    std::wstring wide = windows::to_utf16(name);
    UNICODE_STRING nt_name{static_cast<USHORT>(wide.size() * sizeof(wchar_t)),
                           static_cast<USHORT>(wide.size() * sizeof(wchar_t)), wide.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &nt_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE opened = INVALID_HANDLE_VALUE;
    const NTSTATUS status =
        NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                     disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
    if (status < 0) {
        SetLastError(RtlNtStatusToDosError(status));
        return Handle(INVALID_HANDLE_VALUE);
    }
    return Handle(opened);
}

// The same, never following a final link or junction.
Handle open_itself_in(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share) {
    return open_in(folder, name, access, share, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
}

std::uint64_t join_halves(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

std::int64_t mtime_seconds_of(const FILETIME& time) {
    return windows::unix_seconds(join_halves(time.dwHighDateTime, time.dwLowDateTime));
}

// Of all reparse points only symbolic links and junctions count as links;
// others (deduplicated or cloud files, for instance) are what they hold.
EntryKind kind_of(DWORD attributes, DWORD reparse_tag) {
    const bool is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                         (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT);
    if (is_link) return EntryKind::link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::folder : EntryKind::file;
}

// Wine gives each drive letter a volume serial of its own, so one folder
// reached through two letters would seem two; its file index is the Unix
// inode, and the drives of a prefix mostly share one Unix file system.
// There the index alone is the identity.
bool serials_name_volumes() {
    static const bool under_wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return !under_wine;
}

// What an open handle stands for.
std::error_code describe(HANDLE handle, EntryStatus& out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return last_error();
    DWORD reparse_tag = 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag;
        if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return last_error();
        reparse_tag = tag.ReparseTag;
    }
    out.kind = GetFileType(handle) == FILE_TYPE_DISK ? kind_of(info.dwFileAttributes, reparse_tag) : EntryKind::other;
    out.size = join_halves(info.nFileSizeHigh, info.nFileSizeLow);
    out.mtime_seconds = mtime_seconds_of(info.ftLastWriteTime);
    out.id = {serials_name_volumes() ? info.dwVolumeSerialNumber : 0, join_halves(info.nFileIndexHigh, info.nFileIndexLow)};
    // The whole 128-bit ID where the system gives it: on ReFS the 64-bit
    // index above need not be unique.
    FILE_ID_INFO full;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &full, sizeof full)) {
        std::uint64_t halves[2];
        static_assert(sizeof halves == sizeof full.FileId.Identifier);
        std::memcpy(halves, full.FileId.Identifier, sizeof halves);
        out.id = {serials_name_volumes() ? full.VolumeSerialNumber : 0, halves[0], halves[1]};
    }
    return {};
}

std::error_code stat_entry(const std::string& path, Final links, EntryStatus& out) {
    const Handle entry = open_entry(path, FILE_READ_ATTRIBUTES, SHARE_ALL, links);
    if (!entry.valid()) return last_error();
    return describe(entry.get(), out);
}

bool names_a_folder(const std::string& path) {
    EntryStatus status;
    return !stat_entry(path, Final::follow, status) && status.kind == EntryKind::folder;
}

// A listed entry with its kind and, unless it is a reparse point (whose
// figures are its own, not those of what it leads to or holds), its figures.
FolderEntry listed_entry(const WIN32_FIND_DATAW& found) {
    // For a reparse point the listing gives its tag in dwReserved0.
    FolderEntry entry{windows::to_utf8(found.cFileName), kind_of(found.dwFileAttributes, found.dwReserved0)};
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        entry.figures = ListedFigures{join_halves(found.nFileSizeHigh, found.nFileSizeLow),
                                      mtime_seconds_of(found.ftLastWriteTime), found.dwFileAttributes};
    }
    return entry;
}

// Every entry of a folder but "." and "..", links reported as links.
std::error_code read_entries(const std::string& path, std::vector<FolderEntry>& entries) {
    WIN32_FIND_DATAW found;
    const HANDLE first = FindFirstFileExW(api_path(join_path_windows(path, "*")).c_str(), FindExInfoBasic, &found,
                                          FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (first == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // The root of an empty drive has not even "." and "..".
        if (error == ERROR_FILE_NOT_FOUND && names_a_folder(path)) return {};
        return error_of(error);
    }
    const FindHandle search(first);
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back(listed_entry(found));
    } while (FindNextFileW(first, &found));
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? std::error_code{} : error_of(error);
}

// Marks the entry of an open handle for removal as the handle closes. The
// handle names what was examined, so nothing else can be removed in its
// place; on a link it removes the link. Refused for a read-only file, as
// DeleteFileW refuses it.
std::error_code delete_on_close(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) return last_error();
    return {};
}

// The read-only attribute on a target file is the run's own, copied from
// the source with the file: it is lifted from the entry just before the
// run replaces or removes that copy, and put back where the change then
// fails. A file with another name too (a hard link) may be the source's
// own: it keeps its attributes, and the change is refused as the system
// refuses it. The attributes to put back, or 0 where nothing was lifted;
// `entry` is open for writing attributes.
bool set_attributes(HANDLE entry, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic) != 0;
}

// A file marked read-only (a link counts as itself, a folder never).
bool is_read_only_file(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

DWORD lift_read_only(HANDLE entry) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(entry, &info) || info.nNumberOfLinks != 1 || !is_read_only_file(info)) return 0;
    const DWORD attributes = info.dwFileAttributes;
    return set_attributes(entry, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) ? attributes : 0;
}

bool is_read_only_file(HANDLE entry) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(entry, &info) && is_read_only_file(info);
}

// Marks the open entry for removal, the run's read-only attribute lifted
// first.
std::error_code remove_own_copy(HANDLE entry) {
    const DWORD lifted = lift_read_only(entry);
    const std::error_code error = delete_on_close(entry);
    if (error && lifted != 0) set_attributes(entry, lifted);
    return error;
}

// Calls `visit(info, name)` for every entry of a folder but "." and "..",
// read through a handle opened with FILE_LIST_DIRECTORY, so they are those
// of the very folder the handle holds. Each listing starts afresh.
template <class Visit>
std::error_code for_each_listed(HANDLE folder, Visit visit) {
    std::vector<std::byte> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS batch = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, batch, buffer.data(), static_cast<DWORD>(buffer.size()))) {
            const DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? std::error_code{} : error_of(error);
        }
        batch = FileIdBothDirectoryInfo;
        for (std::size_t at = 0;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(WCHAR));
            if (name != L"." && name != L"..") visit(*info, name);
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
}

// The names and attributes of a folder's entries.
struct NamedEntry {
    std::wstring name;
    DWORD attributes;
};

std::error_code read_entries_at(HANDLE folder, std::vector<NamedEntry>& entries) {
    return for_each_listed(folder, [&](const FILE_ID_BOTH_DIR_INFO& info, std::wstring_view name) {
        entries.push_back({std::wstring(name), info.FileAttributes});
    });
}

// A held folder's entries as list_folder gives them, figures included:
// for a reparse point the listing gives its tag in EaSize.
std::error_code read_listed_entries_at(HANDLE folder, std::vector<FolderEntry>& entries) {
    return for_each_listed(folder, [&](const FILE_ID_BOTH_DIR_INFO& info, std::wstring_view name) {
        FolderEntry entry{windows::to_utf8(name), kind_of(info.FileAttributes, info.EaSize)};
        if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            const FILETIME written{info.LastWriteTime.LowPart, static_cast<DWORD>(info.LastWriteTime.HighPart)};
            entry.figures = ListedFigures{static_cast<std::uint64_t>(info.EndOfFile.QuadPart), mtime_seconds_of(written),
                                          info.FileAttributes};
        }
        entries.push_back(std::move(entry));
    });
}

// Opens the entry `name` of the open folder `folder` for its removal, a link
// as itself. A folder is opened for listing too and, held without delete
// sharing, stays where it is while its contents go.
Handle open_for_removal(HANDLE folder, std::string_view name, bool as_folder) {
    ACCESS_MASK access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    if (as_folder) access |= FILE_LIST_DIRECTORY;
    return open_itself_in(folder, name, access, SHARE_ALL_BUT_DELETE);
}

bool is_plain_folder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The path the system gives for an open handle, every link and junction
// resolved, in the given form: by volume name (so that another drive letter,
// subst or a mapped drive for the same folder reads the same) or by drive
// letter.
std::error_code final_path(HANDLE handle, DWORD form, std::wstring& out) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | form);
        if (length == 0) return last_error();
        const bool fitted = length < path.size();
        path.resize(length);  // too small: `length` is the size needed
        if (fitted) break;
    }
    out = std::move(path);
    return {};
}

// How much of a path the system gives back is its volume's root:
// "\\?\Volume{...}\", "\\?\C:\", "\\?\UNC\server\share\".
std::size_t volume_root_length(std::wstring_view path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) return root_length_windows(windows::to_utf8(path));
    const std::size_t separator = path.find(L'\\', 4);
    return separator == std::wstring_view::npos ? path.size() : separator + 1;
}

// Whether a folder that lies at `child` (a final path) lies directly in the
// one at `parent`. Wine shows a link on a Unix disk as the folder it leads
// to, even to a call that asks for the link itself: only where it lies
// tells it apart.
bool lies_directly_in(std::wstring_view child, std::wstring_view parent) {
    const std::size_t separator = child.rfind(L'\\');
    if (separator == std::wstring_view::npos) return false;
    std::wstring_view above = child.substr(0, separator);
    if (separator < volume_root_length(child)) above = child.substr(0, separator + 1);
    while (parent.size() > volume_root_length(parent) && parent.back() == L'\\') parent.remove_suffix(1);
    return CompareStringOrdinal(above.data(), static_cast<int>(above.size()), parent.data(),
                                static_cast<int>(parent.size()), TRUE) == CSTR_EQUAL;
}

// The path of an open entry inside its volume ("\dir\name"), which the
// system gives without the limit of MAX_PATH that Wine puts on final paths.
std::error_code path_in_volume(HANDLE handle, std::wstring& out) {
    std::vector<std::byte> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(WCHAR));
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size())))
        return last_error();
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    out.assign(info->FileName, info->FileNameLength / sizeof(WCHAR));
    return {};
}

bool same_volume(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION info_a, info_b;
    return GetFileInformationByHandle(a, &info_a) && GetFileInformationByHandle(b, &info_b) &&
           info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber;
}

// As lies_directly_in, for paths inside one volume: "\a" lies in "\".
bool lies_directly_in_volume(std::wstring_view child, std::wstring_view parent) {
    const std::size_t separator = child.rfind(L'\\');
    if (separator == std::wstring_view::npos) return false;
    const std::wstring_view above = separator == 0 ? child.substr(0, 1) : child.substr(0, separator);
    while (parent.size() > 1 && parent.back() == L'\\') parent.remove_suffix(1);
    return CompareStringOrdinal(above.data(), static_cast<int>(above.size()), parent.data(),
                                static_cast<int>(parent.size()), TRUE) == CSTR_EQUAL;
}

// Whether an entry opened by name in the open folder `folder` lies there,
// told by the paths inside the volume where the system gives no final path
// (Wine, past MAX_PATH). Where neither tells, it is not taken as in place.
bool opened_in_place_by_volume_path(HANDLE entry, HANDLE folder) {
    std::wstring entry_path, folder_path;
    if (path_in_volume(entry, entry_path) || path_in_volume(folder, folder_path)) return false;
    return same_volume(entry, folder) && lies_directly_in_volume(entry_path, folder_path);
}

// Whether an entry opened by name in the open folder `folder` lies there.
bool opened_in_place(HANDLE entry, HANDLE folder) {
    std::wstring entry_path, folder_path;
    if (final_path(entry, VOLUME_NAME_DOS, entry_path) || final_path(folder, VOLUME_NAME_DOS, folder_path))
        return opened_in_place_by_volume_path(entry, folder);
    return lies_directly_in(entry_path, folder_path);
}

// Removes everything inside the open folder `folder`. Each entry is opened
// by its name relative to the folder, examined and removed through that one
// handle, so what goes is what was examined and lies where it was listed:
// folders are emptied and removed, links and junctions removed as entries
// and never entered. A listed name that could lead elsewhere ("..", or one
// holding a separator, as a share served from another system can list) is
// never opened, and the folder stays.
std::error_code remove_contents(HANDLE folder) {
    std::vector<NamedEntry> entries;
    if (const std::error_code error = read_entries_at(folder, entries)) return error;
    for (const NamedEntry& entry : entries) {
        const std::string name = windows::to_utf8(entry.name);
        if (!is_joinable_name(name) || entry.name.find_first_of(L"\\/") != std::wstring::npos)
            return make_error_code(mirror_errc::unjoinable_name);
        const Handle child = open_for_removal(folder, name, is_plain_folder(entry.attributes));
        if (!child.valid()) return last_error();
        if (!opened_in_place(child.get(), folder)) return make_error_code(mirror_errc::link_to_folder);
        EntryStatus itself;
        if (const std::error_code error = describe(child.get(), itself)) return error;
        if (itself.kind == EntryKind::folder) {
            if (const std::error_code error = remove_contents(child.get())) return error;
        }
        if (const std::error_code error = remove_own_copy(child.get())) return error;
    }
    return {};
}

// The size and the exact last-write time of an open file: what a copy
// compares before and after to notice a writer.
struct Version {
    std::uint64_t size = 0;
    std::uint64_t last_write = 0;
    friend bool operator==(const Version&, const Version&) = default;
};

std::error_code version_of(HANDLE handle, Version& out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return last_error();
    out = {join_halves(info.nFileSizeHigh, info.nFileSizeLow),
           join_halves(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
    return {};
}


// Climbs until a folder can be made or one exists, then makes the missing
// ones downwards, never trying the root itself: a run's root, by path.
std::error_code create_folders_by_path(const std::string& path) {
    const std::size_t root = root_length_windows(path);
    std::vector<std::size_t> missing;  // ends of the prefixes still to make, deepest first
    for (std::size_t end = path.size();;) {
        if (CreateDirectoryW(api_path(path.substr(0, end)).c_str(), nullptr)) break;
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS) {
            if (!missing.empty()) break;  // a file here makes the next creation fail
            return names_a_folder(path) ? std::error_code{} : error_of(error);
        }
        if (error != ERROR_PATH_NOT_FOUND) return error_of(error);
        const std::size_t parent = parent_path(std::string_view(path).substr(0, end)).size();
        if (parent <= root) return error_of(error);
        missing.push_back(end);
        end = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!CreateDirectoryW(api_path(path.substr(0, *it)).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return last_error();
    }
    return {};
}

// Gives the entry of `handle` the name `name` in the open folder `folder`,
// in one step; what stands there is replaced only where asked.
enum class Replace : bool { no, yes };
std::error_code rename_into(HANDLE handle, HANDLE folder, std::string_view name, Replace replace = Replace::yes) {
    const std::wstring wide = windows::to_utf16(name);
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFORMATION) + wide.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replace == Replace::yes ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
    std::copy(wide.begin(), wide.end(), info->FileName);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        NtSetInformationFile(handle, &io, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (status < 0) return error_of(RtlNtStatusToDosError(status));
    return {};
}

// Whether `name` in the open folder names the entry of `handle` itself.
bool names_entry(HANDLE folder, std::string_view name, HANDLE handle) {
    EntryStatus itself;
    EntryStatus named;
    const Handle other = open_itself_in(folder, name, FILE_READ_ATTRIBUTES, SHARE_ALL);
    return other.valid() && !describe(handle, itself) && !describe(other.get(), named) && itself.id == named.id;
}

// A copy under construction under a fresh temporary name in the held folder
// of its final place; removed again, read-only or not, unless it is put in
// that place. The system's copy writes it by path; it is then opened by
// name in the held folder, so a copy the path took elsewhere (a junction on
// the way retargeted) is found missing there and never put in place.
class TempCopy {
public:
    TempCopy(HANDLE folder, const std::string& destination)
        : folder_(folder), folder_path_(parent_path(destination)) {}
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    ~TempCopy() {
        LeftTemp ignored;
        discard(ignored);
    }

    // The system's copy under a name no one else has: it refuses a name that
    // is taken, and then another is tried.
    std::error_code copy_from(const std::string& from) {
        for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
            const std::string name = temp_file_name();
            const std::string path = join_path_windows(folder_path_, name);
            if (CopyFileExW(api_path(from).c_str(), api_path(path).c_str(), nullptr, nullptr, nullptr,
                            COPY_FILE_FAIL_IF_EXISTS)) {
                name_ = name;
                return take_hold(path);
            }
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                // A copy that failed part-way may have left the name behind.
                name_ = name;
                copy_ = open_itself_in(folder_, name_, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                       SHARE_ALL);
                return error_of(error);
            }
        }
        return error_of(ERROR_FILE_EXISTS);
    }

    // Takes the place of whatever stands at `destination` in the held folder.
    std::error_code put_in_place(std::string_view destination) {
        if (const std::error_code error = rename_into(copy_.get(), folder_, destination)) return error;
        name_.clear();
        copy_ = Handle(INVALID_HANDLE_VALUE);
        return {};
    }

    // Removes the unfinished copy (its read-only attribute first); where
    // that fails, `left` names it.
    void discard(LeftTemp& left) {
        if (name_.empty()) return;
        const std::string path = join_path_windows(folder_path_, name_);
        name_.clear();
        if (!copy_.valid()) return;  // nothing of it in the held folder
        set_attributes(copy_.get(), 0);
        if (const std::error_code error = delete_on_close(copy_.get())) left = {path, error};
        copy_ = Handle(INVALID_HANDLE_VALUE);
    }

private:
    std::error_code take_hold(const std::string& path) {
        copy_ = open_itself_in(folder_, name_, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, SHARE_ALL);
        if (copy_.valid()) return {};
        const std::error_code error = last_error();
        // Written somewhere else than the held folder: removed there again.
        const Handle stray = open_entry(path, DELETE | FILE_WRITE_ATTRIBUTES, SHARE_ALL, Final::open_itself);
        if (stray.valid()) {
            set_attributes(stray.get(), 0);
            delete_on_close(stray.get());
        }
        name_.clear();
        return error == std::errc::no_such_file_or_directory ? make_error_code(mirror_errc::folder_replaced) : error;
    }

    HANDLE folder_;
    std::string folder_path_;
    std::string name_;
    Handle copy_{INVALID_HANDLE_VALUE};
};

// Where a change goes: a name inside a held folder, and that folder the one
// the caller found the entry in.
std::error_code locate_change(const std::string& path, const FileId* expected, windows::HeldFolders::Location& at) {
    at = held_folders().locate(path);
    if (!at.held) return make_error_code(mirror_errc::folder_not_open);
    if (expected != nullptr && at.folder_id != *expected) return make_error_code(mirror_errc::folder_replaced);
    return {};
}

// The folders above the one a final path names, each opened by a prefix of
// that path, nearest first; the volume's root is the last.
std::error_code folders_on_path(const std::wstring& real, std::vector<EntryStatus>& out) {
    const std::size_t root = volume_root_length(real);
    for (std::size_t end = real.size(); end > root;) {
        const std::size_t separator = real.rfind(L'\\', end - 1);
        const bool at_root = separator == std::wstring::npos || separator < root;
        const std::wstring above = at_root ? real.substr(0, root) : real.substr(0, separator);
        const Handle parent(CreateFileW(above.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!parent.valid()) return last_error();
        EntryStatus status;
        if (const std::error_code error = describe(parent.get(), status)) return error;
        status.mount_root = at_root;
        out.push_back(status);
        if (at_root) break;
        end = separator;
    }
    return {};
}

// The folders above an open folder, by the path the system gives for its
// handle, in which every link and junction is resolved: by volume name
// where the system can open what it gives so (Wine gives volume names it
// cannot open), else by drive letter.
std::error_code folders_above_handle(HANDLE folder, std::vector<EntryStatus>& out) {
    std::error_code error;
    for (const DWORD form : {VOLUME_NAME_GUID, VOLUME_NAME_DOS}) {
        const std::size_t start = out.size();
        std::wstring real;
        error = final_path(folder, form, real);
        if (!error) error = folders_on_path(real, out);
        if (!error) return {};
        out.resize(start);
    }
    return error;
}

bool is_remote(HANDLE entry) {
    FILE_REMOTE_PROTOCOL_INFO info{};
    return GetFileInformationByHandleEx(entry, FileRemoteProtocolInfo, &info, sizeof info) != 0;
}

// Volumes mounted in volumes mounted in a tree, this deep at most; deeper
// (or round in a circle) nothing can be placed.
constexpr int MAX_VOLUME_MOUNTS = 8;

// Whether the volume that holds `on_volume` shows in the tree whose root is
// `root`: mounted in a folder of the tree, or in a folder of a volume that
// shows there. The root's own volume is told by identity instead, and a
// share is mounted in no folder of this machine.
std::error_code volume_shows_in_tree(HANDLE on_volume, const FileId& root, int depth, bool& out) {
    EntryStatus here;
    if (const std::error_code error = describe(on_volume, here)) return error;
    if (here.id.device == root.device) return {};
    std::wstring real;
    if (const std::error_code error = final_path(on_volume, VOLUME_NAME_GUID, real))
        return is_remote(on_volume) ? std::error_code{} : error;
    std::vector<std::wstring> points;
    if (const std::error_code error = windows::folder_mount_points_of(real.substr(0, volume_root_length(real)), points))
        return error;
    if (!points.empty() && depth >= MAX_VOLUME_MOUNTS) return mirror_errc::unplaced;
    for (const std::wstring& point : points) {
        const Handle itself(CreateFileW(point.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!itself.valid()) return last_error();
        EntryStatus status;
        if (const std::error_code error = describe(itself.get(), status)) return error;
        std::vector<EntryStatus> chain(1, status);
        if (const std::error_code error = folders_above_handle(itself.get(), chain)) return error;
        out = std::any_of(chain.begin(), chain.end(), [&](const EntryStatus& folder) { return folder.id == root; });
        if (out) return {};
        if (const std::error_code error = volume_shows_in_tree(itself.get(), root, depth + 1, out)) return error;
        if (out) return {};
    }
    return {};
}

// What a walk holds a folder with: listing access, which (unlike attribute
// access alone) takes part in sharing, so that without delete sharing no one
// can rename or remove the folder meanwhile; traversal where listing is
// denied.
constexpr ACCESS_MASK HOLD_ACCESS = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
constexpr ACCESS_MASK HOLD_ACCESS_PASSING = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

class WindowsFileSystem final : public FileSystem {
public:
    void begin_walk() override { held_folders().forget(); }
    void end_walk() override { windows::drop_held_folders(); }

    std::error_code enter_folder(const std::string& path, Links links, EntryStatus& out) override {
        if (const HANDLE held = held_folders().handle(path); held != INVALID_HANDLE_VALUE) {
            if (const std::error_code error = describe(held, out)) return error;
            std::wstring real;
            out.mount_root = !final_path(held, VOLUME_NAME_DOS, real) && volume_root_length(real) >= real.size();
            held_folders().hold_again(path);
            return {};
        }
        const windows::HeldFolders::Location at = held_folders().locate(path);
        const bool refuse_link = at.held && links == Links::refuse;
        const auto open = [&](ACCESS_MASK access) {
            if (!at.held) return open_entry(path, access, SHARE_ALL_BUT_DELETE, Final::follow);
            return open_in(at.folder, at.name, access, SHARE_ALL_BUT_DELETE, FILE_OPEN,
                           refuse_link ? FILE_OPEN_REPARSE_POINT : 0);
        };
        Handle folder = open(HOLD_ACCESS);
        if (!folder.valid() && GetLastError() == ERROR_ACCESS_DENIED) folder = open(HOLD_ACCESS_PASSING);
        if (!folder.valid()) return last_error();
        if (const std::error_code error = describe(folder.get(), out)) return error;
        if (out.kind != EntryKind::folder) {
            if (refuse_link) return make_error_code(mirror_errc::entry_replaced);
            return error_of(ERROR_DIRECTORY);
        }
        // A drive's or volume's root: another drive letter, a subst drive
        // or a share may show any folder as one. (Wine gives no final path
        // past MAX_PATH: there the path inside the volume tells where a
        // folder lies.)
        std::wstring real;
        const bool has_final_path = !final_path(folder.get(), VOLUME_NAME_DOS, real);
        if (has_final_path) out.mount_root = volume_root_length(real) >= real.size();
        if (refuse_link) {
            const bool in_place = has_final_path && !at.final_path->empty()
                                      ? lies_directly_in(real, *at.final_path)
                                      : opened_in_place_by_volume_path(folder.get(), at.folder);
            if (!in_place) return make_error_code(mirror_errc::entry_replaced);
        }
        if (!has_final_path) real.clear();
        held_folders().hold(path, std::move(folder), out.id, std::move(real));
        return {};
    }

    void leave_folder(const std::string& path) override { held_folders().release(path); }

    // Walks up the path the system gives for the folder's handle, in which
    // every link and junction is resolved, to its volume's root, the root
    // marked as such. Held without delete sharing, none of these folders
    // can be renamed meanwhile.
    std::error_code folders_above(const std::string& path, std::vector<EntryStatus>& out) override {
        Handle own(INVALID_HANDLE_VALUE);
        const HANDLE folder = held_or_opened(path, own);
        if (folder == INVALID_HANDLE_VALUE) return last_error();
        return folders_above_handle(folder, out);
    }

    // A volume mounted in a folder stands there as a reparse point, which
    // the gathering of a tree's folders does not enter: only the root's own
    // volume can show a folder of it there. Where else a volume shows in a
    // tree, sits_in_tree tells.
    std::error_code may_show_device(const std::string&, const FileId& root_id, std::uint64_t device,
                                    bool& out) override {
        out = device == root_id.device;
        return {};
    }

    std::error_code sits_in_tree(const std::string& folder, const std::string& root, bool& out) override {
        out = false;
        Handle own_folder(INVALID_HANDLE_VALUE), own_root(INVALID_HANDLE_VALUE);
        const HANDLE inner = held_or_opened(folder, own_folder);
        if (inner == INVALID_HANDLE_VALUE) return last_error();
        const HANDLE tree = held_or_opened(root, own_root);
        if (tree == INVALID_HANDLE_VALUE) return last_error();
        EntryStatus root_status;
        if (const std::error_code error = describe(tree, root_status)) return error;
        return volume_shows_in_tree(inner, root_status.id, 0, out);
    }

    std::error_code status(const std::string& path, EntryStatus& out) override {
        return stat_entry(path, Final::follow, out);
    }

    std::error_code link_status(const std::string& path, EntryStatus& out) override {
        return stat_entry(path, Final::open_itself, out);
    }

    // A held folder serves its own listing: no second open, and no path to
    // resolve again.
    std::error_code list_folder(const std::string& path, std::vector<FolderEntry>& entries) override {
        if (const HANDLE held = held_folders().handle(path); held != INVALID_HANDLE_VALUE)
            return read_listed_entries_at(held, entries);
        return read_entries(path, entries);
    }

    std::error_code create_folders(const std::string& path) override {
        const windows::HeldFolders::Location at = held_folders().locate(path);
        if (!at.held) return create_folders_by_path(path);
        const Handle made = open_in(at.folder, at.name, FILE_LIST_DIRECTORY, SHARE_ALL, FILE_CREATE,
                                    FILE_DIRECTORY_FILE);
        if (made.valid()) return {};
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            // A folder there, or a link to one, is fine.
            const Handle there = open_in(at.folder, at.name, FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN, 0);
            EntryStatus status;
            if (there.valid() && !describe(there.get(), status) && status.kind == EntryKind::folder) return {};
            return error_of(ERROR_ALREADY_EXISTS);
        }
        return error_of(error);
    }

    std::error_code copy_file(const std::string& from, const std::string& to, LeftTemp& left) override {
        windows::HeldFolders::Location at{};
        if (const std::error_code error = locate_change(to, nullptr, at)) return error;
        // The source held open for its size and time before and after; the
        // system's copy (content, modification time, attributes) goes to a
        // temporary name and then replaces whatever stands at `to`, a link
        // or a hard link included, which is never written through.
        if (copy_seams().before_open) copy_seams().before_open(from);
        const Handle source = open_entry(from, FILE_READ_ATTRIBUTES, SHARE_ALL, Final::follow);
        if (!source.valid()) return last_error();
        Version before;
        if (const std::error_code error = version_of(source.get(), before)) return error;

        TempCopy copy(at.folder, to);
        const std::error_code error = [&]() -> std::error_code {
            if (const std::error_code e = copy.copy_from(from)) return e;
            if (const auto& after_content = copy_seams().after_content) {
                if (const std::error_code e = after_content(from, before.size)) return e;
            }
            if (copy_seams().before_change_check) copy_seams().before_change_check(from);
            Version after;
            if (const std::error_code e = version_of(source.get(), after)) return e;
            if (!(after == before)) return make_error_code(mirror_errc::changed_during_copy);
            // The old copy is closed again before it is replaced: the
            // system replaces no file that is open.
            const auto open_old = [&] {
                return open_itself_in(at.folder, at.name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, SHARE_ALL);
            };
            DWORD lifted = 0;
            if (const Handle old = open_old(); old.valid()) {
                lifted = lift_read_only(old.get());
                // One that keeps its attribute is refused, as the system
                // refuses to replace a read-only file (Wine does not).
                if (lifted == 0 && is_read_only_file(old.get())) return error_of(ERROR_ACCESS_DENIED);
            }
            const std::error_code e = copy.put_in_place(at.name);
            if (e && lifted != 0) {
                if (const Handle old = open_old(); old.valid()) set_attributes(old.get(), lifted);
            }
            return e;
        }();
        if (error) copy.discard(left);
        return error;
    }

    std::error_code remove_entry(const std::string& path, const FileId& parent) override {
        windows::HeldFolders::Location at{};
        if (const std::error_code error = locate_change(path, &parent, at)) return error;
        const Handle entry =
            open_itself_in(at.folder, at.name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, SHARE_ALL);
        if (!entry.valid()) return last_error();
        // What a link on a Unix disk leads to is not the entry (Wine).
        if (!opened_in_place(entry.get(), at.folder)) return make_error_code(mirror_errc::link_to_folder);
        EntryStatus itself;
        if (const std::error_code error = describe(entry.get(), itself)) return error;
        // Never a folder: refused with the error DeleteFileW gives for one.
        if (itself.kind == EntryKind::folder) return error_of(ERROR_ACCESS_DENIED);
        return remove_own_copy(entry.get());
    }

    std::error_code remove_folder_tree(const std::string& path, const FileId& parent) override {
        windows::HeldFolders::Location at{};
        if (const std::error_code error = locate_change(path, &parent, at)) return error;
        const Handle folder = open_for_removal(at.folder, at.name, true);
        if (!folder.valid()) return last_error();
        if (!opened_in_place(folder.get(), at.folder)) return make_error_code(mirror_errc::link_to_folder);
        EntryStatus itself;
        if (const std::error_code error = describe(folder.get(), itself)) return error;
        if (itself.kind == EntryKind::link) return make_error_code(mirror_errc::link_to_folder);
        if (itself.kind != EntryKind::folder) return error_of(ERROR_DIRECTORY);
        if (const std::error_code error = remove_contents(folder.get())) return error;
        return delete_on_close(folder.get());
    }

    // The listing of the one name gives the entry as its folder holds it:
    // its own letter case, its long name for a short one.
    std::error_code entry_name(const std::string& path, std::string& out) override {
        WIN32_FIND_DATAW found;
        const HANDLE first =
            FindFirstFileExW(api_path(path).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
        if (first == INVALID_HANDLE_VALUE) return last_error();
        const FindHandle search(first);
        out = windows::to_utf8(found.cFileName);
        return {};
    }

    // Opened by its name in the held folder and renamed there. Where the
    // new name is taken, it is taken only if it names this very entry (the
    // new spelling matches the old one): then the rename is made over it.
    std::error_code rename_entry(const std::string& path, const std::string& name) override {
        windows::HeldFolders::Location at{};
        if (const std::error_code error = locate_change(path, nullptr, at)) return error;
        const Handle entry = open_itself_in(at.folder, at.name, DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL);
        if (!entry.valid()) return last_error();
        std::error_code error = rename_into(entry.get(), at.folder, name, Replace::no);
        if (error == std::errc::file_exists || error.value() == ERROR_ALREADY_EXISTS) {
            if (!names_entry(at.folder, name, entry.get())) return error;
            error = rename_into(entry.get(), at.folder, name, Replace::yes);
        }
        if (error) return error;
        // Wine takes a spelling of the entry's own name for the entry itself
        // and renames it to itself: there it goes by way of a fresh name.
        std::string now;
        if (entry_name(join_path_windows(parent_path_windows(path), name), now) || now == name) return {};
        if ((error = rename_into(entry.get(), at.folder, temp_file_name(), Replace::no))) return error;
        if ((error = rename_into(entry.get(), at.folder, name, Replace::no)))
            rename_into(entry.get(), at.folder, now, Replace::no);
        return error;
    }


    // Windows matches names without regard to letter case, and a short name
    // to its long one.
    bool names_can_match_another_spelling() const override { return true; }

    bool same_name_by_case_rules(std::string_view a, std::string_view b) const override {
        const std::wstring wide_a = windows::to_utf16(a), wide_b = windows::to_utf16(b);
        return CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                                    static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
    }

private:
    // The held folder at `path`, or (a path held nowhere) the folder it
    // names now, opened into `own`; INVALID_HANDLE_VALUE where it cannot be
    // opened, the reason left as the last error.
    static HANDLE held_or_opened(const std::string& path, Handle& own) {
        if (const HANDLE held = held_folders().handle(path); held != INVALID_HANDLE_VALUE) return held;
        own = open_entry(path, FILE_READ_ATTRIBUTES, SHARE_ALL, Final::follow);
        return own.valid() ? own.get() : INVALID_HANDLE_VALUE;
    }
};

}  // namespace

FileSystem& real_file_system() {
    static WindowsFileSystem fs;
    return fs;
}

}  // namespace velmora::mirror
