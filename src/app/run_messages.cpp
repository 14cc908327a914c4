/*
 * Builds each status-line state and each text a run shows, every one as a fresh value from a fixed
 * template. Counts and reasons go into the templates' %1 and %2 places through QString::arg. The
 * functions keep no state of their own.
 */
#include "app/run_messages.h"

namespace velmora::app {

namespace {

// X11 colour names, as the status line uses them.
const QColor GRAY(0xBE, 0xBE, 0xBE);
const QColor BLUE(0x2b, 0x6c, 0xb0);
const QColor GREEN(0x00, 0xFF, 0x00);
const QColor ORANGE(0xFF, 0xA5, 0x00);
const QColor RED(0xFF, 0x00, 0x00);

}  // namespace

// Idle shows in gray, the two passes in blue, a clean finish in green, a finish with skips in
// orange and a failure in red.
StatusState status_idle() { return {QStringLiteral("ステータス: 待機中"), GRAY}; }
StatusState status_copying() { return {QStringLiteral("ステータス: 差分を確認中..."), BLUE}; }
StatusState status_deleting() { return {QStringLiteral("ステータス: 不要ファイル削除中..."), BLUE}; }
StatusState status_finished() { return {QStringLiteral("ステータス: バックアップ完了"), GREEN}; }
StatusState status_finished_with_skips() { return {QStringLiteral("ステータス: スキップありで完了"), ORANGE}; }
StatusState status_failed() { return {QStringLiteral("ステータス: エラー発生"), RED}; }

QString run_started_line() { return QStringLiteral("バックアップを開始します..."); }

QString finished_line(std::uint64_t copied_files, std::uint64_t deleted_files) {
    // The first arg fills %1 with the copied count and the second fills %2 with the deleted count,
    // so 12 and 3 put 12 in the first place and 3 in the second.
    return QStringLiteral("\u2728 完了: コピー %1 件 / 削除 %2 件").arg(copied_files).arg(deleted_files);
}

QString finished_with_skips_line(std::size_t skip_count) {
    return QStringLiteral("\u26A0\uFE0F 完了（一部スキップ %1 件）").arg(skip_count);
}

// The same reason goes into the log line here and, through failure_box_text, into the error box.
QString failure_line(const QString& reason) {
    return QStringLiteral("\u26A0\uFE0F エラーが発生しました: %1").arg(reason);
}

QString failure_box_text(const QString& reason) {
    return QStringLiteral("予期せぬエラーが発生しました:\n%1").arg(reason);
}

QString unknown_failure_reason() { return QStringLiteral("原因不明のエラー"); }

// Only path_missing names no path; the two target cases insert the target and the other three
// insert the source.
QString refusal_text(StartRefusal refusal, const QString& source, const QString& target) {
    switch (refusal) {
    case StartRefusal::path_missing:
        return QStringLiteral("コピー元とコピー先を正しく指定してください。");
    case StartRefusal::source_missing:
        return QStringLiteral("コピー元が存在しません:\n%1").arg(source);
    case StartRefusal::target_missing:
        return QStringLiteral("コピー先が存在しません:\n%1").arg(target);
    case StartRefusal::source_not_folder:
        return QStringLiteral("コピー元がフォルダではありません:\n%1").arg(source);
    case StartRefusal::target_inside_source:
        return QStringLiteral("コピー先がコピー元の中にあります:\n%1").arg(target);
    case StartRefusal::source_inside_target:
        return QStringLiteral("コピー元がコピー先の中にあります:\n%1").arg(source);
    }
    // Reached only when `refusal` holds a value outside the enumerators, which gives an empty
    // text.
    return {};
}

QString worker_not_started_text() {
    return QStringLiteral("バックアップを開始できませんでした:\n作業スレッドを起動できません。");
}

}  // namespace velmora::app
