// Reading the old log back into entries, and merging them with the new one.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::runlog {

// The old log is not valid UTF-8.
class LogDecodeError : public std::runtime_error {
public:
    explicit LogDecodeError(std::size_t byte_offset);
    std::size_t byte_offset() const noexcept { return byte_offset_; }

private:
    std::size_t byte_offset_;
};

// The kept entries of an old log's bytes, in file order: the text is
// decoded strictly, its line breaks read as LF, split at separator lines,
// each piece trimmed, and the pieces holding the date label kept.
// Throws LogDecodeError when the bytes are not valid UTF-8.
std::vector<std::string> read_old_entries(std::string_view file_bytes);

// The pieces of `text` (LF line breaks) between separator lines. A
// separator counts only on a line of its own, so that a path holding 40
// equals signs does not cut its entry; the first line may carry a
// byte-order mark before it, which then falls into the piece before.
std::vector<std::string_view> split_at_separator_lines(std::string_view text);

// True for the code points the log trims from the ends of a piece.
bool is_log_white_space(char32_t code_point);

// `text` (valid UTF-8) without white space at either end.
std::string_view trim_white_space(std::string_view text);

// The new entry followed by the old ones, at most MAX_LOG_COUNT.
std::vector<std::string> merge_entries(std::string new_entry, std::vector<std::string> old_entries);

}  // namespace velmora::runlog
