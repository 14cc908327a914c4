#include "app/settings/folder_paths_file.h"

#include "common/diagnostics.h"
#include "common/line_end.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

namespace velmora::app {

namespace {

FolderPaths default_folder_paths() {
    return {QString::fromLatin1(DEFAULT_SOURCE_PATH), QString::fromLatin1(DEFAULT_TARGET_PATH)};
}

// Strict UTF-8: any invalid byte sequence makes the whole text unusable. A
// byte-order mark is kept as U+FEFF rather than skipped.
std::optional<QString> decode_utf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless |
                               QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Splits at LF, CR LF and CR, and at nothing else. A line break ends the line
// before it; text after the last line break makes one more line.
QStringList split_lines(const QString& text) {
    QStringList lines;
    qsizetype line_begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r') continue;
        lines.append(text.mid(line_begin, i - line_begin));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        line_begin = i + 1;
    }
    if (line_begin < text.size()) lines.append(text.mid(line_begin));
    return lines;
}

void report_save_failure(const QString& reason) {
    const QByteArray line = (QStringLiteral("設定の保存に失敗しました: ") + reason).toUtf8();
    print_diagnostic_line(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
}

}  // namespace

QByteArray format_folder_paths(const QString& source, const QString& target) {
    QByteArray bytes = source.toUtf8();
    bytes.append(LINE_END.data(), static_cast<qsizetype>(LINE_END.size()));
    bytes.append(target.toUtf8());
    return bytes;
}

std::optional<FolderPaths> parse_folder_paths(const QByteArray& bytes) {
    const std::optional<QString> text = decode_utf8(bytes);
    if (!text) return std::nullopt;
    const QStringList lines = split_lines(*text);
    if (lines.size() < 2) return std::nullopt;
    return FolderPaths{lines[0], lines[1]};
}

FolderPaths read_folder_paths(const QString& file) {
    if (!QFileInfo::exists(file)) return default_folder_paths();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return default_folder_paths();
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) return default_folder_paths();
    return parse_folder_paths(bytes).value_or(default_folder_paths());
}

void write_folder_paths(const QString& file, const QString& source, const QString& target) {
    // The file holds one path a line; a path with a line break in it would
    // read back as other paths, so the saved pair is left as it was.
    for (const QString& path : {source, target}) {
        if (path.contains(u'\n') || path.contains(u'\r')) {
            report_save_failure(QStringLiteral("パスに改行が含まれているため保存できません"));
            return;
        }
    }
    // QSaveFile writes a temporary file and renames it over the old one, so a
    // crash or a full disk leaves the previous file whole.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        report_save_failure(out.errorString());
        return;
    }
    const QByteArray bytes = format_folder_paths(source, target);
    if (out.write(bytes) != bytes.size()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        report_save_failure(reason);
        return;
    }
    if (!out.commit()) report_save_failure(out.errorString());
}

}  // namespace velmora::app
