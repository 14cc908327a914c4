// The folder-paths file: the source and target paths, one per line, kept
// from one start of the program to the next.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora::app {

// A relative name, so the file lives in the working directory.
inline constexpr char CONFIG_FILE[] = "velmora_config.txt";

inline constexpr char DEFAULT_SOURCE_PATH[] = "D:\\";
inline constexpr char DEFAULT_TARGET_PATH[] = "E:\\";

struct FolderPaths {
    QString source;
    QString target;
};

// The two paths saved in `file`, or the defaults "D:\" and "E:\" when the file
// is missing, unreadable, not UTF-8 or shorter than two lines. Never fails.
FolderPaths read_folder_paths(const QString& file);

// Replaces `file` atomically with the two paths. A path holding a line break
// cannot be kept in the file's format: the file is then left as it was. On
// failure prints
// "設定の保存に失敗しました: {reason}" on standard output; never throws.
void write_folder_paths(const QString& file, const QString& source, const QString& target);

// The file's bytes for the two paths: line 1, the platform's line end, line 2.
QByteArray format_folder_paths(const QString& source, const QString& target);

// The first two lines of `bytes` as they stand, or nothing when the bytes are
// not valid UTF-8 or hold fewer than two lines.
std::optional<FolderPaths> parse_folder_paths(const QByteArray& bytes);

}  // namespace velmora::app
