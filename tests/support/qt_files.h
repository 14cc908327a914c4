// The shared file helpers for Qt's paths: a QString, relative to the working
// directory or not, '/' between names on every system; the bytes as a
// QByteArray.
#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <string>

#include "support/tree_files.h"

namespace velmora::test {

inline std::string absolute(const QString& path) { return QFileInfo(path).absoluteFilePath().toStdString(); }
inline void write_file(const QString& path, const QByteArray& content) {
    write_file(absolute(path), content.toStdString());
}
inline QByteArray read_file(const QString& path) { return QByteArray::fromStdString(read_file(absolute(path))); }

}  // namespace velmora::test
