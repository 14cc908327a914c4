/*
 * Moves an unreadable log to a free name beside it. kept_log_path builds a candidate from the
 * log's stem, the timestamp's digits and an attempt number, and keep_log_aside tries the
 * candidates in order until a rename that refuses to replace succeeds.
 */
#include "runlog/kept_log.h"

#include <system_error>

#include "runlog/platform_file.h"

namespace velmora::runlog {

namespace {

// Bounds the candidate names to attempts 1 to 100, after which keep_log_aside gives up.
constexpr int MAX_ATTEMPTS = 100;

// "2025-01-02 09:30:15" → "20250102-093015".
std::string timestamp_digits(std::string_view timestamp) {
    std::string digits;
    // Only digits are kept and a space becomes '-', so the '-' and ':' of the timestamp drop out.
    for (const char c : timestamp) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c == ' ') {
            digits += '-';
        }
    }
    return digits;
}

}  // namespace

std::filesystem::path kept_log_path(const std::filesystem::path& log_path, std::string_view timestamp,
                                    int attempt) {
    std::filesystem::path name = log_path.stem();
    name += "_" + timestamp_digits(timestamp);
    if (attempt > 1) name += "_" + std::to_string(attempt);
    name += log_path.extension();
    return log_path.parent_path() / name;
}

std::filesystem::path keep_log_aside(const std::filesystem::path& log_path, std::string_view timestamp) {
    for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
        const std::filesystem::path kept = kept_log_path(log_path, timestamp, attempt);
        try {
            rename_without_replacing(log_path, kept);
            return kept;
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::file_exists) throw;
        }
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists));
}

}  // namespace velmora::runlog
