/*
 * Puts one run's entry at the head of the log file and turns every file failure into a diagnostic
 * line. The old log is read and split into entries, merged behind the new entry and capped, and
 * the framed text replaces the file. When the old log cannot be read or decoded, it is first kept
 * aside under another name. If even that fails, this run's entry is dropped so that the unreadable
 * file is not written over.
 */
#include "runlog/run_log.h"

#include <system_error>
#include <utility>
#include <vector>

#include "common/diagnostics.h"
#include "runlog/log_file.h"
#include "runlog/log_text.h"

namespace velmora::runlog {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view READ_FAILED = "過去ログの読み込みに失敗しました: ";
constexpr std::string_view WRITE_FAILED = "ログの書き込みに失敗しました: ";

// u8string gives UTF-8 on every platform, so the path joins the UTF-8 messages byte for byte; the
// native string would be UTF-16 on Windows.
std::string path_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void print_line(std::string_view prefix, std::string_view reason) {
    std::string line(prefix);
    line += reason;
    print_diagnostic_line(line);
}

// Reports an old log that cannot be read. A file is kept aside under a new
// name so that the new log, written in its place, loses none of its
// entries. False when it could not be kept aside: it must not be written
// over then.
bool report_unreadable_log(const fs::path& log_file, std::string_view timestamp, const std::string& reason) {
    // The error_code overload turns a failed status query into false rather than an exception.
    // Then, as for a folder at that path, nothing is kept aside and the write goes ahead.
    std::error_code error;
    if (!fs::is_regular_file(log_file, error)) {
        print_line(READ_FAILED, reason);
        return true;
    }
    try {
        const fs::path kept = keep_log_aside(log_file, timestamp);
        print_line(READ_FAILED, reason + " (読み込めなかったログは " + path_text(kept) + " として残しました)");
        return true;
    } catch (const std::system_error& failure) {
        print_line(READ_FAILED, reason);
        print_line(WRITE_FAILED, "読み込めなかったログを別名で残せませんでした: " + failure.code().message());
        return false;
    }
}

}  // namespace

void write_log(const std::string& src, const std::string& tgt, const mirror::Stats& stats,
               const mirror::SkippedFiles& skipped_files) {
    write_log_at(LOG_FILE, local_timestamp_now(), src, tgt, stats, skipped_files);
}

void write_log_at(const fs::path& log_path, const std::string& timestamp, const std::string& src,
                  const std::string& tgt, const mirror::Stats& stats, const mirror::SkippedFiles& skipped_files) {
    // Every later step uses this resolved path, so reading, keeping aside and replacing all act on
    // the same file.
    const fs::path log_file = followed_link(log_path);
    std::vector<std::string> old_entries;
    if (passes_existence_test(log_file)) {
        try {
            old_entries = read_old_entries(read_whole_file(log_file));
        } catch (const std::system_error& failure) {
            // Returning here leaves the unreadable log as it was. After a successful keep-aside,
            // old_entries stays empty and the new log holds only this run's entry.
            if (!report_unreadable_log(log_file, timestamp, failure.code().message())) return;
        } catch (const LogDecodeError& failure) {
            if (!report_unreadable_log(log_file, timestamp, failure.what())) return;
        }
    }
    // The new entry goes first. With 30 old entries, the oldest one is dropped so that 30 remain.
    const std::vector<std::string> entries =
        merge_entries(build_entry(timestamp, src, tgt, stats, skipped_files), std::move(old_entries));
    try {
        replace_file_atomically(log_file, frame_entries(entries));
    } catch (const std::system_error& failure) {
        print_line(WRITE_FAILED, failure.code().message());
    }
}

}  // namespace velmora::runlog
