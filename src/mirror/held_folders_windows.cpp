/*
 * Keeps held folder handles, their identities and their final paths, keyed by path with trailing
 * separators stripped. locate() maps an entry to its held folder and last name. A record is erased
 * on its last release.
 */
#include "mirror/held_folders_windows.h"

#include "mirror/paths.h"

namespace velmora::mirror::windows {

// "dst\" and "dst" are one folder, and so are "C:\" and "C:": joined names
// follow a single separator.
std::string_view HeldFolders::key_of(std::string_view path) {
    while (path.size() > 1 && is_path_separator(path.back())) path.remove_suffix(1);
    return path;
}

HeldFolders::Location HeldFolders::locate(const std::string& path) const {
    // An unheld path gives an invalid handle, the whole path and no final path.
    const Location nowhere{INVALID_HANDLE_VALUE, path, false, {}, nullptr};
    // Both backslash and slash count as separators, so "C:\a/b" splits at the slash.
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos || separator + 1 == path.size()) return nowhere;
    // The separator is kept and then stripped by key_of, so "C:\x" looks up "C:", just as holding
    // "C:\" would store it.
    const auto it = folders_.find(std::string(key_of(std::string_view(path).substr(0, separator + 1))));
    if (it == folders_.end()) return nowhere;
    return {it->second.folder.get(), std::string_view(path).substr(separator + 1), true, it->second.id,
            &it->second.final_path};
}

HANDLE HeldFolders::handle(const std::string& path) const {
    const auto it = folders_.find(std::string(key_of(path)));
    return it == folders_.end() ? INVALID_HANDLE_VALUE : it->second.folder.get();
}

void HeldFolders::hold(const std::string& path, Handle folder, const FileId& id, std::wstring final_path) {
    folders_.emplace(std::string(key_of(path)), Held{std::move(folder), id, std::move(final_path)});
}

bool HeldFolders::hold_again(const std::string& path) {
    const auto it = folders_.find(std::string(key_of(path)));
    if (it == folders_.end()) return false;
    ++it->second.holds;
    return true;
}

void HeldFolders::release(const std::string& path) {
    const auto it = folders_.find(std::string(key_of(path)));
    if (it != folders_.end() && --it->second.holds == 0) folders_.erase(it);
}

}  // namespace velmora::mirror::windows
