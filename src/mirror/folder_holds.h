// The holds a walk has on the folders it keeps open (FileSystem::enter_folder),
// by the path the walk knows each folder by. The platform's side says what a
// held folder is (`Folder`: its open handle, which closes the folder when the
// record goes, and its identity); this side keeps the records and counts the
// holds: a folder held twice (one folder named as both of a walk's roots)
// stays open until both holds are released.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "mirror/file_system.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"

namespace velmora::mirror {

template <class Folder>
class FolderHolds {
public:
    // A path's last name and the held folder it lies directly in.
    struct Inside {
        const Folder* folder;   // nullptr where that folder is not held
        std::string_view name;  // the last name, a view into the path
    };

    FolderHolds() = default;
    FolderHolds(const FolderHolds&) = delete;
    FolderHolds& operator=(const FolderHolds&) = delete;

    // The held folder at `path` itself, or nullptr.
    const Folder* find(std::string_view path) const {
        const auto it = folders_.find(std::string(key_of(path)));
        return it == folders_.end() ? nullptr : &it->second.folder;
    }

    Folder* find(std::string_view path) {
        const auto it = folders_.find(std::string(key_of(path)));
        return it == folders_.end() ? nullptr : &it->second.folder;
    }

    // Whether releasing the folder at `path` closes it.
    bool last_hold(std::string_view path) const {
        const auto it = folders_.find(std::string(key_of(path)));
        return it != folders_.end() && it->second.holds == 1;
    }

    // Calls `visit(path, folder)` for every held folder.
    template <class Visit>
    void for_each(Visit visit) {
        for (auto& [path, held] : folders_) visit(std::string_view(path), held.folder);
    }

    // Where the last name of `path` lies; no folder for a path without a
    // folder part, one that ends in a separator, or one whose folder is not
    // held.
    Inside inside(std::string_view path) const {
        const std::size_t name_start = last_name_start(path);
        if (name_start == 0 || name_start == path.size()) return {nullptr, {}};
        return {find(path.substr(0, name_start)), path.substr(name_start)};
    }

    // As inside(), with the held folder open to change and its path.
    struct InsideHeld {
        Folder* folder;
        std::string_view folder_path;
        std::string_view name;
    };
    InsideHeld inside_held(std::string_view path) {
        const std::size_t name_start = last_name_start(path);
        if (name_start == 0 || name_start == path.size()) return {nullptr, {}, {}};
        return {find(path.substr(0, name_start)), path.substr(0, name_start), path.substr(name_start)};
    }

    void hold(std::string_view path, Folder folder) {
        folders_.emplace(std::string(key_of(path)), Held{std::move(folder)});
    }

    // Holds a folder held already once more; false where it is not held.
    bool hold_again(std::string_view path) {
        const auto it = folders_.find(std::string(key_of(path)));
        if (it == folders_.end()) return false;
        ++it->second.holds;
        return true;
    }

    // Closes the folder once every hold on it is released.
    void release(std::string_view path) {
        const auto it = folders_.find(std::string(key_of(path)));
        if (it != folders_.end() && --it->second.holds == 0) folders_.erase(it);
    }

    // Closes every folder: nothing stays open between walks.
    void forget() { folders_.clear(); }

private:
    struct Held {
        Folder folder;
        int holds = 1;
    };

    static std::size_t last_name_start(std::string_view path) {
        std::size_t name_start = path.size();
        while (name_start > 0 && !is_path_separator(path[name_start - 1])) --name_start;
        return name_start;
    }

    // "dst/" and "dst" are one folder (on Windows "C:\" and "C:" too): joined
    // names follow a single separator.
    static std::string_view key_of(std::string_view path) {
        while (path.size() > 1 && is_path_separator(path.back())) path.remove_suffix(1);
        return path;
    }

    std::unordered_map<std::string, Held> folders_;
};

// Where a change goes: the last name of `path` inside a folder of `holds`,
// that folder being the one the caller found the entry in (`expected`,
// where given). Nothing outside a held folder is ever changed.
template <class Holds>
std::error_code locate_change(Holds& holds, const std::string& path, const FileId* expected,
                              typename Holds::Location& at) {
    at = holds.locate(path);
    if (at.error) return at.error;
    if (!at.held) return make_error_code(mirror_errc::folder_not_open);
    if (expected != nullptr && at.folder_id != *expected) return make_error_code(mirror_errc::folder_replaced);
    return {};
}

}  // namespace velmora::mirror
