// The run log merge: any old log either fails to decode or gives entries that
// each hold the date label; written back with a new entry and read again,
// every one of them (up to the cap) comes back unchanged.
#include <cstdlib>

#include "runlog/log_frame.h"
#include "runlog/log_merge.h"
#include "runlog/run_log.h"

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
    const std::vector<std::string> reread = read_old_entries(frame_entries(kept));
    if (reread != kept) std::abort();
    return 0;
}
