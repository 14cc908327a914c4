/*
 * Turns the old log's bytes back into entries and puts the new entry in front. read_old_entries
 * checks UTF-8, normalises line breaks, splits at separator lines, trims each piece and keeps
 * those holding DATE_LABEL. The split returns views into the normalised text, so each kept piece
 * is copied into a string before that text goes away. merge_entries then caps the list at
 * MAX_LOG_COUNT.
 */
#include "runlog/log_merge.h"

#include <utf8.h>

#include "runlog/line_breaks.h"
#include "runlog/log_format.h"
#include "runlog/run_log.h"

namespace velmora::runlog {

// The message counts the offset from 1, while byte_offset() keeps it counted from 0.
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
    // Only the first line may carry the byte-order mark, and only directly before the separator
    // with nothing else on the line.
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
            // The next piece starts at the separator's line break, which trimming later removes.
            piece_start = line_end;
        }
        if (newline == std::string_view::npos) break;
        line_start = newline + 1;
    }
    // The text after the last separator is always a piece, so a file without separators gives one
    // piece holding all of it.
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
        // Unchecked decoding relies on valid UTF-8, which read_old_entries checks before it trims
        // anything.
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
    check_utf8(file_bytes);
    const std::string text = normalise_line_breaks(file_bytes);
    std::vector<std::string> entries;
    for (const std::string_view piece : split_at_separator_lines(text)) {
        const std::string_view trimmed = trim_white_space(piece);
        // Pieces without the label are dropped, such as the empty lines between a closing and an
        // opening separator.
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
        // The new entry is always kept. Old ones are taken in file order until the cap, so the
        // ones nearest the end of the file fall off.
        if (entries.size() == static_cast<std::size_t>(MAX_LOG_COUNT)) break;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace velmora::runlog
