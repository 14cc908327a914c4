// The shared file helpers for Qt's paths: a QString, relative to the working
// directory or not, '/' between names on every system; the bytes as a
// QByteArray. Trees are described as build_tree() takes them.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <map>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::test {

inline std::string absolute(const QString& path) { return QFileInfo(path).absoluteFilePath().toStdString(); }
inline void write_file(const QString& path, const QByteArray& content) {
    write_file(absolute(path), content.toStdString());
}
inline QByteArray read_file(const QString& path) { return QByteArray::fromStdString(read_file(absolute(path))); }
inline void build_tree(const QString& root, const std::vector<std::string>& entries) {
    build_tree(absolute(root), entries);
}
inline std::map<std::string, std::string> snapshot(const QString& root, const std::vector<std::string>& left_out = {}) {
    return snapshot(absolute(root), left_out);
}

// A TempFolder with its path in Qt's form. As TempFolder, it throws where
// the folder cannot be made, so that a test fails at once rather than
// working in a folder that is not there.
class QtTempFolder {
public:
    QString path() const { return path_; }
    // The path of `relative` inside the folder.
    QString file(const QString& relative) const { return QDir(path_).filePath(relative); }

private:
    TempFolder folder_;
    QString path_ = QDir::fromNativeSeparators(QString::fromStdString(folder_.path()));
};

}  // namespace velmora::test
