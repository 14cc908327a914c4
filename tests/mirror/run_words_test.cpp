// The sentences a run writes beyond the record and notice frames (those are
// in run_mirror_test): why the deletion pass withholds, and the engine's own
// reasons, each kept to the byte.
#include "mirror/run_words.h"

#include <gtest/gtest.h>

#include "support/enum_values.h"

#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace velmora::mirror {
namespace {

TEST(RunWords, EachWithholdingHasItsSentence) {
    const std::error_code gone = std::make_error_code(std::errc::no_such_file_or_directory);
    struct Row {
        WithheldReason reason;
        std::string text;
    };
    const Row rows[] = {
        {{Withholding::refused, {}, mirror_errc::inside_source_tree}, "コピー元フォルダの中を指しています"},
        {{Withholding::target_root_unconfirmed, "/mnt/b", mirror_errc::root_changed},
         "コピー先 /mnt/b を確認できないため、何も削除しません: "
         "コピーの時に確かめたフォルダと同じであることを確かめられません"},
        {{Withholding::source_root_unconfirmed, "/mnt/a", gone},
         "コピー元 /mnt/a を確認できないため、何も削除しません: " + gone.message()},
        {{Withholding::source_not_listed, "/mnt/a/写真", gone},
         "コピー元 /mnt/a/写真 の一覧を取得できないため、この中は何も削除しません: " + gone.message()},
        {{Withholding::source_unknown, {}, gone}, "コピー元を確認できません: " + gone.message()},
        {{Withholding::source_root_lost, "/mnt/a", gone},
         "コピー元 /mnt/a を確認できなくなったため、以降は何も削除しません: " + gone.message()},
    };
    for (const Row& row : rows) EXPECT_EQ(withheld_reason_text(row.reason), row.text);
}

// Every code the engine gives, read from the enum, has a sentence of its
// own, and its message() is that sentence.
TEST(RunWords, EachOfTheEnginesReasonsHasItsOwnSentence) {
    const std::vector<mirror_errc> codes = test::enum_values<mirror_errc>();
    ASSERT_GE(codes.size(), 19u);
    std::set<std::string_view> sentences;
    for (const mirror_errc reason : codes) {
        SCOPED_TRACE(static_cast<int>(reason));
        EXPECT_NE(reason_text(reason), reason_text(static_cast<mirror_errc>(0)));
        EXPECT_EQ(make_error_code(reason).message(), reason_text(reason));
        sentences.insert(reason_text(reason));
    }
    EXPECT_EQ(sentences.size(), codes.size());
}

// Every kind of record but the bare path has a label of its own.
TEST(RunWords, EachKindOfRecordHasItsOwnLabel) {
    std::set<std::string> texts;
    for (const SkipRecord::Kind kind : test::enum_values<SkipRecord::Kind>()) {
        const std::string text = skip_record_text({kind, "/a", "why"});
        if (kind == SkipRecord::file_failed) {
            EXPECT_EQ(text, "/a");
            continue;
        }
        EXPECT_TRUE(text.starts_with("[")) << text;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), test::enum_values<SkipRecord::Kind>().size() - 1);
}

TEST(RunWords, AReasonWithItsCauseAndTheNestingLimit) {
    const std::error_code denied = std::make_error_code(std::errc::permission_denied);
    EXPECT_EQ(reason_text(mirror_errc::temp_file_left, denied),
              "コピー途中の一時ファイルを削除できませんでした: " + denied.message());
    EXPECT_EQ(nesting_too_deep_text("/src/a"), "フォルダの階層が深すぎます (1000 階層まで): /src/a");
}

}  // namespace
}  // namespace velmora::mirror
