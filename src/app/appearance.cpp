/*
 * Picks light or dark from the system and paints the whole application in a blue theme to match.
 * system_colour_scheme asks Qt's style hints first (Qt 6.5 and later), then Windows' registry app
 * mode, and last the lightness of the platform palette's window colour. apply_appearance turns the
 * scheme into one Theme and builds both the palette and the style sheet from it, so widgets
 * coloured either way match.
 */
#include "app/appearance.h"

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>
#include <QStyleFactory>
#include <QVariant>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QStyleHints>
#endif

#include <optional>

namespace velmora::app {

namespace {

// The theme's colours for one scheme; the blues are shared by both.
struct Theme {
    QColor window;
    QColor panel;
    // Fills line edits and the log view, as the palette's Base and the style sheet's background.
    QColor field;
    // Used only by the style sheet, for the edit borders.
    QColor border;
    QColor text;
    // Also greys out disabled text in the palette.
    QColor placeholder;
};

// Highlight, link and focus-border colour; the hover shade below also serves for a pressed browse
// button.
const QColor THEME_BLUE(0x2b, 0x6c, 0xb0);
const QColor THEME_BLUE_HOVER(0x2c, 0x52, 0x82);

Theme theme_for(ColourScheme scheme) {
    if (scheme == ColourScheme::dark)
        return {QColor(0x1e, 0x22, 0x29), QColor(0x2a, 0x30, 0x3a), QColor(0x16, 0x1a, 0x20),
                QColor(0x4a, 0x55, 0x68), QColor(0xe2, 0xe8, 0xf0), QColor(0x8a, 0x96, 0xa8)};
    // Any scheme other than dark gets the light colours.
    return {QColor(0xf2, 0xf5, 0xf9), QColor(0xdf, 0xe7, 0xf1), QColor(0xff, 0xff, 0xff),
            QColor(0xa3, 0xb3, 0xc7), QColor(0x1a, 0x20, 0x2c), QColor(0x71, 0x80, 0x96)};
}

QPalette palette_for(const Theme& theme) {
    QPalette palette;
    palette.setColor(QPalette::Window, theme.window);
    palette.setColor(QPalette::WindowText, theme.text);
    palette.setColor(QPalette::Base, theme.field);
    palette.setColor(QPalette::AlternateBase, theme.panel);
    palette.setColor(QPalette::Text, theme.text);
    palette.setColor(QPalette::PlaceholderText, theme.placeholder);
    palette.setColor(QPalette::Button, theme.panel);
    palette.setColor(QPalette::ButtonText, theme.text);
    palette.setColor(QPalette::ToolTipBase, theme.panel);
    palette.setColor(QPalette::ToolTipText, theme.text);
    palette.setColor(QPalette::Highlight, THEME_BLUE);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, THEME_BLUE);
    // Disabled text in these three roles takes the placeholder colour, so greyed labels and
    // buttons look like hint text.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, theme.placeholder);
    return palette;
}

// Panels, fields, browse buttons and the log view. The start and close
// buttons carry their own colours (see the layout).
QString style_sheet_for(const Theme& theme) {
    // The placeholders follow the arg order: %1 panel, %2 field, %3 text, %4 border, %5 blue
    // (focus border and browse button), %6 hover blue (hover and pressed).
    return QStringLiteral(
               "QFrame#panel { background-color: %1; border-radius: 8px; }"
               "QLineEdit, QPlainTextEdit { background-color: %2; color: %3; border: 1px solid %4;"
               " border-radius: 5px; }"
               "QLineEdit { padding: 0px 6px; }"
               "QLineEdit:focus, QPlainTextEdit:focus { border-color: %5; }"
               "QPushButton#browse { background-color: %5; color: white; border: none; border-radius: 6px; }"
               "QPushButton#browse:hover { background-color: %6; }"
               "QPushButton#browse:pressed { background-color: %6; }")
        .arg(theme.panel.name(), theme.field.name(), theme.text.name(), theme.border.name(), THEME_BLUE.name(),
             THEME_BLUE_HOVER.name());
}

// Lightness runs from 0 to 255, so anything below the midpoint counts as dark: a window colour of
// lightness 30 gives dark.
bool is_dark(const QColor& window) { return window.lightness() < 128; }

#ifdef Q_OS_WIN
// Qt before 6.5 does not report Windows' app mode; Windows keeps it in the
// registry (0 means dark).
std::optional<ColourScheme> windows_app_mode() {
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant apps_use_light_theme = personalize.value(QStringLiteral("AppsUseLightTheme"));
    // A missing value yields nothing, so the caller falls back to the palette check.
    if (!apps_use_light_theme.isValid()) return std::nullopt;
    return apps_use_light_theme.toInt() == 0 ? ColourScheme::dark : ColourScheme::light;
}
#endif

}  // namespace

ColourScheme system_colour_scheme() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return ColourScheme::dark;
    case Qt::ColorScheme::Light:
        return ColourScheme::light;
    // An unknown scheme falls through to the checks below.
    default:
        break;
    }
#endif
#ifdef Q_OS_WIN
    if (const std::optional<ColourScheme> mode = windows_app_mode()) return *mode;
#endif
    // Without a reported scheme, the platform's own palette tells: a dark
    // window colour means a dark setting.
    return is_dark(QGuiApplication::palette().color(QPalette::Window)) ? ColourScheme::dark : ColourScheme::light;
}

void apply_appearance(QApplication& app, ColourScheme scheme) {
    // Fusion draws the same on every platform and honours the palette fully.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // A single Theme value feeds both the palette and the sheet, keeping their colours in step.
    const Theme theme = theme_for(scheme);
    app.setPalette(palette_for(theme));
    app.setStyleSheet(style_sheet_for(theme));
}

}  // namespace velmora::app
