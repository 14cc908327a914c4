/*
 * Turns run records, deletion notices and withholdings into the Japanese lines a run writes. Each
 * label and engine reason comes from a switch over its enum. Paths and system messages are spliced
 * in unchanged. skip_record_text and deletion_notice_text share one label-path-reason shape, while
 * withheld_reason_text and reason_text build the reason strings that those lines carry.
 */
#include "mirror/run_words.h"

namespace velmora::mirror {

namespace {

// Builds label + path + " (" + reason + ")", so label "X: ", path "a/b" and reason "r" give "X:
// a/b (r)". An empty reason still leaves " ()".
std::string with_reason(std::string_view label, const std::string& path, const std::string& reason) {
    return std::string(label).append(path).append(" (").append(reason).append(")");
}

std::string_view record_label(SkipRecord::Kind kind) {
    switch (kind) {
    case SkipRecord::folder_not_created: return "[フォルダ作成失敗] ";
    case SkipRecord::access_denied: return "[アクセス拒否] ";
    // file_failed has no label, though skip_record_text never asks for it.
    case SkipRecord::file_failed: return "";
    case SkipRecord::other_error: return "[その他エラー] ";
    }
    // Reached only for a value outside the enumerators, and it yields no label; notice_label below
    // does the same.
    return "";
}

std::string_view notice_label(DeletionNotice::Kind kind) {
    switch (kind) {
    case DeletionNotice::removal_failed: return "削除失敗: ";
    case DeletionNotice::withheld: return "削除見送り: ";
    }
    return "";
}

}  // namespace

std::string skip_record_text(const SkipRecord& record) {
    // file_failed records carry no reason, so the line is the bare path with no parentheses.
    if (record.kind == SkipRecord::file_failed) return record.path;
    return with_reason(record_label(record.kind), record.path, record.reason);
}

std::string deletion_notice_text(const DeletionNotice& notice) {
    return with_reason(notice_label(notice.kind), notice.path, notice.reason);
}

std::string withheld_reason_text(const WithheldReason& reason) {
    const std::string& folder = reason.folder;
    // Worded once up front: every case below ends with it, and refused uses it alone.
    const std::string cause = reason.error.message();
    switch (reason.why) {
    case Withholding::refused: return cause;
    case Withholding::target_root_unconfirmed: return "コピー先 " + folder + " を確認できないため、何も削除しません: " + cause;
    case Withholding::source_root_unconfirmed: return "コピー元 " + folder + " を確認できないため、何も削除しません: " + cause;
    case Withholding::source_not_listed:
        return "コピー元 " + folder + " の一覧を取得できないため、この中は何も削除しません: " + cause;
    // source_unknown names no folder, so `folder` is not used here.
    case Withholding::source_unknown: return "コピー元を確認できません: " + cause;
    case Withholding::source_root_lost:
        return "コピー元 " + folder + " を確認できなくなったため、以降は何も削除しません: " + cause;
    }
    // Fallback for a Withholding value the switch does not name: only the system's wording.
    return cause;
}

std::string_view reason_text(mirror_errc code) {
    switch (code) {
    case mirror_errc::link_to_folder: return "フォルダへのリンクです。リンク先を丸ごと削除することはしません";
    case mirror_errc::folder_loop: return "リンクが自身の上位フォルダを指しているため、たどりません";
    case mirror_errc::target_inside_source: return "コピー先フォルダ自身のため、たどりません";
    case mirror_errc::not_a_regular_file: return "通常のファイルではありません";
    case mirror_errc::inside_source_tree: return "コピー元フォルダの中を指しています";
    case mirror_errc::holds_source_tree: return "コピー元フォルダを含んでいます";
    case mirror_errc::changed_during_copy: return "コピー中に変更されたため、コピーを取り消しました";
    case mirror_errc::folder_in_the_way: return "コピー先の同じ名前がフォルダのため、コピーしません";
    case mirror_errc::folder_replaced: return "途中のフォルダが確認後に入れ替えられたため、削除しません";
    case mirror_errc::entry_replaced: return "フォルダとして一覧にあった項目が別のものに入れ替えられたため、たどりません";
    case mirror_errc::unjoinable_name: return "名前に区切り文字を含むか . または .. のため、扱いません";
    case mirror_errc::folder_not_open: return "フォルダを開いていないため、変更しません";
    case mirror_errc::temp_file_left: return "コピー途中の一時ファイルを削除できませんでした";
    case mirror_errc::same_folder: return "コピー元とコピー先が同じフォルダです";
    case mirror_errc::same_target_entry: return "コピー先で別の名前と同じ項目になるため、コピーしません";
    case mirror_errc::root_changed: return "コピーの時に確かめたフォルダと同じであることを確かめられません";
    case mirror_errc::not_respelled: return "コピー元の名前の書き方に合わせられませんでした";
    case mirror_errc::unplaced: return "コピー元のフォルダとの位置関係を確かめられないため、扱いません";
    case mirror_errc::not_in_place: return "開いた項目がフォルダの中のその名前のものではないため、変更しません";
    case mirror_errc::name_not_held: return "コピー先のボリュームではこの名前を使えないため、コピーしません";
    case mirror_errc::too_large_for_volume: return "コピー先のボリュームが保存できるファイルの大きさを超えるため、コピーしません";
    case mirror_errc::no_room: return "コピー先のボリュームの空き容量が足りないため、コピーしません";
    case mirror_errc::would_decrypt: return "暗号化されたファイルのため、暗号化を保てないコピー先には書き込みません";
    case mirror_errc::left_target: return "フォルダがコピー先の外へ移されたため、この中では何も変更しません";
    }
    // Returned for any code without a case above.
    return "不明なエラー";
}

std::string reason_text(mirror_errc code, const std::error_code& cause) {
    // Joins the engine's sentence and the system's message with ": ", giving "<reason>:
    // <message>".
    return std::string(reason_text(code)).append(": ").append(cause.message());
}

std::string nesting_too_deep_text(const std::string& folder) {
    // MAX_NESTING is written in decimal inside the parentheses, with the offending folder path
    // last.
    return "フォルダの階層が深すぎます (" + std::to_string(MAX_NESTING) + " 階層まで): " + folder;
}

}  // namespace velmora::mirror
