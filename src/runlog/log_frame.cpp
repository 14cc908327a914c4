/*
 * Builds the file text written for the run log, with each entry framed by two separator lines and
 * line breaks turned into the platform's only once, at the end.
 */
#include "runlog/log_frame.h"

#include "runlog/line_breaks.h"
#include "runlog/log_format.h"

namespace velmora::runlog {

std::string protect_separator_lines(std::string_view entry) {
    std::string result;
    result.reserve(entry.size());
    std::size_t line_start = 0;
    while (true) {
        const std::size_t newline = entry.find('\n', line_start);
        const std::size_t line_end = newline == std::string_view::npos ? entry.size() : newline;
        const std::string_view line = entry.substr(line_start, line_end - line_start);
        // The leading space makes the line differ from SEPARATOR, and split_at_separator_lines
        // matches only an exact line.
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
        // Normalising first lets the protection see every line, because it splits at LF only.
        text += protect_separator_lines(normalise_line_breaks(entry));
        text += '\n';
        text += SEPARATOR;
        text += "\n\n";
    }
    return to_platform_line_ends(text);
}

}  // namespace velmora::runlog
