// The window's two font families: "Yu Gothic UI" for text and "Consolas"
// for paths and the log, each with a stand-in that has Japanese glyphs where
// the Windows font is missing; and the pictographs at the head of some texts.
#pragma once

#include <QFont>
#include <QString>

namespace velmora::app {

QFont ui_font(int point_size, bool bold = false);
QFont mono_font(int point_size);

// Whether the texts show their pictographs. On Windows they come from the
// system's emoji font, "Segoe UI Emoji", at the text's size. Where that font
// is missing (under Wine), another emoji font would be drawn at its bitmap
// size, far larger than the text and over its neighbours: the texts go
// without their pictographs there.
bool pictographs_shown();

// "{pictograph} {text}", or the text alone where pictographs are not shown.
QString with_pictograph(const QString& pictograph, const QString& text);

}  // namespace velmora::app
