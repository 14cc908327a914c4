// What the Windows suite makes beyond the shared tree helpers: junctions and
// hard links, drive letters mapped to folders, and whether the system answers
// for paths beyond MAX_PATH.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace velmora::test {

// A junction (mount point) at `link` leading to the folder `target`. False
// where the system cannot make one that reads back as a reparse point (Wine
// has no junctions).
bool make_junction(const std::string& link, const std::string& target);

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

// Under Wine, a drive letter for a Unix folder while the object lives: a
// link in the prefix's dosdevices folder, as winecfg makes one. made()
// says false elsewhere.
class WineDrive {
public:
    // Made once the drive's root answers with the identity (volume serial
    // and file index) of `folder`, the same folder by its Windows path: Wine
    // takes a moment to give a new drive its serial.
    // The first free letter (from the end of the alphabet) it can take.
    WineDrive(const std::string& unix_folder, const std::string& folder);
    WineDrive(const WineDrive&) = delete;
    WineDrive& operator=(const WineDrive&) = delete;
    ~WineDrive();
    bool made() const { return !link_.empty(); }
    // "Y:\"
    std::string root() const { return {static_cast<char>(letter_), ':', '\\'}; }

private:
    bool is_drive_there() const;
    bool shows(const std::string& folder) const;

    wchar_t letter_ = L'Z';
    std::string link_;  // the link in dosdevices, once made
};

}  // namespace velmora::test
