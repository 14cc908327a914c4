// The POSIX-only side of the test helpers: times to the nanosecond, and a
// folder mounted a second time.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace velmora::test {

// Sets the modification time (and the access time) without following links.
inline void set_mtime(const std::string& path, std::int64_t seconds, long nanoseconds = 0) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                      {static_cast<time_t>(seconds), nanoseconds}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline struct timespec mtime_of(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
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
