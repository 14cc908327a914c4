// Where open entries lie on Windows (windows/placement.h).
#include "mirror/windows/placement.h"

#include <algorithm>

#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/windows/entries.h"
#include "mirror/windows/paths.h"
#include "mirror/windows/volume_mounts.h"

namespace velmora::mirror::windows {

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

bool is_remote(HANDLE entry) {
    FILE_REMOTE_PROTOCOL_INFO info{};
    return GetFileInformationByHandleEx(entry, FileRemoteProtocolInfo, &info, sizeof info) != 0;
}

// Volumes mounted in volumes mounted in a tree, this deep at most; deeper
// (or round in a circle) nothing can be placed.
constexpr int MAX_VOLUME_MOUNTS = 8;

}  // namespace

// Whether the volume that holds `on_volume` shows in the tree whose root is
// `root`: mounted in a folder of the tree, or in a folder of a volume that
// shows there. The root's own volume is told by identity instead, and a
// share is mounted in no folder of this machine.
std::error_code volume_shows_in_tree(HANDLE on_volume, const FileId& root, bool& out, int depth) {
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
        if (const std::error_code error = volume_shows_in_tree(itself.get(), root, out, depth + 1)) return error;
        if (out) return {};
    }
    return {};
}

// What a walk holds a folder with: listing access, which (unlike attribute
// access alone) takes part in sharing, so that without delete sharing no one
// can rename or remove the folder meanwhile; traversal where listing is

}  // namespace velmora::mirror::windows
