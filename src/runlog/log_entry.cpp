#include "runlog/log_entry.h"

#include <cstdint>

namespace velmora::runlog {

namespace {

std::string count_line(std::string_view label, std::uint64_t count) {
    std::string line(label);
    line += std::to_string(count);
    line += " 件";
    return line;
}

}  // namespace

std::string build_entry(const std::string& timestamp, const std::string& src, const std::string& tgt,
                        const mirror::Stats& stats, const mirror::SkippedFiles& skipped_files) {
    std::string entry;
    entry += "バックアップ日時: " + timestamp + "\n";
    entry += "コピー元: " + src + "\n";
    entry += "コピー先: " + tgt + "\n";
    entry += "----------------------------------------\n";
    entry += count_line("・コピーしたファイル数 : ", stats.copied_files) + "\n";
    entry += count_line("・コピーしたフォルダ数 : ", stats.copied_dirs) + "\n";
    entry += count_line("・削除したファイル数   : ", stats.deleted_files) + "\n";
    entry += count_line("・削除したフォルダ数   : ", stats.deleted_dirs) + "\n";
    entry += count_line("・スキップしたファイル数: ", skipped_files.size());
    if (!skipped_files.empty()) {
        entry += "\n【スキップされたファイル一覧】";
        for (const std::string& record : skipped_files) {
            entry += "\n  - " + record;
        }
    }
    return entry;
}

}  // namespace velmora::runlog
