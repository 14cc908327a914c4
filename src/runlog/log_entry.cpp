#include "runlog/log_entry.h"

#include <cstdint>
#include <iterator>

#include <utf8.h>

namespace velmora::runlog {

namespace {

std::string count_line(std::string_view label, std::uint64_t count) {
    std::string line(label);
    line += std::to_string(count);
    line += " 件";
    return line;
}

// Linux lets a name hold any bytes; the log must stay UTF-8 so that the next
// run can read it back, so a byte sequence that is not UTF-8 shows as U+FFFD.
std::string readable(const std::string& text) {
    if (utf8::is_valid(text.begin(), text.end())) return text;
    std::string replaced;
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(replaced));
    return replaced;
}

}  // namespace

std::string build_entry(const std::string& timestamp, const std::string& src, const std::string& tgt,
                        const mirror::Stats& stats, const mirror::SkippedFiles& skipped_files) {
    std::string entry;
    entry += "バックアップ日時: " + timestamp + "\n";
    entry += "コピー元: " + readable(src) + "\n";
    entry += "コピー先: " + readable(tgt) + "\n";
    entry += "----------------------------------------\n";
    entry += count_line("・コピーしたファイル数 : ", stats.copied_files) + "\n";
    entry += count_line("・コピーしたフォルダ数 : ", stats.copied_dirs) + "\n";
    entry += count_line("・削除したファイル数   : ", stats.deleted_files) + "\n";
    entry += count_line("・削除したフォルダ数   : ", stats.deleted_dirs) + "\n";
    entry += count_line("・スキップしたファイル数: ", skipped_files.size());
    if (!skipped_files.empty()) {
        entry += "\n【スキップされたファイル一覧】";
        for (const mirror::SkipRecord& record : skipped_files) {
            entry += "\n  - " + readable(mirror::skip_record_text(record));
        }
    }
    return entry;
}

}  // namespace velmora::runlog
