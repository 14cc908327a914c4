#include "app/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace velmora::app {

namespace {

// The preferred families that the system has, in order of preference; all of
// them when it has none, so that the font matcher still sees the wish.
QStringList present_families(const QStringList& preferred) {
    QStringList present;
    for (const QString& family : preferred) {
        if (QFontDatabase::hasFamily(family)) present.append(family);
    }
    return present.isEmpty() ? preferred : present;
}

QFont font_of(const QStringList& preferred, int point_size, bool bold) {
    QFont font;
    font.setFamilies(present_families(preferred));
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

}  // namespace

QFont ui_font(int point_size, bool bold) {
    return font_of({QStringLiteral("Yu Gothic UI"), QStringLiteral("Noto Sans CJK JP")}, point_size, bold);
}

QFont mono_font(int point_size) {
    QFont font = font_of({QStringLiteral("Consolas"), QStringLiteral("Noto Sans Mono CJK JP")}, point_size, false);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace velmora::app
