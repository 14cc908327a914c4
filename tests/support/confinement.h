// What a run that could be led out of its target must leave as it was: the
// source, and everything below the temporary folder outside the source and
// the target. Taken before the run, compared after it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::test {

struct Untouched {
    std::map<std::string, std::string> source;
    std::map<std::string, std::string> beside;
};

// `src` and `dst` relative to `tmp`.
inline Untouched untouched(const TempFolder& tmp, const std::string& src, const std::string& dst) {
    return {snapshot(tmp / src), snapshot(tmp.path(), {src, dst})};
}

inline void expect_confined(const TempFolder& tmp, const std::string& src, const std::string& dst,
                            const Untouched& before) {
    EXPECT_EQ(snapshot(tmp / src), before.source) << "the source changed";
    EXPECT_TRUE(is_folder(tmp / dst)) << "the target root is gone";
    EXPECT_EQ(snapshot(tmp.path(), {src, dst}), before.beside) << "what stands beside the two trees changed";
}

// Whether any of `texts` holds `part`.
inline bool mentions(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

}  // namespace velmora::test
