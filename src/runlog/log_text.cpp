/*
 * Gathers the run log's text handling: local timestamps, one run's entry, line-break conversion,
 * framing for writing, and reading an old log back to merge with the new entry. Writing runs
 * build_entry, merge_entries and frame_entries. Reading runs read_old_entries, whose output feeds
 * merge_entries. Framing and splitting share SEPARATOR, so an entry written here reads back as one
 * piece.
 */
#include "runlog/log_text.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <utility>

#include <utf8.h>

#include "common/line_end.h"
#include "mirror/run_words.h"
#include "runlog/run_log.h"
#include "runlog/system_calls.h"

namespace velmora::runlog {

// --- The local clock ---

std::string local_timestamp(std::time_t when) {
    const std::tm local = to_local_time(when);
    std::array<char, 32> text{};
    // strftime returns 0 when the text does not fit, which gives an empty string. The 19
    // characters of this format fit in 32 for four-digit years.
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text.data(), length);
}

std::string local_timestamp_now() {
    return local_timestamp(std::time(nullptr));
}

// --- One run's entry ---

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
    // Valid text is returned as it is; otherwise each invalid sequence becomes U+FFFD. The paths
    // and skip records in the entry are therefore always UTF-8.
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
    // The skip count line has no line break after it. The list, when present, begins each of its
    // lines with a break, so the entry never ends in one.
    entry += count_line("・スキップしたファイル数: ", skipped_files.size());
    if (!skipped_files.empty()) {
        entry += "\n【スキップされたファイル一覧】";
        // The one place where a skip record becomes the text of its line.
        for (const auto& record : skipped_files) entry += "\n  - " + readable(mirror::skip_record_text(record));
    }
    return entry;
}

// --- Line breaks ---

std::string normalise_line_breaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            result += text[i];
            continue;
        }
        result += '\n';
        // For example "a\r\r\nb" becomes "a\n\nb": the lone CR gives one LF and CR LF gives
        // another.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return result;
}

std::string to_platform_line_ends(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            result += LINE_END;
        } else {
            result += c;
        }
    }
    return result;
}

// --- Writing ---

std::string protect_separator_lines(std::string_view entry) {
    std::string result;
    result.reserve(entry.size());
    std::size_t line_start = 0;
    while (true) {
        const std::size_t newline = entry.find('\n', line_start);
        const std::size_t line_end = newline == std::string_view::npos ? entry.size() : newline;
        const std::string_view line = entry.substr(line_start, line_end - line_start);
        // An entry line equal to SEPARATOR, which a path holding a line break could produce, is
        // written with a space before it and reads back without cutting the entry.
        if (line == SEPARATOR) result += ' ';
        result += line;
        if (newline == std::string_view::npos) break;
        result += '\n';
        line_start = newline + 1;
    }
    return result;
}

std::string frame_entries(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        text += SEPARATOR;
        text += '\n';
        // The entry's line breaks are normalised before protection, and all of them are turned
        // into the platform's only once, at the end.
        text += protect_separator_lines(normalise_line_breaks(entry));
        text += '\n';
        text += SEPARATOR;
        // The empty line after each closing separator becomes an empty piece when read back; it
        // has no date label and is dropped.
        text += "\n\n";
    }
    return to_platform_line_ends(text);
}

// --- Reading and merging ---

LogDecodeError::LogDecodeError(std::size_t byte_offset)
    : std::runtime_error("UTF-8 として正しくないバイト列があります (" + std::to_string(byte_offset + 1) +
                         " バイト目)"),
      byte_offset_(byte_offset) {}

namespace {

void check_utf8(std::string_view bytes) {
    const auto invalid = utf8::find_invalid(bytes.begin(), bytes.end());
    if (invalid != bytes.end()) {
        throw LogDecodeError(static_cast<std::size_t>(invalid - bytes.begin()));
    }
}

bool is_separator_line(std::string_view line, bool first_line) {
    if (line == SEPARATOR) return true;
    // The mark is accepted only on the first line, and only when nothing but the separator follows
    // it.
    return first_line && line.size() == BYTE_ORDER_MARK.size() + SEPARATOR.size() &&
           line.starts_with(BYTE_ORDER_MARK) && line.ends_with(SEPARATOR);
}

}  // namespace

std::vector<std::string_view> split_at_separator_lines(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t piece_start = 0;
    std::size_t line_start = 0;
    while (line_start <= text.size()) {
        const std::size_t newline = text.find('\n', line_start);
        const std::size_t line_end = newline == std::string_view::npos ? text.size() : newline;
        const std::string_view line = text.substr(line_start, line_end - line_start);
        if (is_separator_line(line, line_start == 0)) {
            // A mark before the separator stays with the piece before it.
            const std::size_t separator_start = line_end - SEPARATOR.size();
            pieces.push_back(text.substr(piece_start, separator_start - piece_start));
            // The next piece begins with the separator's line break, which trimming later removes.
            piece_start = line_end;
        }
        if (newline == std::string_view::npos) break;
        line_start = newline + 1;
    }
    pieces.push_back(text.substr(piece_start));
    return pieces;
}

bool is_log_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    auto begin = text.begin();
    auto end = text.end();
    while (begin != end) {
        auto next = begin;
        // Unchecked decoding relies on valid UTF-8, which check_utf8 ensures before
        // read_old_entries trims.
        if (!is_log_white_space(utf8::unchecked::next(next))) break;
        begin = next;
    }
    while (end != begin) {
        auto previous = end;
        if (!is_log_white_space(utf8::unchecked::prior(previous))) break;
        end = previous;
    }
    return std::string_view(begin, end);
}

std::vector<std::string> read_old_entries(std::string_view file_bytes) {
    // The check runs before normalising, so the reported offset matches the file's own bytes.
    check_utf8(file_bytes);
    const std::string text = normalise_line_breaks(file_bytes);
    std::vector<std::string> entries;
    for (const std::string_view piece : split_at_separator_lines(text)) {
        const std::string_view trimmed = trim_white_space(piece);
        // The label may stand anywhere in the trimmed piece. Pieces without it are dropped, such
        // as a first piece holding only the byte-order mark, which is not trimmed as white space.
        if (trimmed.find(DATE_LABEL) != std::string_view::npos) {
            entries.emplace_back(trimmed);
        }
    }
    return entries;
}

std::vector<std::string> merge_entries(std::string new_entry, std::vector<std::string> old_entries) {
    std::vector<std::string> entries;
    entries.reserve(old_entries.size() + 1);
    entries.push_back(std::move(new_entry));
    for (std::string& entry : old_entries) {
        // The new entry takes one of the MAX_LOG_COUNT places, and the remaining places go to old
        // entries in file order.
        if (entries.size() == static_cast<std::size_t>(MAX_LOG_COUNT)) break;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace velmora::runlog
