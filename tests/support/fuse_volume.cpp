#include "support/fuse_volume.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "mirror/posix/mount_table.h"
#include "support/tree_files.h"

extern char** environ;

namespace velmora::test {

namespace {

using Clock = std::chrono::steady_clock;

// A loaded machine with many suites mounting at once still mounts in
// seconds; the deadlines only keep a hung tool from hanging the suite.
constexpr std::chrono::seconds mount_deadline{60};
constexpr std::chrono::seconds end_deadline{30};

// Through the system call: glibc's <sys/pidfd.h> of Debian 12 declares it
// without C linkage.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

std::string errno_text(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// The tool's full path, searched in PATH and the system folders a user's
// PATH may lack; empty where it is not installed.
std::string find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream in(folders);
    for (std::string folder; std::getline(in, folder, ':');) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Starts `argv` with no input, its output appended to `log` and no other
// descriptor of this process (an open file on another volume would keep
// that one from unmounting). -1 with `why_not` where it cannot start.
pid_t start(const std::vector<std::string>& argv, const std::string& log, std::string& why_not) {
    const std::string tool = find_tool(argv.front());
    if (tool.empty()) {
        why_not = argv.front() + " is not installed";
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        why_not = "cannot start " + tool + ": " + std::strerror(failed);
        return -1;
    }
    return pid;
}

// The process's status; never a clean exit where it cannot be had.
int wait_status(pid_t pid) {
    int status = -1;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The last line the tools wrote, as the reason a step failed.
std::string last_line(const std::string& log) {
    std::istringstream in(read_file(log));
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    return last;
}

std::string ending(const std::string& tool, int status, const std::string& log) {
    std::string text = tool;
    if (WIFEXITED(status))
        text += " ended with status " + std::to_string(WEXITSTATUS(status));
    else
        text += " was ended by signal " + std::to_string(WTERMSIG(status));
    const std::string said = last_line(log);
    return said.empty() ? text : text + " (" + said + ")";
}

bool run_to_end(const std::vector<std::string>& argv, const std::string& log, std::string& why_not) {
    const pid_t pid = start(argv, log, why_not);
    if (pid < 0) return false;
    const int status = wait_status(pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    why_not = ending(argv.front(), status, log);
    return false;
}

// Whether the process of `pidfd` ends before `deadline`.
bool ends_before(int pidfd, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        struct pollfd watched{pidfd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// A loop device over the image, for a tool that mounts block devices only.
// It frees itself once the last user closes it: the caller keeps `loop`
// open until the tool holds the device. Empty with `why_not` where none
// can be had.
std::string attach_loop(int image, int& loop, std::string& why_not) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        why_not = "no loop device for exFAT's block-device mount (" + errno_text("/dev/loop-control") + ")";
        return {};
    }
    std::string device;
    // Another process may take the free device between the two calls.
    for (int attempt = 0; attempt < 64 && device.empty(); ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            why_not = errno_text("LOOP_CTL_GET_FREE");
            break;
        }
        const std::string candidate = "/dev/loop" + std::to_string(number);
        loop = ::open(candidate.c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0) {
            why_not = errno_text(candidate.c_str());
            break;
        }
        struct loop_config config{};
        config.fd = static_cast<__u32>(image);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
            device = candidate;
        } else {
            why_not = errno_text("LOOP_CONFIGURE");
            const bool taken = errno == EBUSY;
            ::close(loop);
            loop = -1;
            if (!taken) break;
        }
    }
    ::close(control);
    return device;
}

std::string read_all(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) < 0) return text;
    char block[8192];
    for (ssize_t got; (got = ::read(fd, block, sizeof block)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(block, static_cast<std::size_t>(got));
    }
    return text;
}

// The mount that stands at `point`, the last (topmost) of the table's.
std::optional<MountShown> shown_in(const std::string& table, const std::string& point) {
    std::optional<MountShown> shown;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        mirror::posix::Mount mount;
        if (mirror::posix::read_mount_line(line, mount) && mount.point == point)
            shown = MountShown{mount.type, mount.source};
    }
    return shown;
}

// How a kind is made and served: the tools' words before the image (the
// format) and before the device and the mount point (the serving tool,
// kept in the foreground so that its end can be waited for).
struct Recipe {
    std::vector<std::string> format;
    std::vector<std::string> serve;
    // exfat-fuse asks FUSE for a block-device mount on Linux, which the
    // kernel refuses over a plain file: it gets a loop device.
    bool block_device = false;
};

Recipe recipe_of(VolumeKind kind) {
    switch (kind) {
    case VolumeKind::exfat: return {{"mkfs.exfat"}, {"mount.exfat-fuse", "-d"}, true};
    case VolumeKind::fat32: return {{"mkfs.vfat", "-F", "32"}, {"fusefat", "-f", "-o", "rw+"}, false};
    case VolumeKind::ntfs: return {{"mkntfs", "-Q", "-F"}, {"ntfs-3g", "-o", "no_detach"}, false};
    case VolumeKind::ntfs_ignore_case:
        return {{"mkntfs", "-Q", "-F"}, {"lowntfs-3g", "-o", "no_detach,ignore_case"}, false};
    }
    return {};
}

}  // namespace

