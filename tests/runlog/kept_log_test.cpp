/*
 * Checks how a log that cannot be read is set aside. kept_log_path turns the log's stem, the
 * digits of a timestamp and a counter into a sibling name. keep_log_aside renames the log to the
 * first such name that is free, never replacing an existing entry.
 */
#include "runlog/kept_log.h"

#include <gtest/gtest.h>

#include <system_error>

#include "temp_folder.h"

namespace velmora::runlog {
namespace {

using testing::names_in;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;
namespace fs = std::filesystem;

TEST(KeptLogPath, HoldsTheStemTheDigitsOfTheTimeAndTheExtension) {
    // "2025-01-02 09:03:05" keeps only its digits, as 20250102-090305. Counter 1 adds no suffix
    // and counter 2 adds "_2", and the folder part of the path is kept.
    EXPECT_EQ(kept_log_path("kiroku.txt", "2025-01-02 09:03:05", 1), fs::path("kiroku_20250102-090305.txt"));
    EXPECT_EQ(kept_log_path("kiroku.txt", "2025-01-02 09:03:05", 2), fs::path("kiroku_20250102-090305_2.txt"));
    EXPECT_EQ(kept_log_path("/w/kiroku.txt", "2025-01-02 09:03:05", 1),
              fs::path("/w/kiroku_20250102-090305.txt"));
}

TEST(KeepLogAside, RenamesToTheFirstFreeNameWithoutReplacingAny) {
    const TempFolder tmp;
    write_bytes(tmp / "kiroku.txt", "unreadable");
    write_bytes(tmp / "kiroku_20250102-090305.txt", "kept earlier");
    // A folder takes a name as surely as a file does. Names 1 and 2 are taken here, so the log
    // must land at _3.
    fs::create_directory(tmp / "kiroku_20250102-090305_2.txt");

    EXPECT_EQ(keep_log_aside(tmp / "kiroku.txt", "2025-01-02 09:03:05"), tmp / "kiroku_20250102-090305_3.txt");
    EXPECT_EQ(read_bytes(tmp / "kiroku_20250102-090305_3.txt"), "unreadable");
    EXPECT_EQ(read_bytes(tmp / "kiroku_20250102-090305.txt"), "kept earlier");
    EXPECT_FALSE(fs::exists(tmp / "kiroku.txt"));
}

TEST(KeepLogAside, FailsWhenTheLogCannotBeRenamed) {
    const TempFolder tmp;
    // With no log to rename, the call throws and creates nothing.
    EXPECT_THROW(keep_log_aside(tmp / "kiroku.txt", "2025-01-02 09:03:05"), std::system_error);
    EXPECT_TRUE(names_in(tmp.path()).empty());
}

}  // namespace
}  // namespace velmora::runlog
