// Names both passes pass over wherever their walks meet them: the recycle
// bin, the volume-information folder and the tool's own three files.
#pragma once

#include <array>
#include <string_view>

namespace velmora::mirror {

inline constexpr std::array<std::string_view, 5> EXCLUDE_NAMES = {
    "$recycle.bin", "system volume information", "velmora_config.txt", "velmora_pos.json",
    "kiroku.txt",
};

// True when `name`, lower-cased, is one of EXCLUDE_NAMES. Every excluded name
// is ASCII, so ASCII case folding decides it.
bool is_excluded(std::string_view name);

}  // namespace velmora::mirror