std::string_view volume_kind_name(VolumeKind kind) {
    switch (kind) {
    case VolumeKind::exfat: return "exfat";
    case VolumeKind::fat32: return "fat32";
    case VolumeKind::ntfs: return "ntfs";
    case VolumeKind::ntfs_ignore_case: return "ntfs-ignore-case";
    }
    return "unknown";
}

std::optional<MountShown> mount_shown_at(const std::string& point) {
    const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (table < 0) return std::nullopt;
    std::optional<MountShown> shown = shown_in(read_all(table), point);
    ::close(table);
    return shown;
}

FuseVolume::FuseVolume(VolumeKind kind) : kind_(kind) {}

std::unique_ptr<FuseVolume> FuseVolume::mount(VolumeKind kind, std::string& why_not) {
    if (::geteuid() != 0) {
        why_not = std::string(volume_kind_name(kind)) + ": not root (only root mounts images here)";
        return nullptr;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        why_not = std::string(volume_kind_name(kind)) + ": no FUSE here (" + errno_text("/dev/fuse") + ")";
        return nullptr;
    }
    std::unique_ptr<FuseVolume> volume(new FuseVolume(kind));
    std::string reason;
    if (!volume->make(reason)) {
        why_not = std::string(volume_kind_name(kind)) + ": " + reason;
        return nullptr;
    }
    return volume;
}

bool FuseVolume::make(std::string& why_not) {
    const std::string image = folder_ / "image";
    const std::string log = folder_ / "tools.log";
    const std::string point = folder_ / "volume";
    if (::mkdir(point.c_str(), 0755) != 0) {
        why_not = errno_text("mkdir");
        return false;
    }
    // The table names the mount point with every link on its way resolved.
    char resolved[PATH_MAX];
    if (::realpath(point.c_str(), resolved) == nullptr) {
        why_not = errno_text("realpath");
        return false;
    }
    root_ = resolved;
    const int image_fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (image_fd < 0) {
        why_not = errno_text("open the image");
        return false;
    }
    Recipe recipe = recipe_of(kind_);
    recipe.format.push_back(image);
    int loop = -1;
    bool ready = ::ftruncate(image_fd, static_cast<off_t>(image_bytes)) == 0;
    if (!ready) why_not = errno_text("ftruncate the image");
    ready = ready && run_to_end(recipe.format, log, why_not);
    device_ = ready && recipe.block_device ? attach_loop(image_fd, loop, why_not) : image;
    ::close(image_fd);
    if (!ready || device_.empty()) return false;

    recipe.serve.push_back(device_);
    recipe.serve.push_back(root_);
    // Opened before the tool starts, so that no change of the table between
    // a reading and the wait goes unseen.
    const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (table < 0) {
        why_not = errno_text("/proc/self/mountinfo");
    } else {
        tool_ = start(recipe.serve, log, why_not);
        if (tool_ >= 0) {
            tool_fd_ = pidfd_open(tool_);
            if (tool_fd_ < 0) why_not = errno_text("pidfd_open");
        }
        const Clock::time_point deadline = Clock::now() + mount_deadline;
        const std::string& name = recipe.serve.front();
        while (tool_fd_ >= 0) {
            if (shown_in(read_all(table), root_)) {
                mounted_ = true;
                break;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                why_not = name + " did not mount within " + std::to_string(mount_deadline.count()) + " s";
                break;
            }
            struct pollfd watched[2] = {{table, POLLPRI, 0}, {tool_fd_, POLLIN, 0}};
            if (::poll(watched, 2, static_cast<int>(left)) < 0 && errno != EINTR) {
                why_not = errno_text("poll");
                break;
            }
            if (watched[1].revents != 0) {
                // The tool ended: mounted where it went to the background
                // after all, a failure otherwise.
                const int status = wait_status(tool_);
                tool_ = -1;
                mounted_ = shown_in(read_all(table), root_).has_value();
                if (!mounted_) why_not = ending(name, status, log);
                break;
            }
        }
        ::close(table);
    }
    // The tool holds the loop device now, if it mounted.
    if (loop >= 0) ::close(loop);
    return mounted_;
}

void FuseVolume::unmount() {
    if (!mounted_ && tool_ >= 0) {
        // A mount that failed or came too late: the tool is ended first, so
        // that no mount of it can come after the look at the table below.
        ::kill(tool_, SIGKILL);
        wait_status(tool_);
        tool_ = -1;
    }
    if (!root_.empty() && mount_shown_at(root_)) {
        // Busy where a test left a file open on it: taken off the tree at
        // once all the same, the tool ended below.
        if (::umount2(root_.c_str(), 0) != 0 && errno == EBUSY) ::umount2(root_.c_str(), MNT_DETACH);
    }
    mounted_ = false;
    if (tool_ >= 0) {
        if (tool_fd_ < 0 || !ends_before(tool_fd_, Clock::now() + end_deadline)) ::kill(tool_, SIGKILL);
        wait_status(tool_);
        tool_ = -1;
    }
    if (tool_fd_ >= 0) ::close(tool_fd_);
    tool_fd_ = -1;
}

FuseVolume::~FuseVolume() { unmount(); }

}  // namespace velmora::test
