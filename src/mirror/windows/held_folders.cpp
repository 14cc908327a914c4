#include "mirror/windows/held_folders.h"

#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace velmora::mirror::windows {

HeldFolders::Location HeldFolders::locate(const std::string& path) const {
    const auto [held, name] = inside(path);
    if (held == nullptr) return {INVALID_HANDLE_VALUE, path, false, {}, nullptr, {}};
    return {held->folder.get(), name, true, held->id, &held->final_path, {}};
}

HANDLE HeldFolders::handle(const std::string& path) const {
    const HeldFolder* held = find(path);
    return held == nullptr ? INVALID_HANDLE_VALUE : held->folder.get();
}

void HeldFolders::hold(const std::string& path, Handle folder, const FileId& id, std::wstring final_path) {
    FolderHolds::hold(path, HeldFolder{std::move(folder), id, std::move(final_path)});
}

namespace {

// Each thread walks with its own folders. They are kept by thread here, not
// in thread_local storage: MinGW's emulated thread-local storage can free an
// object's memory before its destructor runs as a thread ends, and the
// worker thread of every run ends.
class FoldersByThread {
public:
    HeldFolders& mine() {
        const std::lock_guard lock(mutex_);
        return folders_[std::this_thread::get_id()];
    }
    void drop_mine() {
        const std::lock_guard lock(mutex_);
        folders_.erase(std::this_thread::get_id());
    }

private:
    std::mutex mutex_;
    std::map<std::thread::id, HeldFolders> folders_;  // nodes stay put while others come and go
};

FoldersByThread& folders_by_thread() {
    static FoldersByThread folders;
    return folders;
}

}  // namespace

HeldFolders& held_folders() { return folders_by_thread().mine(); }

void drop_held_folders() { folders_by_thread().drop_mine(); }

}  // namespace velmora::mirror::windows
