// Runs at the edges of what the system allows: a tree deeper than the limit
// on open files would let a walk hold every folder of, and a source whose
// paths are longer than the system takes in one call. Neither may cost a
// file its copy, nor hide a mount of the source from the run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "mirror/mirror_errors.h"
#include "mirror/run_mirror.h"
#include "support/confinement.h"
#include "support/mirror_run.h"
#include "support/posix_files.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// A tree 1,000 folders deep, a file at every level, mirrored in a child
// process whose hard limit on open files is 256: every file arrives, with
// no record. Its exit status tells the test what the run did.
TEST(RunBounds, ATreeDeeperThanTheLimitOnOpenFilesIsMirroredInFull) {
    constexpr int depth = MAX_NESTING;
    TempFolder root;
    std::vector<std::string> tree = {"dst/"};
    std::string folder = "src";
    for (int level = 0; level <= depth; ++level, folder += "/d") tree.push_back(folder + "/f.txt");
    test::build_tree(root.path(), tree);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit limit{256, 256};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
        try {
            RunSink quiet;
            const RunReport report = run_mirror(real_file_system(), root / "src", root / "dst", quiet);
            const bool whole = report.skipped_files.empty() && report.stats.copied_files == depth + 1 &&
                               report.stats.copied_dirs == depth;
            ::_exit(whole ? 0 : 1);
        } catch (...) {
            ::_exit(3);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the run ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: files or folders missing, or records; 3: the run stopped";
    std::string copy = root / "dst";
    for (int level = 0; level < depth; ++level) copy += "/d";
    EXPECT_EQ(test::read_file(copy + "/f.txt"), tree.back());  // the deepest file's description
}

// Folders made one inside the other by handle, so that the whole path
// grows past what one call takes.
class DeepChain {
public:
    DeepChain(const std::string& base, const std::string& name, int levels) : fd_(::open(base.c_str(), O_PATH)) {
        for (int level = 0; level < levels && fd_ >= 0; ++level) {
            if (::mkdirat(fd_, name.c_str(), 0755) != 0) return;
            const int next = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd_);
            fd_ = next;
        }
    }
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;
    ~DeepChain() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The deepest folder, or -1 where the chain could not be made.
    int deepest() const { return fd_; }
    std::string deepest_path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

// The source's deepest folder, past PATH_MAX from the root, is mounted a
// second time inside the target: the run must know it for a source folder
// and keep out, though its path is too long to name in one call.
TEST(RunBounds, ASourceFolderPastTheLimitOnPathLengthIsKnownInAnotherMount) {
    TempFolder root;
    // With src/m/ beside it, the deletion pass would walk dst/m against it.
    test::build_tree(root.path(), {"src/a.txt", "src/m/", "dst/m/"});
    const std::string name(200, 'n');
    const int levels = PATH_MAX / static_cast<int>(name.size()) + 2;
    const DeepChain chain(root / "src", name, levels);
    ASSERT_GE(chain.deepest(), 0) << "cannot make the deep source";
    const int precious = ::openat(chain.deepest(), "precious.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(precious, 0);
    ::close(precious);
    test::BindMount mount(chain.deepest_path(), root / "dst/m");
    if (!mount.mounted()) GTEST_SKIP() << "cannot bind-mount a folder here: " << mount.error();

    const test::RunOutcome run = test::mirror_run(root / "src", root / "dst");

    struct stat st{};
    EXPECT_EQ(::fstatat(chain.deepest(), "precious.txt", &st, 0), 0) << "the source lost its file";
    EXPECT_TRUE(test::mentions(run.skipped, root / "dst/m") || test::mentions(run.lines, root / "dst/m"))
        << test::listed(run);
    // Half-way up, the chain moves next to the source, so that the
    // temporary folder's removal meets no path it cannot take.
    std::string half = root / "src";
    for (int level = 0; level < levels / 2; ++level) half += "/" + name;
    fs::rename(half, root / "half");
}

}  // namespace
}  // namespace velmora::mirror
