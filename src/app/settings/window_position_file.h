// The window-position file: the top-left corner of the window's frame, kept
// from one start of the program to the next.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <optional>

namespace velmora::app {

inline constexpr char POSITION_FILE[] = "velmora_pos.json";

// Deepest nesting of objects and arrays that a position file may hold; the
// outermost object is level 1. The program writes one level; deeper text is
// turned away as no position file of ours.
inline constexpr int MAX_JSON_DEPTH = 64;

// The position file's full path: `argv0` made absolute against the working
// directory, its folder, joined with "velmora_pos.json".
QString position_file_path(const QString& argv0);

// The saved corner, or nothing when the file is missing, unreadable or does
// not hold an object with "x" and "y" both whole numbers 0 or more.
std::optional<QPoint> read_window_position(const QString& file);

// Replaces `file` atomically with {"x": x, "y": y}. Every failure is silent.
void write_window_position(const QString& file, QPoint corner);

// The file's bytes for `corner`: {"x": 312, "y": 148}, no line end.
QByteArray format_window_position(QPoint corner);

// The corner held by `bytes`, by the same rules as read_window_position.
std::optional<QPoint> parse_window_position(const QByteArray& bytes);

}  // namespace velmora::app
