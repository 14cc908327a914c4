// A whole run's two passes against rsync: on a generated pair of trees the
// target must end as `rsync -a --delete SRC/ TGT/` leaves a copy of the same
// starting trees, save where a file and a folder swap kinds, which the run
// deliberately leaves to the user.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mirror/copy_pass.h"
#include "mirror/mirror_errors.h"
#include "mirror/run_mirror.h"
#include "support/posix_files.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::set_mtime;
using test::snapshot;
using test::TempFolder;
using test::write_file;

constexpr std::int64_t BASE_TIME = 1'600'000'000;

// Builds the same pair of starting trees every time it is called: the
// source, and a target that an earlier run and later changes on both sides
// have left behind.
class TreeGenerator {
public:
    TreeGenerator(fs::path src, fs::path tgt) : src_(std::move(src)), tgt_(std::move(tgt)) {}

    void generate() {
        fs::create_directories(src_);
        fs::create_directories(tgt_);
        folder("", 0);
        // The kinds swapped: a file against a folder, and the other way.
        write_source_file("swapped_to_file", 10, BASE_TIME);
        write_file(tgt_ / "swapped_to_file/old.txt", "old");
        write_source_file("swapped_to_folder/new.txt", 20, BASE_TIME);
        write_file(tgt_ / "swapped_to_folder", "was a file");
    }

private:
    // Each kind of difference comes round in turn, so every one is present
    // whatever the sizes drawn.
    void folder(const std::string& relative, int depth, bool parent_in_target = true) {
        const std::string prefix = relative.empty() ? "" : relative + "/";
        fs::create_directories(src_ / relative);
        const bool target_has_folder = relative.empty() || (parent_in_target && next_turn(folder_turn_, 3) != 0);
        if (target_has_folder) fs::create_directories(tgt_ / relative);

        for (int i = 0; i < 3; ++i) {
            const std::string name = prefix + file_name(i);
            const std::int64_t mtime = BASE_TIME + pick(0, 1'000'000);
            write_source_file(name, file_size(), mtime);
            if (target_has_folder) earlier_copy(name, mtime);
        }
        if (target_has_folder) target_only_entries(prefix);
        if (depth < 3) {
            for (int i = 0; i < 2; ++i) folder(prefix + "sub " + std::to_string(i), depth + 1, target_has_folder);
        }
    }

    // What an earlier run left of one source file, or what has happened to it since.
    void earlier_copy(const std::string& name, std::int64_t mtime) {
        const std::string content = test::read_file(src_ / name);
        switch (next_turn(file_turn_, 5)) {
        case 0: return;  // never copied
        case 1: return write_target_file(name, content, mtime);  // up to date
        case 2: return write_target_file(name, content + "stale", mtime - 5000);  // another size, older
        case 3: return write_target_file(name, std::string(content.size(), '#'), mtime - 1);  // a second older
        default: return write_target_file(name, "newer, another size", mtime + 5000);
        }
    }

    void target_only_entries(const std::string& prefix) {
        switch (next_turn(extra_turn_, 4)) {
        case 0: return write_target_file(prefix + "gone.txt", "gone", BASE_TIME);
        case 1: return write_target_file(prefix + ".hidden gone", "", BASE_TIME);
        case 2:
            write_target_file(prefix + "gone folder/inner.txt", "inner", BASE_TIME);
            fs::create_directories(tgt_ / (prefix + "gone folder/empty/deeper"));
            return;
        default: return;
        }
    }

    static int next_turn(int& turn, int kinds) { return turn++ % kinds; }

    void write_source_file(const std::string& name, std::size_t size, std::int64_t mtime) {
        std::string content(size, '\0');
        for (char& c : content) c = static_cast<char>('a' + pick(0, 25));
        write_file(src_ / name, content);
        set_mtime(src_ / name, mtime, 500'000'000);
    }

    void write_target_file(const std::string& name, const std::string& content, std::int64_t mtime) {
        write_file(tgt_ / name, content);
        set_mtime(tgt_ / name, mtime, 100'000'000);
    }

