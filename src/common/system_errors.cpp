/*
 * Makes a system error text one line: each run of line breaks becomes one space, then trailing
 * spaces and tabs, one final full stop and any white space before that stop are cut.
 */
#include "common/system_errors.h"

#include <string_view>

namespace velmora {

std::string one_line_reason(std::string text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r' && text[at] != '\n') {
            line.push_back(text[at]);
        } else if (at + 1 == text.size() || (text[at + 1] != '\r' && text[at + 1] != '\n')) {
            line.push_back(' ');
        }
    }
    const auto drop_trailing_space = [&] {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    };
    drop_trailing_space();
    constexpr std::string_view ideographic_full_stop = "\xE3\x80\x82";  // 。
    if (line.ends_with(ideographic_full_stop)) {
        line.resize(line.size() - ideographic_full_stop.size());
    } else if (line.ends_with('.')) {
        line.pop_back();
    }
    drop_trailing_space();
    return line;
}

}  // namespace velmora
