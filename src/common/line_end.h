// The platform's line end for the text files the program writes (the run
// log and the folder-paths file). Reading accepts LF, CR LF and CR alike.
#pragma once

#include <string_view>

namespace velmora {

#ifdef _WIN32
inline constexpr std::string_view LINE_END = "\r\n";
#else
inline constexpr std::string_view LINE_END = "\n";
#endif

}  // namespace velmora
