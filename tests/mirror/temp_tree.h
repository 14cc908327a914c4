// Small real trees in a temporary folder, for the engine's tests.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace velmora::test {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Sets the modification time (and the access time) without following links.
inline void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                      {static_cast<time_t>(seconds), nanoseconds}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline struct timespec mtime_of(const fs::path& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

// What a tree holds, entry by entry: "dir", "link -> target" or the content
// of a file. Links are not followed. The folders of `left_out` (relative to
// `root`) are passed over with everything in them, so that what stands
// beside a run's two trees can be compared before and after it.
inline std::map<std::string, std::string> snapshot(const fs::path& root,
                                                   const std::vector<std::string>& left_out = {}) {
    std::map<std::string, std::string> entries;
    if (!fs::exists(fs::symlink_status(root))) return entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(root).string();
        if (std::find(left_out.begin(), left_out.end(), relative) != left_out.end()) {
            it.disable_recursion_pending();
        } else if (it->is_symlink()) {
            entries[relative] = "link -> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            entries[relative] = "dir";
        } else {
            entries[relative] = read_file(it->path());
        }
    }
    return entries;
}

// A folder mounted a second time at another place (a bind mount), which
// shows the same folder under a second name; unmounted again at the end.
class BindMount {
public:
    BindMount(const std::string& folder, const std::string& at) : at_(at) {
        mounted_ = ::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    ~BindMount() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string at_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace velmora::test
