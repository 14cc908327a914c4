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

#ifdef Q_OS_WIN
const QString WINDOWS_EMOJI_FAMILY = QStringLiteral("Segoe UI Emoji");
#endif

// On Windows the pictographs come from the system's emoji font rather than
// from whatever font the font matcher's fallback finds first; elsewhere the
// fallback's choice serves.
void add_pictograph_family(QFont& font) {
#ifdef Q_OS_WIN
    if (pictographs_shown()) font.setFamilies(font.families() << WINDOWS_EMOJI_FAMILY);
#else
    Q_UNUSED(font);
#endif
}

}  // namespace

QFont ui_font(int point_size, bool bold) {
    QFont font = font_of({QStringLiteral("Yu Gothic UI"), QStringLiteral("Noto Sans CJK JP")}, point_size, bold);
    add_pictograph_family(font);
    return font;
}

bool pictographs_shown() {
#ifdef Q_OS_WIN
    return QFontDatabase::hasFamily(WINDOWS_EMOJI_FAMILY);
#else
    return true;
#endif
}

QString with_pictograph(const QString& pictograph, const QString& text) {
    return pictographs_shown() ? pictograph + QLatin1Char(' ') + text : text;
}

QFont mono_font(int point_size) {
    QFont font = font_of({QStringLiteral("Consolas"), QStringLiteral("Noto Sans Mono CJK JP")}, point_size, false);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace velmora::app
