/*
 * Converts line breaks both ways: normalise_line_breaks reads any mix of LF, CR LF and CR as LF,
 * and to_platform_line_ends turns each LF back into LINE_END for writing.
 */
#include "runlog/line_breaks.h"

#include "common/line_end.h"

namespace velmora::runlog {

std::string normalise_line_breaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            result += text[i];
            continue;
        }
        result += '\n';
        // A CR followed by LF yields one LF, because the LF is skipped.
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

}  // namespace velmora::runlog
