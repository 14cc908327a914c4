// The file system of Windows. A thin layer over the wide-character Win32
// calls: every failure comes back as the error GetLastError gave, so its
// message is the system's own wording. Paths stay UTF-8 in the user's form;
// they become UTF-16 (long ones in the extended-length form) only at the call.
//
// Links: a symbolic link or a junction is reported as a link by link_status
// and by listings; status and the walks follow it; removals never do.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mirror/copy_seams.h"
#include "mirror/file_system.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/temp_names.h"
#include "mirror/windows_file_time.h"
#include "mirror/windows_handle.h"
#include "mirror/windows_paths.h"

namespace velmora::mirror {

namespace {

using windows::api_path;

std::error_code error_of(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
std::error_code last_error() { return error_of(GetLastError()); }

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Held open without delete sharing, a folder can be neither renamed nor
// removed by anyone else, nor can the folders above it.
constexpr DWORD SHARE_ALL_BUT_DELETE = FILE_SHARE_READ | FILE_SHARE_WRITE;

using windows::Handle;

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

enum class Links { follow, open_itself };

// Opens an entry, a folder too, for the given access; without following a
// final link or junction when asked, so the handle is the link itself.
Handle open_entry(const std::string& path, DWORD access, DWORD share, Links links) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (links == Links::open_itself) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return Handle(CreateFileW(api_path(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr));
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
    out.id = {info.dwVolumeSerialNumber, join_halves(info.nFileIndexHigh, info.nFileIndexLow)};
    return {};
}

std::error_code stat_entry(const std::string& path, Links links, EntryStatus& out) {
    const Handle entry = open_entry(path, FILE_READ_ATTRIBUTES, SHARE_ALL, links);
    if (!entry.valid()) return last_error();
    return describe(entry.get(), out);
}

bool names_a_folder(const std::string& path) {
    EntryStatus status;
    return !stat_entry(path, Links::follow, status) && status.kind == EntryKind::folder;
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

// The names and attributes of a folder's entries, read through a handle
// opened with FILE_LIST_DIRECTORY, so they are those of the very folder the
// handle holds.
struct NamedEntry {
    std::wstring name;
    DWORD attributes;
};

std::error_code read_entries_at(HANDLE folder, std::vector<NamedEntry>& entries) {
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
            if (name != L"." && name != L"..") entries.push_back({std::wstring(name), info->FileAttributes});
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
}

// Opens an entry for its removal, a link as itself. A folder is opened for
// listing too and, held without delete sharing, stays where it is while
// its contents go.
Handle open_for_removal(const std::string& path, bool as_folder) {
    DWORD access = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    if (as_folder) access |= FILE_LIST_DIRECTORY;
    return open_entry(path, access, SHARE_ALL_BUT_DELETE, Links::open_itself);
}

bool is_plain_folder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Removes everything inside the folder open at `folder`. Each entry is
// examined and removed through one handle, so what goes is what was
// examined: folders are emptied and removed, links and junctions removed as
// entries and never entered.
std::error_code remove_contents(HANDLE folder, const std::string& folder_path) {
    std::vector<NamedEntry> entries;
    if (const std::error_code error = read_entries_at(folder, entries)) return error;
    for (const NamedEntry& entry : entries) {
        const std::string path = join_path_windows(folder_path, windows::to_utf8(entry.name));
        const Handle child = open_for_removal(path, is_plain_folder(entry.attributes));
        if (!child.valid()) return last_error();
        EntryStatus itself;
        if (const std::error_code error = describe(child.get(), itself)) return error;
        if (itself.kind == EntryKind::folder) {
            if (const std::error_code error = remove_contents(child.get(), path)) return error;
        }
        if (const std::error_code error = delete_on_close(child.get())) return error;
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

// A file at `path` marked read-only (a link counts as itself): the copy is
// refused, as the system refuses to overwrite one.
bool is_read_only_file(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(api_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// A copy under construction under a fresh temporary name beside its final
// place; removed again, read-only or not, unless it is put in that place.
class TempCopy {
public:
    explicit TempCopy(const std::string& destination) {
        const std::size_t end = destination.find_last_of("\\/:");
        if (end != std::string::npos) folder_ = destination.substr(0, end + 1);
    }
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    ~TempCopy() {
        if (path_.empty()) return;
        SetFileAttributesW(api_path(path_).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(api_path(path_).c_str());
    }

    // The system's copy under a name no one else has: it refuses a name that
    // is taken, and then another is tried.
    std::error_code copy_from(const std::string& from) {
        for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
            const std::string path = folder_ + temp_file_name();
            if (CopyFileExW(api_path(from).c_str(), api_path(path).c_str(), nullptr, nullptr, nullptr,
                            COPY_FILE_FAIL_IF_EXISTS)) {
                path_ = path;
                return {};
            }
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                // A copy that failed part-way may have left the name behind.
                path_ = path;
                return error_of(error);
            }
        }
        return error_of(ERROR_FILE_EXISTS);
    }

    // Takes the place of whatever stands at `destination`, in one step.
    std::error_code put_in_place(const std::string& destination) {
        if (!MoveFileExW(api_path(path_).c_str(), api_path(destination).c_str(), MOVEFILE_REPLACE_EXISTING))
            return last_error();
        path_.clear();
        return {};
    }

private:
    std::string folder_;
    std::string path_;
};

// Holds the folder of `path`'s last name open without delete sharing, so
// that neither it nor a folder above it can be renamed or replaced while the
// entry goes; refused where it is not the folder the caller found the entry
// in (one on the way was swapped meanwhile).
std::error_code hold_parent(const std::string& path, const FileId& expected, Handle& held) {
    // A drive's root keeps its separator: "C:" alone is a working folder.
    const std::string_view parent = parent_path(path);
    if (parent.empty()) return error_of(ERROR_PATH_NOT_FOUND);
    held = open_entry(std::string(parent), FILE_READ_ATTRIBUTES, SHARE_ALL_BUT_DELETE, Links::follow);
    if (!held.valid()) return last_error();
    EntryStatus status;
    if (const std::error_code error = describe(held.get(), status)) return error;
    if (status.id != expected) return make_error_code(mirror_errc::folder_replaced);
    return {};
}

class WindowsFileSystem final : public FileSystem {
public:
    std::error_code status(const std::string& path, EntryStatus& out) override {
        return stat_entry(path, Links::follow, out);
    }

    std::error_code link_status(const std::string& path, EntryStatus& out) override {
        return stat_entry(path, Links::open_itself, out);
    }

    std::error_code list_folder(const std::string& path, std::vector<FolderEntry>& entries) override {
        return read_entries(path, entries);
    }

    std::error_code create_folders(const std::string& path) override {
        // Climb until a folder can be made or one exists, then make the
        // missing ones downwards, never trying the root itself.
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
            if (!CreateDirectoryW(api_path(path.substr(0, *it)).c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS)
                return last_error();
        }
        return {};
    }

    std::error_code copy_file(const std::string& from, const std::string& to) override {
        // The source held open for its size and time before and after; the
        // system's copy (content, modification time, attributes) goes to a
        // temporary name and then replaces whatever stands at `to`, a link
        // or a hard link included, which is never written through.
        const Handle source = open_entry(from, FILE_READ_ATTRIBUTES, SHARE_ALL, Links::follow);
        if (!source.valid()) return last_error();
        Version before;
        if (const std::error_code error = version_of(source.get(), before)) return error;
        if (is_read_only_file(to)) return error_of(ERROR_ACCESS_DENIED);

        TempCopy copy(to);
        if (const std::error_code error = copy.copy_from(from)) return error;
        if (const auto& after_content = copy_seams().after_content) {
            if (const std::error_code error = after_content(from, before.size)) return error;
        }
        if (copy_seams().before_change_check) copy_seams().before_change_check(from);
        Version after;
        if (const std::error_code error = version_of(source.get(), after)) return error;
        if (!(after == before)) return make_error_code(mirror_errc::changed_during_copy);
        return copy.put_in_place(to);
    }

    std::error_code remove_entry(const std::string& path, const FileId& parent) override {
        Handle held(INVALID_HANDLE_VALUE);
        if (const std::error_code error = hold_parent(path, parent, held)) return error;
        const Handle entry = open_entry(path, DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL, Links::open_itself);
        if (!entry.valid()) return last_error();
        EntryStatus itself;
        if (const std::error_code error = describe(entry.get(), itself)) return error;
        // Never a folder: refused with the error DeleteFileW gives for one.
        if (itself.kind == EntryKind::folder) return error_of(ERROR_ACCESS_DENIED);
        return delete_on_close(entry.get());
    }

    std::error_code remove_folder_tree(const std::string& path, const FileId& parent) override {
        Handle held(INVALID_HANDLE_VALUE);
        if (const std::error_code error = hold_parent(path, parent, held)) return error;
        const Handle folder = open_for_removal(path, true);
        if (!folder.valid()) return last_error();
        EntryStatus itself;
        if (const std::error_code error = describe(folder.get(), itself)) return error;
        if (itself.kind == EntryKind::link) return make_error_code(mirror_errc::link_to_folder);
        if (itself.kind != EntryKind::folder) return error_of(ERROR_DIRECTORY);
        if (const std::error_code error = remove_contents(folder.get(), path)) return error;
        return delete_on_close(folder.get());
    }

    std::error_code real_path(const std::string& path, std::string& out) override {
        const Handle entry = open_entry(path, FILE_READ_ATTRIBUTES, SHARE_ALL, Links::follow);
        if (!entry.valid()) return last_error();
        std::wstring resolved(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = GetFinalPathNameByHandleW(entry.get(), resolved.data(),
                                                           static_cast<DWORD>(resolved.size()),
                                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length == 0) return last_error();
            const bool fitted = length < resolved.size();
            resolved.resize(length);  // too small: `length` is the size needed
            if (fitted) break;
        }
        out = windows::to_utf8(windows::user_form(resolved));
        return {};
    }
};

}  // namespace

FileSystem& real_file_system() {
    static WindowsFileSystem fs;
    return fs;
}

}  // namespace velmora::mirror
