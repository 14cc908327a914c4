// Copies on Windows (windows/file_copy.h).
#include "mirror/windows/file_copy.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mirror/copy_seams.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/temp_names.h"
#include "mirror/volume_rules.h"
#include "mirror/windows/entries.h"
#include "mirror/windows/placement.h"

namespace velmora::mirror::windows {

namespace {

// The size, the exact last-write time and the change time of an open
// file: what a copy compares before and after to notice a writer, also one
// that sets the last-write time back (the change time moves with any
// write, and no caller can set it).
struct Version {
    std::uint64_t size = 0;
    std::uint64_t last_write = 0;
    std::int64_t change = 0;
    friend bool operator==(const Version&, const Version&) = default;
};

std::error_code version_of(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info, Version& out) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) return last_error();
    out = {join_halves(info.nFileSizeHigh, info.nFileSizeLow),
           join_halves(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
           basic.ChangeTime.QuadPart};
    return {};
}

// The attributes a copy takes from its source, as the system's own copy
// gives them to a new file.
constexpr DWORD COPIED_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr DWORD COPY_BUFFER_BYTES = 1 << 20;

// A copy under construction under a fresh temporary name in the held folder
// of its final place, made there by name and written through its handle;
// removed again, read-only or not, unless it is put in that place.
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

    // Makes the file under a name no one else has: the system refuses a
    // name that is taken, and then another is tried. An encrypted copy is
    // made encrypted, before a byte of it is written.
    std::error_code create(bool encrypted) {
        const ULONG made_with = encrypted ? FILE_ATTRIBUTE_ENCRYPTED : FILE_ATTRIBUTE_NORMAL;
        for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
            const std::string name = temp_file_name();
            copy_ = open_in(folder_, name, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            SHARE_ALL, FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, made_with);
            if (copy_.valid()) {
                name_ = name;
                return {};
            }
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error_of(error);
        }
        return error_of(ERROR_FILE_EXISTS);
    }

    HANDLE handle() const { return copy_.get(); }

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
        set_attributes(copy_.get(), 0);
        if (const std::error_code error = delete_on_close(copy_.get())) left = {path, error};
        copy_ = Handle(INVALID_HANDLE_VALUE);
    }

private:
    HANDLE folder_;
    std::string folder_path_;
    std::string name_;
    Handle copy_{INVALID_HANDLE_VALUE};
};

// Moves the content of `source` to `copy`, a stretch at a time; each
// stretch is offered to the copy's seam.
std::error_code copy_content(HANDLE source, HANDLE copy, const std::string& from) {
    std::vector<std::byte> buffer(COPY_BUFFER_BYTES);
    std::uint64_t copied = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(source, buffer.data(), COPY_BUFFER_BYTES, &read, nullptr)) return last_error();
        if (read == 0) return {};
        for (DWORD written = 0; written < read;) {
            DWORD now = 0;
            if (!WriteFile(copy, buffer.data() + written, read - written, &now, nullptr)) return last_error();
            written += now;
        }
        copied += read;
        if (const auto& after_content = copy_seams().after_content) {
            if (const std::error_code error = after_content(from, copied)) return error;
        }
    }
}

// Gives the copy the source's modification time and attributes, after its
// last write, which would otherwise set the time anew.
std::error_code carry_time_and_attributes(const BY_HANDLE_FILE_INFORMATION& source, HANDLE copy) {
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime.LowPart = source.ftLastWriteTime.dwLowDateTime;
    basic.LastWriteTime.HighPart = static_cast<LONG>(source.ftLastWriteTime.dwHighDateTime);
    const DWORD attributes = source.dwFileAttributes & COPIED_ATTRIBUTES;
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    if (!SetFileInformationByHandle(copy, FileBasicInfo, &basic, sizeof basic)) return last_error();
    return {};
}

// Whether the volume of the held folder has room for a copy of `size`
// bytes, asked for a large file only (the copy writes holes out); a volume
// that cannot say is left to the copy itself to say what is wrong.
std::error_code check_room(HANDLE folder, std::uint64_t size) {
    if (size < ROOM_ASKED_FROM) return {};
    FILE_FS_FULL_SIZE_INFORMATION room{};
    IO_STATUS_BLOCK io{};
    if (NtQueryVolumeInformationFile(folder, &io, &room, sizeof room, FileFsFullSizeInformation) < 0) return {};
    const auto unit = static_cast<std::uint64_t>(room.SectorsPerAllocationUnit) * room.BytesPerSector;
    return room_refused(size, static_cast<std::uint64_t>(room.CallerAvailableAllocationUnits.QuadPart) * unit);
}

}  // namespace

std::error_code copy_into_held_folder(const std::string& from, const std::string& to,
                                      const HeldFolders::Location& at, const VolumeTraits& volume, LeftTemp& left) {
    // The source held open for its size and time before and after, and
    // read through that same handle.
    if (copy_seams().before_open) copy_seams().before_open(from);
    const Handle source = open_entry(from, GENERIC_READ | FILE_READ_ATTRIBUTES, SHARE_ALL, Final::follow);
    if (!source.valid()) return last_error();
    BY_HANDLE_FILE_INFORMATION before;
    if (!GetFileInformationByHandle(source.get(), &before)) return last_error();
    // A folder is no file to copy: refused as the system's copy refuses it.
    if ((before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return error_of(ERROR_ACCESS_DENIED);
    Version read;
    if (const std::error_code error = version_of(source.get(), before, read)) return error;
    if (const std::error_code refused = size_refused(volume, read.size)) return refused;
    if (const std::error_code refused = check_room(at.folder, read.size)) return refused;
    // An encrypted file is read through the user's key: it is never written
    // where it would lie in the clear.
    const bool encrypted = (before.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED) != 0;
    if (const std::error_code refused = encryption_refused(volume, encrypted)) return refused;

    TempCopy copy(at.folder, to);
    const std::error_code error = [&]() -> std::error_code {
        if (const std::error_code e = copy.create(encrypted)) return e;
        if (const std::error_code e = copy_content(source.get(), copy.handle(), from)) return e;
        if (const std::error_code e = carry_time_and_attributes(before, copy.handle())) return e;
        if (copy_seams().before_change_check) copy_seams().before_change_check(from);
        BY_HANDLE_FILE_INFORMATION after;
        if (!GetFileInformationByHandle(source.get(), &after)) return last_error();
        Version now;
        if (const std::error_code e = version_of(source.get(), after, now)) return e;
        if (!(now == read)) return make_error_code(mirror_errc::changed_during_copy);
        // The old copy is closed again before it is replaced: the system
        // replaces no file that is open.
        const auto open_old = [&] {
            return open_itself_in(at.folder, at.name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, SHARE_ALL);
        };
        DWORD lifted = 0;
        // Only the entry itself, never what a link on a Unix disk leads to
        // (Wine), has its attribute lifted: the copy replaces the link.
        // One that keeps its mark is refused here, as the system refuses to
        // replace a read-only file (Wine does not).
        if (const Handle old = open_old(); old.valid() && opened_in_place(old.get(), at.folder)) {
            if (const std::error_code e = lift_read_only(old.get(), lifted)) return e;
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

}  // namespace velmora::mirror::windows
