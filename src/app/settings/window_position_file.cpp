#include "app/settings/window_position_file.h"

#include "app/settings/json_member_text.h"
#include "app/settings/json_syntax.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

#include <limits>

namespace velmora::app {

namespace {

// A whole number 0 or more written without a fraction or an exponent: digits
// alone, as the program's own writer produces, or "-0", which is 0. "0.0",
// "-0.0" and "1e3" are turned away although Qt reads them as whole numbers.
// Leading zeros never get here: the syntax check has turned them away.
bool is_plain_whole_number(const QByteArray& text) {
    if (text == "-0") return true;
    if (text.isEmpty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::optional<int> coordinate(const QByteArray& json, const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) return std::nullopt;  // missing, null, true/false, text, array, object
    if (!is_plain_whole_number(top_level_number_text(json, key))) return std::nullopt;
    // Beyond qint64 Qt keeps a double and toInteger answers the fallback -1;
    // beyond int the window could not take it.
    const qint64 whole = value.toInteger(-1);
    if (whole < 0 || whole > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(whole);
}

}  // namespace

QString position_file_path(const QString& argv0) {
    // QFileInfo makes a relative path absolute against the working directory.
    const QString folder = argv0.isEmpty() ? QDir::currentPath() : QFileInfo(argv0).absolutePath();
    return QDir::toNativeSeparators(QDir(folder).filePath(QString::fromLatin1(POSITION_FILE)));
}

QByteArray format_window_position(QPoint corner) {
    return QStringLiteral("{\"x\": %1, \"y\": %2}").arg(corner.x()).arg(corner.y()).toUtf8();
}

std::optional<QPoint> parse_window_position(const QByteArray& bytes) {
    // Qt 6.4's reader lets through text that is not JSON ("1.", ".5", raw
    // control characters and unknown escapes in strings) and skips a
    // byte-order mark, so the syntax is checked strictly first; a leading
    // byte-order mark is not white space there, and such a file is not used.
    if (!is_json_text(bytes)) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<int> x = coordinate(bytes, object, QStringLiteral("x"));
    const std::optional<int> y = coordinate(bytes, object, QStringLiteral("y"));
    if (!x || !y) return std::nullopt;
    return QPoint(*x, *y);
}

std::optional<QPoint> read_window_position(const QString& file) {
    if (!QFileInfo::exists(file)) return std::nullopt;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) return std::nullopt;
    return parse_window_position(bytes);
}

void write_window_position(const QString& file, QPoint corner) {
    // Atomic like the folder-paths file; a failure anywhere is ignored.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return;
    const QByteArray bytes = format_window_position(corner);
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return;
    }
    out.commit();
}

}  // namespace velmora::app
