// Every sentence a run writes, keyed by what it says: the records the copy
// pass leaves for the run log, the notices the deletion pass prints on
// standard output, and the engine's own reasons inside both. A failure of
// the system is worded by the system (error_code::message()) and inserted
// as it comes; everything Japanese that a run adds to it is here.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "mirror/mirror_errors.h"
#include "mirror/run_records.h"

namespace velmora::mirror {

// --- Records: one line each in the run log's list ---

// "[フォルダ作成失敗] {path} ({reason})", "[アクセス拒否] {path} ({reason})",
// "{path}" alone for file_failed, "[その他エラー] {path} ({reason})".
std::string skip_record_text(const SkipRecord& record);

// --- Notices: the deletion pass's lines on standard output ---

// "削除失敗: {path} ({reason})" or "削除見送り: {path} ({reason})", without
// the line break.
std::string deletion_notice_text(const DeletionNotice& notice);

// The reason a withheld notice gives.
std::string withheld_reason_text(const WithheldReason& reason);

// --- Reasons: the engine's own, as mirror_errc's message() gives them ---

std::string_view reason_text(mirror_errc code);
// The engine's reason followed by the system's wording of what caused it.
std::string reason_text(mirror_errc code, const std::error_code& cause);
// The message of NestingTooDeep, which ends a run.
std::string nesting_too_deep_text(const std::string& folder);

}  // namespace velmora::mirror
