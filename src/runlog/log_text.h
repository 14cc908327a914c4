// The run log as text, with no file in sight: one run's entry, the frames
// around the entries, line breaks, and reading an old log back into entries
// to merge with the new one.
#pragma once

#include <cstddef>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mirror/run_records.h"

namespace velmora::runlog {

// Frames every entry, on a line of its own above and below it.
inline constexpr std::string_view SEPARATOR = "========================================";

// Marks a piece of the old log as an entry worth keeping.
inline constexpr std::string_view DATE_LABEL = "バックアップ日時:";

// U+FEFF as an editor may put it at the start of the file.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// --- The local clock ---

// `when` in local time, "%Y-%m-%d %H:%M:%S".
std::string local_timestamp(std::time_t when);

// The local date and time of now, "%Y-%m-%d %H:%M:%S".
std::string local_timestamp_now();

// --- One run's entry ---

// The entry's lines joined by "\n", without a line break after the last:
// date and time, the two paths, the four counts, the skip count and, when
// there are skip records, their list.
std::string build_entry(const std::string& timestamp, const std::string& src, const std::string& tgt,
                        const mirror::Stats& stats, const mirror::SkippedFiles& skipped_files);

// --- Line breaks: read as LF, CR LF or CR, held as LF, written as the platform's ---

// `text` with every CR LF and every lone CR turned into LF.
std::string normalise_line_breaks(std::string_view text);

// `text` (LF line breaks) with every LF turned into the platform's line end.
std::string to_platform_line_ends(std::string_view text);

// --- Writing: every entry framed by separator lines ---

// `entry` (LF line breaks) with every line that would read as a separator
// line moved in by one space, so that the next merge does not cut the entry
// there. Only a path or skip record holding a line break can make one.
std::string protect_separator_lines(std::string_view entry);

// The whole file's text: for each entry, a separator line, the entry, a
// separator line and an empty line; line breaks as the platform's.
std::string frame_entries(const std::vector<std::string>& entries);

// --- Reading the old log back, and merging ---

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
