// Empties the copy's seams (mirror/copy_seams.h) when it goes out of scope,
// so that what a test sets there never reaches the next test.
#pragma once

#include "mirror/copy_seams.h"

namespace velmora::test {

class SeamGuard {
public:
    SeamGuard() = default;
    SeamGuard(const SeamGuard&) = delete;
    SeamGuard& operator=(const SeamGuard&) = delete;
    ~SeamGuard() { mirror::copy_seams() = {}; }
};

}  // namespace velmora::test
