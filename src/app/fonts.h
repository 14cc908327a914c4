// The window's two font families: "Yu Gothic UI" for text and "Consolas"
// for paths and the log, each with a stand-in that has Japanese glyphs where
// the Windows font is missing.
#pragma once

#include <QFont>

namespace velmora::app {

QFont ui_font(int point_size, bool bold = false);
QFont mono_font(int point_size);

}  // namespace velmora::app
