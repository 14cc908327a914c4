// What one run leaves behind: its figures, the copy pass's records and the
// deletion pass's notices. They belong to the run's worker: a fresh set is
// made at the start of every run and dropped at its end. Plain data; their
// words are in run_words.h. The run log writer lists the records, so this
// and run_words form a library of their own (mirror_records) that it links
// without the rest of the engine.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace velmora::mirror {

// The run's counters: the copy pass raises the first two, the deletion pass
// the last two.
struct Stats {
    std::uint64_t copied_files = 0;
    std::uint64_t copied_dirs = 0;
    std::uint64_t deleted_files = 0;
    std::uint64_t deleted_dirs = 0;

    friend bool operator==(const Stats&, const Stats&) = default;
};

// A record: what the copy pass could not do, one per failure, listed in the
// run log.
struct SkipRecord {
    enum Kind : std::uint8_t {
        folder_not_created,  // a missing target folder not made
        access_denied,       // a source folder not listed or not entered
        file_failed,         // the file system failed a file: the path alone
        other_error,         // anything else, the engine's own refusals included
    };
    SkipRecord(Kind record_kind, std::string record_path, std::string record_reason = {})
        : kind(record_kind), path(std::move(record_path)), reason(std::move(record_reason)) {}
    // The reason as the system or the engine words `why`.
    SkipRecord(Kind record_kind, std::string record_path, const std::error_code& why)
        : SkipRecord(record_kind, std::move(record_path), why.message()) {}

    Kind kind;
    std::string path;
    std::string reason;  // empty for file_failed

    friend bool operator==(const SkipRecord&, const SkipRecord&) = default;
};

// The copy pass's records, in the order the failures happened. The list's
// length is the run's skip count.
using SkippedFiles = std::vector<SkipRecord>;

// A notice: a line the deletion pass has for standard output, about a
// removal that failed or one deliberately not made. Notices are counted
// nowhere and never reach the run log.
struct DeletionNotice {
    enum Kind : std::uint8_t {
        removal_failed,  // the file system refused the removal
        withheld,        // the source could not vouch for the absence, or the entry is the source's
    };
    Kind kind = removal_failed;
    std::string path;
    std::string reason;

    friend bool operator==(const DeletionNotice&, const DeletionNotice&) = default;
};

// Why the deletion pass withholds a removal, or every removal in a folder or
// in the whole target.
enum class Withholding : std::uint8_t {
    refused,                  // the engine's refusal or the system's failure says it all
    target_root_unconfirmed,  // the target root is not the folder the copy pass held
    source_root_unconfirmed,  // the source root is not, or not provably, the one the copy pass held
    source_not_listed,        // a source folder could not be entered or listed
    source_unknown,           // the source could not be asked for one name
    source_root_lost,         // the source root went or changed during the pass
};

// A withholding with what it concerns: `folder` the source or target folder
// it names (none for refused and source_unknown), `error` the failure behind
// it.
struct WithheldReason {
    Withholding why = Withholding::refused;
    std::string folder = {};
    std::error_code error = {};

    friend bool operator==(const WithheldReason&, const WithheldReason&) = default;
};

}  // namespace velmora::mirror
