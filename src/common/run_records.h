// The figures and records of one run. They belong to the run's worker: a
// fresh set is made at the start of every run and dropped at its end.
// They are the engine's records, in the engine's namespace, and are kept here
// so that the run log writer can read them without the engine.
#pragma once

#include <cstdint>
#include <string>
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

// What the copy pass could not do, one record per failure.
struct SkipRecord {
    enum Kind : std::uint8_t {
        folder_not_created,  // "[フォルダ作成失敗] {path} ({reason})"
        access_denied,       // "[アクセス拒否] {path} ({reason})": a folder not listed or not entered
        file_failed,         // "{path}": the file system failed a file; the path alone
        other_error,         // "[その他エラー] {path} ({reason})"
    };
    SkipRecord(Kind record_kind, std::string record_path, std::string record_reason = {})
        : kind(record_kind), path(std::move(record_path)), reason(std::move(record_reason)) {}

    Kind kind;
    std::string path;
    std::string reason;  // empty for file_failed

    friend bool operator==(const SkipRecord&, const SkipRecord&) = default;
};

// The record as the run log lists it.
std::string skip_record_text(const SkipRecord& record);

// The copy pass's skip records, in the order the failures happened. The
// list's length is the run's skip count.
using SkippedFiles = std::vector<SkipRecord>;

// A line the deletion pass has for standard output: a removal that failed,
// or one deliberately not made.
struct DeletionNotice {
    enum Kind : std::uint8_t {
        removal_failed,  // "削除失敗: {path} ({reason})"
        withheld,        // "削除見送り: {path} ({reason})": the source could not vouch for the absence
    };
    Kind kind = removal_failed;
    std::string path;
    std::string reason;

    friend bool operator==(const DeletionNotice&, const DeletionNotice&) = default;
};

// The notice as its standard-output line, without the line break.
std::string deletion_notice_text(const DeletionNotice& notice);

}  // namespace velmora::mirror
