// Windows file times (FILETIME: 100-nanosecond units since 1601-01-01 UTC)
// as the Unix time of the engine's change test.
#pragma once

#include <cstdint>

namespace velmora::mirror::windows {

inline constexpr std::int64_t FILETIME_UNITS_PER_SECOND = 10'000'000;
// 1970-01-01 in FILETIME units.
inline constexpr std::int64_t FILETIME_OF_UNIX_EPOCH = 116'444'736'000'000'000;

// Whole seconds since the Unix epoch, the fraction dropped toward zero, so
// that 1.5 s before 1970 gives -1, as on the other platforms.
constexpr std::int64_t unix_seconds(std::uint64_t filetime) {
    const std::int64_t since_epoch = static_cast<std::int64_t>(filetime) - FILETIME_OF_UNIX_EPOCH;
    return since_epoch / FILETIME_UNITS_PER_SECOND;  // integer division truncates toward zero
}

}  // namespace velmora::mirror::windows
