// The POSIX-only side of the test helpers: times to the nanosecond, a watch
// on an entry being opened, and mounts: a folder mounted a second time, a
// file system of its own.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Tells whether an entry was opened or read since the watch began.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) watching_ = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS) >= 0;
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool watching() const { return watching_; }
    bool opened() const {
        char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
    bool watching_ = false;
};

// A mount made for a test, detached again at the end.
class Mount {
public:
    Mount(const std::string& what, const std::string& at, const char* type, unsigned long flags) : at_(at) {
        mounted_ = ::mount(what.c_str(), at.c_str(), type, flags, nullptr) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    ~Mount() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::string at_;
    bool mounted_ = false;
    std::string error_;
};

// A folder mounted a second time at another place, which shows the same
// folder under a second name.
class BindMount : public Mount {
public:
    BindMount(const std::string& folder, const std::string& at) : Mount(folder, at, nullptr, MS_BIND) {}
};

// A file system of its own at `at`, as a second disk or a USB stick.
class TmpfsMount : public Mount {
public:
    explicit TmpfsMount(const std::string& at) : Mount("velmora-test", at, "tmpfs", 0) {}
};

}  // namespace velmora::test
