// Entries opened by name inside an open folder or by path, and what an open
// handle tells of its entry: the calls every part of the Windows file system
// builds on. Failures come back as the Win32 error the system gave (a
// failed open leaves it as the last error, as the Win32 calls do).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "common/windows/system_errors.h"
#include "mirror/file_system.h"
#include "mirror/read_only_rule.h"
#include "mirror/windows/handle.h"

namespace velmora::mirror::windows {

inline std::error_code error_of(DWORD code) { return win32_error(code); }
inline std::error_code last_error() { return last_win32_error(); }

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Held open without delete sharing, a folder can be neither renamed nor
// removed by anyone else, nor can the folders above it.
constexpr DWORD SHARE_ALL_BUT_DELETE = FILE_SHARE_READ | FILE_SHARE_WRITE;

enum class Final { follow, open_itself };

// By path, a folder too; a final link or junction followed or not.
Handle open_entry(const std::string& path, DWORD access, DWORD share, Final links);
// By its single name in the open folder `folder`; with FILE_CREATE made,
// with the attributes `made_with` (FILE_ATTRIBUTE_ENCRYPTED makes it
// encrypted).
Handle open_in(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
               ULONG options, ULONG made_with = FILE_ATTRIBUTE_NORMAL);
// As open_in, never following a final link or junction.
Handle open_itself_in(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share);

std::uint64_t join_halves(DWORD high, DWORD low);
std::int64_t mtime_seconds_of(const FILETIME& time);
EntryKind kind_of(DWORD attributes, DWORD reparse_tag);
// Whether a volume serial tells volumes apart (not so under Wine).
bool serials_name_volumes();

std::error_code describe(HANDLE handle, EntryStatus& out);
std::error_code stat_entry(const std::string& path, Final links, EntryStatus& out);
bool names_a_folder(const std::string& path);

// Marks the entry of an open handle for removal as the handle closes. The
// handle names what was examined, so nothing else can be removed in its
// place; on a link it removes the link. Refused for a read-only file.
std::error_code delete_on_close(HANDLE handle);
// Sets an open entry's attributes (0 for none).
bool set_attributes(HANDLE entry, DWORD attributes);
// What a change does with the read-only mark of the open entry
// (mirror/read_only_rule.h), and the entry's attributes.
std::error_code read_only_step(HANDLE entry, ReadOnlyStep& step, DWORD& attributes);
// Before a change of the open entry (open for writing attributes): the
// run's own read-only mark lifted, `lifted` then the attributes to put back
// if the change fails (else 0); a mark that may be another's refused with
// the error the system gives for it.
std::error_code lift_read_only(HANDLE entry, DWORD& lifted);
// Marks the open entry for removal, the run's read-only mark lifted first.
std::error_code remove_own_copy(HANDLE entry);

enum class Replace : bool { no, yes };
std::error_code rename_into(HANDLE handle, HANDLE folder, std::string_view name, Replace replace = Replace::yes);
bool names_entry(HANDLE folder, std::string_view name, HANDLE handle);

}  // namespace velmora::mirror::windows
