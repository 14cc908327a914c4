// What a run reported, kept for a test to read: the deletion pass's lines
// as standard output would show them, and the skip records as the run log
// lists them.
#pragma once

#include <string>
#include <vector>

#include "mirror/run_records.h"
#include "mirror/run_sink.h"
#include "mirror/run_words.h"

namespace velmora::test {

class RecordingSink : public mirror::RunSink {
public:
    void deletion_begins() override { ++deletions_begun; }
    void deletion_notice(const mirror::DeletionNotice& notice) override {
        lines.push_back(mirror::deletion_notice_text(notice));
    }

    int deletions_begun = 0;
    std::vector<std::string> lines;
};

inline std::vector<std::string> record_texts(const mirror::SkippedFiles& skipped_files) {
    std::vector<std::string> texts;
    for (const mirror::SkipRecord& record : skipped_files) texts.push_back(mirror::skip_record_text(record));
    return texts;
}

}  // namespace velmora::test
