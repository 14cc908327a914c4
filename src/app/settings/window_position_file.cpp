#include "app/settings/window_position_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace velmora::app {

namespace {

using Json = nlohmann::json;

// A whole number 0 or more written without a fraction or an exponent, as the
// program's own writer produces: the reader keeps such numbers as integers
// and everything else ("312.0", "3e2", numbers beyond 64 bits) as a floating
// value. Of the negative integers only "-0" is 0.
std::optional<int> coordinate(const Json& object, const char* key) {
    const auto member = object.find(key);
    if (member == object.end()) return std::nullopt;
    if (member->is_number_unsigned()) {
        const std::uint64_t whole = member->get<std::uint64_t>();
        // Beyond int the window could not take it.
        if (whole > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(whole);
    }
    if (member->is_number_integer() && member->get<std::int64_t>() == 0) return 0;
    return std::nullopt;  // null, true/false, negative, fraction, exponent, text, array, object
}

// The document `bytes` holds, or nothing when they are not one JSON value
// (RFC 8259) nested at most MAX_JSON_DEPTH levels deep. A byte-order mark is
// not white space: the library would skip one, so it is turned away here.
std::optional<Json> parse_json(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return std::nullopt;
    bool too_deep = false;
    // `depth` counts the levels around the object or array that opens: 0 for
    // the outermost, which is level 1.
    const Json::parser_callback_t limit_depth = [&too_deep](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= MAX_JSON_DEPTH) too_deep = true;
        return true;
    };
    Json document = Json::parse(bytes.begin(), bytes.end(), limit_depth, /*allow_exceptions=*/false);
    if (document.is_discarded() || too_deep) return std::nullopt;
    return document;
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
    const std::optional<Json> document = parse_json(bytes);
    if (!document || !document->is_object()) return std::nullopt;
    // Of duplicate members the last counts.
    const std::optional<int> x = coordinate(*document, "x");
    const std::optional<int> y = coordinate(*document, "y");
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