    static std::string file_name(int i) {
        static const char* const names[] = {"a.txt", "写真.jpg", ".dot b"};
        return names[i];
    }

    // Empty, tiny, a page, past a 64 KiB copy buffer, and past two of them.
    std::size_t file_size() {
        static const std::size_t sizes[] = {0, 1, 4096, 65537, 150000};
        return sizes[pick(0, 4)] + static_cast<std::size_t>(pick(0, 3));
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(int percent) { return pick(0, 99) < percent; }

    fs::path src_;
    fs::path tgt_;
    std::mt19937 random_{20240611};
    int folder_turn_ = 0;
    int file_turn_ = 0;
    int extra_turn_ = 0;
};

// Whole-second modification times of the files below `root`.
std::map<std::string, std::int64_t> file_times(const fs::path& root) {
    std::map<std::string, std::int64_t> times;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            times[entry.path().lexically_relative(root).string()] = test::mtime_of(entry.path()).tv_sec;
    }
    return times;
}

// Drops `name` and everything below it from a snapshot.
void forget(std::map<std::string, std::string>& entries, const std::string& name) {
    std::erase_if(entries,
                  [&](const auto& entry) { return entry.first == name || entry.first.starts_with(name + "/"); });
}

TEST(DeletionAfterCopy, MirrorsTheTargetAsRsyncDoes) {
    if (std::system("rsync --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsync is not installed";
    TempFolder root;
    TreeGenerator(root / "ours/src", root / "ours/tgt").generate();
    TreeGenerator(root / "rsync/src", root / "rsync/tgt").generate();
    const auto source_before = snapshot(root / "ours/src");
    ASSERT_EQ(snapshot(root / "ours/tgt"), snapshot(root / "rsync/tgt"));  // the generator repeats itself

    test::RecordingSink sink;
    const auto [stats, records] = run_mirror(real_file_system(), root / "ours/src", root / "ours/tgt", sink);
    const std::vector<std::string>& lines = sink.lines;
    const std::string rsync = "rsync -a --delete '" + root / "rsync/src" + "/' '" + root / "rsync/tgt" + "/'";
    ASSERT_EQ(std::system(rsync.c_str()), 0) << rsync;

    auto ours = snapshot(root / "ours/tgt");
    auto theirs = snapshot(root / "rsync/tgt");
    EXPECT_EQ(snapshot(root / "ours/src"), source_before);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
    EXPECT_GT(stats.copied_dirs, 0u);
    EXPECT_GT(stats.deleted_files, 0u);
    EXPECT_GT(stats.deleted_dirs, 0u);

    // A source file against a target folder: the copy pass records it, the
    // deletion pass empties the folder and removes it, and the next run
    // copies the file. A source folder against a target file: the file
    // stays, and the copy pass records what it could not put below it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "ours/tgt/swapped_to_file")));
    EXPECT_EQ(ours["swapped_to_folder"], "was a file");
    std::vector<std::string> skipped = test::record_texts(records);
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{root / "ours/src/swapped_to_folder/new.txt",
                                     "[その他エラー] " + root / "ours/src/swapped_to_file" + " (" +
                                         make_error_code(mirror_errc::folder_in_the_way).message() + ")"}));
    SkippedFiles second_skipped;
    Stats second;
    custom_copy(root / "ours/src", root / "ours/tgt", second_skipped, second);
    EXPECT_EQ(read_file(root / "ours/tgt/swapped_to_file"), read_file(root / "rsync/tgt/swapped_to_file"));
    for (const char* name : {"swapped_to_file", "swapped_to_folder"}) {
        forget(ours, name);
        forget(theirs, name);
    }
    EXPECT_EQ(ours, theirs);
    auto our_times = file_times(root / "ours/tgt");
    auto their_times = file_times(root / "rsync/tgt");
    std::erase_if(our_times, [](const auto& entry) { return entry.first.starts_with("swapped_to_"); });
    std::erase_if(their_times, [](const auto& entry) { return entry.first.starts_with("swapped_to_"); });
    EXPECT_EQ(our_times, their_times);
}

}  // namespace
}  // namespace velmora::mirror
