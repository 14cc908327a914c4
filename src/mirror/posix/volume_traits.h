// The rules of the volume a folder lies on, on POSIX platforms: named by
// the kernel where it knows the file system (statfs's type, the mount
// table's type and options), found out by reading where it cannot say
// (FUSE, network and layered file systems show another's rules).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "mirror/file_system.h"

namespace velmora::mirror::posix {

// What the kernel's names of a file system tell of its rules: statfs's
// `f_type`, and the mount table's type ("vfat", "fuse.exfat") and own
// options. `case_known` is false where they cannot tell whether names
// match in another letter case: the volume is then to be asked.
struct NamedRules {
    VolumeTraits traits;
    bool case_known = true;
};
NamedRules rules_by_name(std::int64_t f_type, std::string_view mount_type, std::string_view super_options);

// The rules of the volume the open folder `folder` lies on. Kept for each
// volume until forget_volume_rules(); a volume that could not yet tell its
// letter case is asked again at its next folder, and until then taken as
// one that matches names in another spelling, which never costs a copy.
std::error_code volume_traits_of(int folder, VolumeTraits& out);
// What the volume on `device` answered in this walk, without a call to the
// system; none where it has not answered for good.
std::optional<VolumeTraits> known_volume_rules(std::uint64_t device);
void forget_volume_rules();

// A name as it is matched where letter case does not count: each
// character in its simple upper case, in UTF-8; a name that is not UTF-8
// with its ASCII letters alone upper-cased.
std::string upper_case_key(std::string_view name);
bool same_name_ignoring_case(std::string_view a, std::string_view b);

}  // namespace velmora::mirror::posix
