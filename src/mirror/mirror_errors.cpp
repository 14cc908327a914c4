#include "mirror/mirror_errors.h"

namespace velmora::mirror {

namespace {
class MirrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "velmora-mirror"; }
    std::string message(int code) const override {
        switch (static_cast<mirror_errc>(code)) {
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
        }
        return "不明なエラー";
    }
};
}  // namespace

const std::error_category& mirror_category() {
    static const MirrorCategory category;
    return category;
}

std::error_code make_error_code(mirror_errc e) { return {static_cast<int>(e), mirror_category()}; }

NestingTooDeep::NestingTooDeep(const std::string& folder)
    : std::runtime_error("フォルダの階層が深すぎます (" + std::to_string(MAX_NESTING) + " 階層まで): " + folder) {}

}  // namespace velmora::mirror
