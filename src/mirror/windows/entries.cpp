// The Windows file system's entry calls (windows/entries.h).
#include "mirror/windows/entries.h"

#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "mirror/windows/file_time.h"
#include "mirror/windows/paths.h"

namespace velmora::mirror::windows {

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
               ULONG options, ULONG made_with) {
    std::wstring wide = windows::to_utf16(name);
    UNICODE_STRING nt_name{static_cast<USHORT>(wide.size() * sizeof(wchar_t)),
                           static_cast<USHORT>(wide.size() * sizeof(wchar_t)), wide.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &nt_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE opened = INVALID_HANDLE_VALUE;
    const NTSTATUS status =
        NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, made_with, share,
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

// Marks the entry of an open handle for removal as the handle closes. The
// handle names what was examined, so nothing else can be removed in its
// place; on a link it removes the link. Refused for a read-only file, as
// DeleteFileW refuses it.
std::error_code delete_on_close(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) return last_error();
    return {};
}

bool set_attributes(HANDLE entry, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic) != 0;
}

std::error_code read_only_step(HANDLE entry, ReadOnlyStep& step, DWORD& attributes) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(entry, &info)) return last_error();
    attributes = info.dwFileAttributes;
    step = read_only_step(MarkedEntry{
        (attributes & FILE_ATTRIBUTE_READONLY) != 0,
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0, info.nNumberOfLinks});
    return {};
}

std::error_code lift_read_only(HANDLE entry, DWORD& lifted) {
    lifted = 0;
    ReadOnlyStep step{};
    DWORD attributes = 0;
    // Where the mark cannot be read or lifted, the change is left to meet
    // the system's own refusal.
    if (read_only_step(entry, step, attributes) || step == ReadOnlyStep::change) return {};
    if (step == ReadOnlyStep::refuse) return error_of(ERROR_ACCESS_DENIED);
    if (set_attributes(entry, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) lifted = attributes;
    return {};
}

std::error_code remove_own_copy(HANDLE entry) {
    DWORD lifted = 0;
    if (const std::error_code error = lift_read_only(entry, lifted)) return error;
    const std::error_code error = delete_on_close(entry);
    if (error && lifted != 0) set_attributes(entry, lifted);
    return error;
}

// Gives the entry of `handle` the name `name` in the open folder `folder`,
// in one step; what stands there is replaced only where asked.
std::error_code rename_into(HANDLE handle, HANDLE folder, std::string_view name, Replace replace) {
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

}  // namespace velmora::mirror::windows
