/*
 * Makes the Windows-side fixtures the suites need: junctions, drive letters mapped to folders with
 * DefineDosDeviceW, and, under Wine, drive letters made as links in the prefix's dosdevices
 * folder. make_junction creates an empty folder, writes mount-point reparse data into it through a
 * handle opened on the reparse point itself, and removes the folder again unless it then reads
 * back as a reparse point. MappedDrive is given its letter, while WineDrive tries the letters
 * free_drive_letters returns. Each checks that the new drive's root answers and undoes the mapping
 * on destruction only if it made one.
 */
#include "links_and_drives.h"

#include <winioctl.h>

#include <cctype>
#include <cstring>

#include "mirror/windows/handle.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::test {

namespace {

using mirror::windows::Handle;

// Every open adds FILE_FLAG_BACKUP_SEMANTICS, without which CreateFileW cannot open a folder, and
// passes the path through long_form first.
Handle open(const std::string& path, DWORD access, DWORD disposition, DWORD flags = 0, DWORD share = 7) {
    return Handle(CreateFileW(long_form(path).c_str(), access, share, nullptr, disposition,
                              flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The layout of a mount point's reparse data (REPARSE_DATA_BUFFER), which
// only the driver headers declare.
struct MountPointReparseData {
    // Tag, length and reserved make the 8-byte header that reparse_data_length leaves out, hence
    // the + 8u when the buffer is handed to DeviceIoControl.
    DWORD reparse_tag;
    WORD reparse_data_length;
    WORD reserved;
    // Byte offsets and lengths into path_buffer; these four WORDs are the 8 counted at the start
    // of reparse_data_length. substitute_name_offset stays 0 from the value-initialisation.
    WORD substitute_name_offset;
    WORD substitute_name_length;
    WORD print_name_offset;
    WORD print_name_length;
    // Holds the substitute name, a null, then the print name and a null.
    WCHAR path_buffer[2048];
};

}  // namespace

bool make_junction(const std::string& link, const std::string& target) {
    if (!CreateDirectoryW(long_form(link).c_str(), nullptr)) return false;
    const std::wstring substitute = L"\\??\\" + wide(target);
    const std::wstring print = wide(target);
    MountPointReparseData data{};
    const std::size_t substitute_bytes = substitute.size() * sizeof(WCHAR);
    const std::size_t print_bytes = print.size() * sizeof(WCHAR);
    // Each copy takes its terminating null (+ sizeof(WCHAR)), so the print name starts one WCHAR
    // past the substitute's end.
    std::memcpy(data.path_buffer, substitute.c_str(), substitute_bytes + sizeof(WCHAR));
    std::memcpy(data.path_buffer + substitute.size() + 1, print.c_str(), print_bytes + sizeof(WCHAR));
    data.reparse_tag = IO_REPARSE_TAG_MOUNT_POINT;
    data.substitute_name_length = static_cast<WORD>(substitute_bytes);
    data.print_name_offset = static_cast<WORD>(substitute_bytes + sizeof(WCHAR));
    data.print_name_length = static_cast<WORD>(print_bytes);
    data.reparse_data_length = static_cast<WORD>(8 + substitute_bytes + print_bytes + 2 * sizeof(WCHAR));
    bool made = false;
    {
        // The inner block ends the handle's scope before the attributes are read and before any
        // RemoveDirectoryW on the same folder.
        const Handle folder = open(link, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
        DWORD returned = 0;
        made = folder.valid() && DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, &data,
                                                 data.reparse_data_length + 8u, nullptr, 0, &returned, nullptr);
    }
    if (made && attributes_of(link) != INVALID_FILE_ATTRIBUTES && (attributes_of(link) & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return true;
    // On any failure the folder made above is removed, so a false return leaves nothing at `link`.
    RemoveDirectoryW(long_form(link).c_str());
    return false;
}

MappedDrive::MappedDrive(wchar_t letter, const std::string& folder) : letter_(letter), folder_(wide(folder)) {
    const wchar_t drive[] = {letter_, L':', L'\0'};
    const wchar_t root[] = {letter_, L':', L'\\', L'\0'};
    // On failure mapped_ stays false and the destructor has nothing to undo.
    if (!DefineDosDeviceW(0, drive, folder_.c_str())) return;
    mapped_ = true;
    if (GetFileAttributesW(root) == INVALID_FILE_ATTRIBUTES) unmap();
}

MappedDrive::~MappedDrive() { unmap(); }

void MappedDrive::unmap() {
    if (!mapped_) return;
    const wchar_t drive[] = {letter_, L':', L'\0'};
    // The exact-match flag removes only the definition that names folder_, not another one for the
    // same letter.
    DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, folder_.c_str());
    mapped_ = false;
}

std::vector<wchar_t> free_drive_letters() {
    std::vector<wchar_t> letters;
    const DWORD used = GetLogicalDrives();
    for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
        // Bit 0 of the mask is A, so Z tests bit 25; A to C are never offered.
        if ((used & (1u << (letter - L'A'))) == 0) letters.push_back(letter);
    }
    return letters;
}

// Suites run side by side make drives of their own: a letter is this
// drive's only once it shows `folder`. `ln -n` never follows a link that
// stands at the name already (another suite's drive) into its folder; it
// fails, and the next free letter is tried.
WineDrive::WineDrive(const std::string& unix_folder, const std::string& folder) {
    // The drive C: lies at <prefix>/dosdevices/c:/.
    const std::string drive_c = unix_path_of("C:\\");
    // drive_c must end in the three characters of "c:/"; with no Unix folder, no link is tried and
    // made() says false.
    if (drive_c.size() < 3 || unix_folder.empty()) return;
    for (const wchar_t letter : free_drive_letters()) {
        // Set before the attempt, since the predicate's is_drive_there and shows read root(),
        // which is built from letter_.
        letter_ = letter;
        // "/p/dosdevices/c:/" gives "/p/dosdevices/y:" for the letter Y.
        const std::string link = drive_c.substr(0, drive_c.size() - 3) + static_cast<char>(std::tolower(letter)) + ":";
        if (run_unix({"/bin/ln", "-sn", unix_folder, link}, [&] { return is_drive_there() && shows(folder); })) {
            link_ = link;
            return;
        }
    }
}

bool WineDrive::shows(const std::string& folder) const {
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
    // The same volume serial and file index on both handles means the drive's root and `folder`
    // are one folder.
    return identity(root(), drive) && identity(folder, shown) &&
           drive.dwVolumeSerialNumber == shown.dwVolumeSerialNumber && drive.nFileIndexHigh == shown.nFileIndexHigh &&
           drive.nFileIndexLow == shown.nFileIndexLow;
}

// Only a link this drive made goes: another suite's stays.
WineDrive::~WineDrive() {
    // The predicate waits on the drive root no longer answering once the link is gone.
    if (!link_.empty()) run_unix({"/bin/rm", "-f", link_}, [&] { return !is_drive_there(); });
}

bool WineDrive::is_drive_there() const {
    return GetFileAttributesW(wide(root()).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace velmora::test
