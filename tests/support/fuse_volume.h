// The volumes users back up to (USB sticks in exFAT or FAT32, NTFS read
// from Linux) as Linux shows them through FUSE: each made in a small image
// file in a temporary folder of its own and mounted there, so that the
// suites can learn the rules of each from the real thing. POSIX only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_folder.h"

namespace velmora::test {

// ntfs_ignore_case is NTFS through lowntfs-3g's ignore_case, blind to
// letter case as Windows is.
enum class VolumeKind { exfat, fat32, ntfs, ntfs_ignore_case };

// "exfat", "fat32", "ntfs", "ntfs-ignore-case".
std::string_view volume_kind_name(VolumeKind kind);

// A small volume of `kind`, made in an image file and mounted through FUSE
// in a temporary folder; unmounted and removed with it.
class FuseVolume {
public:
    // The image's size, which bounds what the volume can hold. FAT32 wants
    // some 65,000 clusters.
    static constexpr std::uint64_t image_bytes = 40 * 1024 * 1024;

    // Null, with `why_not` saying why, where this machine cannot mount it
    // (no /dev/fuse, not root, a tool missing, the mount failing).
    static std::unique_ptr<FuseVolume> mount(VolumeKind kind, std::string& why_not);

    FuseVolume(const FuseVolume&) = delete;
    FuseVolume& operator=(const FuseVolume&) = delete;
    // Unmounts, waiting until the mount is gone and the tool has ended
    // (so the image is closed), and removes the image with the folder.
    ~FuseVolume();

    // The mounted volume's root folder, with no link on its way, as the
    // system's table of mounts names it.
    const std::string& root() const { return root_; }
    // What the tool was given to mount: the image file, or the loop
    // device over it for a tool that takes only block devices (exFAT's).
    const std::string& device() const { return device_; }
    VolumeKind kind() const { return kind_; }

private:
    explicit FuseVolume(VolumeKind kind);
    // Makes the image and mounts it; false with `why_not` where it fails.
    bool make(std::string& why_not);
    // Takes the mount away, if any, and ends the tool.
    void unmount();

    TempFolder folder_;
    VolumeKind kind_;
    std::string root_;
    std::string device_;
    pid_t tool_ = -1;    // the tool serving the volume, kept in the foreground
    int tool_fd_ = -1;   // a pidfd on it, to wait for its end with a deadline
    bool mounted_ = false;
};

// What /proc/self/mountinfo shows for the mount standing at `point`.
struct MountShown {
    std::string type;    // the file-system type ("fuseblk", "fuse.fusefat")
    std::string source;  // the mount source
};

// The top mount standing at `point` (a path as the table names it), read
// afresh; nullopt where none stands there.
std::optional<MountShown> mount_shown_at(const std::string& point);

}  // namespace velmora::test

// In a test body: declares `volume` (a std::unique_ptr<FuseVolume>) mounted
// as `kind`, or skips the test with the reason it cannot be mounted here.
#define VELMORA_MOUNT_OR_SKIP(volume, kind)                                      \
    std::string volume##_why_not;                                                \
    const auto volume = ::velmora::test::FuseVolume::mount(kind, volume##_why_not); \
    if (!volume) GTEST_SKIP() << volume##_why_not
