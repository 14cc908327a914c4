// The run log "kiroku.txt": one entry per run at the head of the file, the
// 30 most recent kept, older entries carried over as text.
#pragma once

#include <filesystem>
#include <string>

#include "mirror/run_records.h"

namespace velmora::runlog {

inline constexpr char LOG_FILE[] = "kiroku.txt";
inline constexpr int MAX_LOG_COUNT = 30;

// Writes the run's entry at the head of "kiroku.txt" in the working
// directory. File failures become diagnostic lines on standard output and
// never reach the caller; other failures (std::bad_alloc) do.
void write_log(const std::string& src, const std::string& tgt, const mirror::Stats& stats,
               const mirror::SkippedFiles& skipped_files);

// The same, for a log file at `log_path` and an entry dated `timestamp`
// ("%Y-%m-%d %H:%M:%S").
void write_log_at(const std::filesystem::path& log_path, const std::string& timestamp,
                  const std::string& src, const std::string& tgt, const mirror::Stats& stats,
                  const mirror::SkippedFiles& skipped_files);

}  // namespace velmora::runlog
