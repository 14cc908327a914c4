// The window-position reader: any bytes give a corner of two whole numbers 0
// or more, or nothing; a corner it accepts survives a save and a read.
#include <cstdlib>

#include "app/settings/window_position_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::app;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QPoint> corner = parse_window_position(bytes);
    if (!corner) return 0;
    if (corner->x() < 0 || corner->y() < 0) std::abort();
    if (parse_window_position(format_window_position(*corner)) != corner) std::abort();
    return 0;
}
