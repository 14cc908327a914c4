// The file system of Windows. A thin layer over the wide-character Win32
// calls: every failure comes back as the error GetLastError gave, in the
// Win32 category (common/windows/system_errors.h), so its message is the
// system's own wording in UTF-8. Paths stay UTF-8 in the user's form; they
// become UTF-16 in the extended-length form only at the call, so the name
// the system uses is the name the walk checked.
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
#include <string>
#include <vector>

#include "mirror/file_system.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/temp_names.h"
#include "mirror/windows/entries.h"
#include "mirror/windows/file_copy.h"
#include "mirror/windows/handle.h"
#include "mirror/windows/held_folders.h"
#include "mirror/windows/listings.h"
#include "mirror/windows/paths.h"
#include "mirror/windows/placement.h"
#include "mirror/windows/removal.h"
#include "mirror/windows/volume_traits.h"

namespace velmora::mirror {

namespace {

using namespace windows;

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

    // The walk holds every folder without delete sharing, and the system
    // moves no folder that is held, nor one above it. (Wine does, and its
    // system's name for a handle fails on a path longer than MAX_PATH, so
    // it is not asked there either.)
    std::error_code stays_below(const std::string&, const FileId&, bool& out) override {
        out = true;
        return {};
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
        return volume_shows_in_tree(inner, root_status.id, out);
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
        if (const std::error_code error = locate_change(held_folders(), to, nullptr, at)) return error;
        VolumeTraits volume;
        volume_traits_of(at.folder, volume);
        return copy_into_held_folder(from, to, at, volume, left);
    }

    std::error_code remove_entry(const std::string& path, const FileId& parent) override {
        windows::HeldFolders::Location at{};
        if (const std::error_code error = locate_change(held_folders(), path, &parent, at)) return error;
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
        if (const std::error_code error = locate_change(held_folders(), path, &parent, at)) return error;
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
        if (const std::error_code error = locate_change(held_folders(), path, nullptr, at)) return error;
        const Handle entry = open_itself_in(at.folder, at.name, DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL);
        if (!entry.valid()) return last_error();
        // What a link on a Unix disk leads to is not the entry (Wine), and
        // renaming it would move that elsewhere into this folder.
        if (!opened_in_place(entry.get(), at.folder)) return make_error_code(mirror_errc::not_in_place);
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

    std::error_code volume_traits(const std::string& folder, VolumeTraits& out) override {
        Handle own(INVALID_HANDLE_VALUE);
        const HANDLE handle = held_or_opened(folder, own);
        if (handle == INVALID_HANDLE_VALUE) {
            out = traits_of_file_system(L"NTFS");
            return last_error();
        }
        return volume_traits_of(handle, out);
    }

    // The system's own upper case of each character, as the ordinal match
    // without regard to case compares them. Asked for every name of a
    // rerun: an ASCII name needs no conversion, its letters upper-cased as
    // the system's table does.
    std::string case_key(std::string_view name) const override {
        if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            std::string key(name);
            for (char& c : key)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
            return key;
        }
        std::wstring wide = windows::to_utf16(name);
        if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
        return windows::to_utf8(wide);
    }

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
