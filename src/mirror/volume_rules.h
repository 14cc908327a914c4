// What a target volume can hold, decided from its traits before anything is
// written: a name it refuses or a file larger than it holds costs no copy,
// and a modification time is compared only as finely as the volume keeps it.
#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

#include "mirror/file_system.h"

namespace velmora::mirror {

// name_not_held where the volume cannot hold `name`, else nothing.
std::error_code name_refused(const VolumeTraits& volume, std::string_view name);

// Whether some volume refuses `name`: Windows' rules, or a name beyond
// ASCII (fusefat takes none). On a volume whose rules are untold, such a
// name is tried before a copy is written under it.
bool some_volume_may_refuse(std::string_view name);

// too_large_for_volume where a file of `size` bytes exceeds what the volume
// holds, else nothing.
std::error_code size_refused(const VolumeTraits& volume, std::uint64_t size);

// Files this large are held against the room the target volume has free
// before their copy begins; a smaller one that fails for want of room has
// cost little, and the system's own error says why.
inline constexpr std::uint64_t ROOM_ASKED_FROM = std::uint64_t{1} << 20;

// no_room where a copy that needs `needed` bytes finds `free` bytes free.
std::error_code room_refused(std::uint64_t needed, std::uint64_t free);

// would_decrypt where an encrypted source file would be written to a volume
// that cannot keep it encrypted: never written in the clear.
std::error_code encryption_refused(const VolumeTraits& volume, bool source_encrypted);

// A modification time in whole seconds as the volume keeps it: rounded down
// to its step (FAT's even seconds).
std::int64_t time_as_kept(const VolumeTraits& volume, std::int64_t mtime_seconds);

}  // namespace velmora::mirror
