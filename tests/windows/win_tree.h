// Small real trees in a temporary folder on Windows, made and read with the
// wide-character calls directly (not through the engine), always in the
// extended-length form so that deep trees work too. Paths are UTF-8 texts in
// the user's form, as the engine takes them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmora::test {

std::wstring wide(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

// The extended-length form of an absolute path: C:\a gives \\?\C:\a.
std::wstring long_form(const std::string& path);

// A fresh folder under the system's temporary folder, removed with its
// contents (read-only files included, links not followed) at the end.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::string& path() const { return path_; }
    // The path of `relative` (backslashes) inside the folder.
    std::string operator/(const std::string& relative) const { return path_ + "\\" + relative; }

private:
    std::string path_;
};

void make_folders(const std::string& path);
// Writes a file, making its missing parent folders.
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists_itself(const std::string& path);  // without following a final link

// FILETIME in 100-nanosecond units since 1601, and the Unix-time helper.
std::uint64_t filetime_of_unix(std::int64_t seconds, std::int64_t hundred_ns = 0);
void set_mtime(const std::string& path, std::uint64_t filetime);
std::uint64_t mtime_of(const std::string& path);

DWORD attributes_of(const std::string& path);
void set_attributes(const std::string& path, DWORD attributes);

// The names of a folder's entries as the file system lists them (letter
// case as stored), sorted.
std::vector<std::string> names_in(const std::string& folder);

// What a tree holds, entry by entry: "dir", "link" or a file's content.
// Links and junctions are not followed.
std::map<std::string, std::string> snapshot(const std::string& root);

// A junction (mount point) or a directory symbolic link at `link` leading to
// the folder `target`. False where the system cannot make one that reads
// back as a reparse point (Wine has no junctions, and answers symbolic
// links with a stub; Windows needs a privilege or developer mode for them).
bool make_junction(const std::string& link, const std::string& target);
bool make_folder_symlink(const std::string& link, const std::string& target);
bool make_file_symlink(const std::string& link, const std::string& target);
// A second name `link` for the file `target` (a hard link).
bool make_hard_link(const std::string& link, const std::string& target);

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

// Whether GetFinalPathNameByHandleW answers for a path beyond MAX_PATH.
// Wine 8 does not.
bool final_path_beyond_max_path();

// A drive letter mapped to a folder while the object lives, as subst does
// (DefineDosDeviceW). Wine accepts the call but maps nothing: mapped() then
// says false.
class MappedDrive {
public:
    MappedDrive(wchar_t letter, const std::string& folder);
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;
    ~MappedDrive();
    bool mapped() const { return mapped_; }
    // "Q:"
    std::string root() const { return {static_cast<char>(letter_), ':', '\\'}; }

private:
    void unmap();

    wchar_t letter_;
    std::wstring folder_;
    bool mapped_ = false;
};

// The letters no drive uses, from the end of the alphabet.
std::vector<wchar_t> free_drive_letters();

// Under Wine, the Unix path of a Windows path (the folder of a drive letter
// followed as Wine keeps it); empty elsewhere.
std::string unix_path_of(const std::string& path);

// Under Wine, runs a Unix program named by its Unix path with these
// arguments, for what a Windows program cannot make itself (links on a
// Unix disk, names with a backslash), and waits until `done` says its work
// is there: Wine gives no handle that tells when a Unix program ends. False
// where it could not be started or `done` never came true (10 s).
bool run_unix(const std::vector<std::string>& command, const std::function<bool()>& done);

// Under Wine, a drive letter for a Unix folder while the object lives: a
// link in the prefix's dosdevices folder, as winecfg makes one. made()
// says false elsewhere.
class WineDrive {
public:
    // Made once the drive's root answers with the identity (volume serial
    // and file index) of `folder`, the same folder by its Windows path: Wine
    // takes a moment to give a new drive its serial.
    WineDrive(wchar_t letter, const std::string& unix_folder, const std::string& folder);
    WineDrive(const WineDrive&) = delete;
    WineDrive& operator=(const WineDrive&) = delete;
    ~WineDrive();
    bool made() const { return made_; }
    // "Y:\"
    std::string root() const { return {static_cast<char>(letter_), ':', '\\'}; }

private:
    bool is_drive_there() const;
    bool shows(const std::string& folder) const;

    wchar_t letter_;
    std::string link_;
    bool made_ = false;
};

}  // namespace velmora::test
