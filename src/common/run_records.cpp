/*
 * Turns the run's skip records and deletion notices into the lines that the run log and standard
 * output show: each kind gets its own label before the path, and with_reason appends the reason in
 * parentheses, so label "削除失敗: ", path "a/b" and reason "busy" give "削除失敗: a/b (busy)".
 */
#include "common/run_records.h"

#include <string_view>

namespace velmora::mirror {

namespace {
std::string with_reason(std::string_view label, const std::string& path, const std::string& reason) {
    return std::string(label).append(path).append(" (").append(reason).append(")");
}
}  // namespace

std::string skip_record_text(const SkipRecord& record) {
    switch (record.kind) {
    case SkipRecord::folder_not_created: return with_reason("[フォルダ作成失敗] ", record.path, record.reason);
    case SkipRecord::access_denied: return with_reason("[アクセス拒否] ", record.path, record.reason);
    // file_failed carries no reason, so only the path is written.
    case SkipRecord::file_failed: return record.path;
    case SkipRecord::other_error: return with_reason("[その他エラー] ", record.path, record.reason);
    }
    return record.path;
}

std::string deletion_notice_text(const DeletionNotice& notice) {
    switch (notice.kind) {
    case DeletionNotice::removal_failed: return with_reason("削除失敗: ", notice.path, notice.reason);
    case DeletionNotice::withheld: return with_reason("削除見送り: ", notice.path, notice.reason);
    }
    return notice.path;
}

}  // namespace velmora::mirror
