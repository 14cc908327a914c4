// The run log merge: any old log either fails to decode or gives entries that
// each hold the date label; written back with a new entry and read again,
// every one of them (up to the cap) comes back unchanged.
#include <cstdlib>

#include "runlog/log_text.h"
#include "runlog/run_log.h"

namespace {
std::string without_separator_lines(std::string_view entry) {
    std::string text = velmora::runlog::normalise_line_breaks(entry);
    std::string kept;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = std::string_view(text).substr(start, end - start);
        if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (line != std::string(40, '=')) kept.append(line).append("\n");
        start = end + 1;
    }
    return std::string(velmora::runlog::trim_white_space(kept));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::runlog;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> old_entries;
    try {
        old_entries = read_old_entries(bytes);
    } catch (const LogDecodeError&) {
        return 0;
    }
    for (const std::string& entry : old_entries) {
        if (entry.find("バックアップ日時:") == std::string::npos) std::abort();
    }
    const std::vector<std::string> kept =
        merge_entries("バックアップ日時: 2026-12-15 12:00:00\nコピー元: a\nコピー先: b", old_entries);
    if (kept.size() != std::min<std::size_t>(old_entries.size() + 1, MAX_LOG_COUNT)) std::abort();
    // Written and read again, every entry comes back; a line that would read
    // as a separator is moved in by a space on writing, and one that trimming
    // leaves at an entry's edge may lose that space: those lines aside, the
    // text is the same.
    const std::vector<std::string> reread = read_old_entries(frame_entries(kept));
    if (reread.size() != kept.size()) std::abort();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (without_separator_lines(reread[i]) != without_separator_lines(kept[i])) std::abort();
    }
    return 0;
}
