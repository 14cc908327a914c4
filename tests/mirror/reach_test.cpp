// Whole runs where a link, a mount or a change made during the run leads a
// target folder onto the source, onto the target's own root or onto what
// stands beside them: the source keeps its bytes and its tree, the target
// root stays, nothing beside the two trees changes, and a record or a line
// names the folder the run would not go into. Also special files in the
// source, which are never opened; sparse files, whose holes stay holes; and
// names from a listing that are no single name, which are never joined into
// a path.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cleanup_run.h"
#include "mirror/mirror_errors.h"
#include "mirror/paths.h"
#include "mirror/reach.h"
#include "mirror/run_mirror.h"
#include "support/confinement.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/listing_filter.h"
#include "support/mirror_run.h"
#include "support/posix_files.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

namespace fs = std::filesystem;
using test::BindMount;
using test::TmpfsMount;
using test::build_tree;
using test::expect_confined;
using test::FaultyFileSystem;
using test::listed;
using test::mentions;
using test::mirror_run;
using test::OpenWatch;
using test::Op;
using test::read_file;
using test::RunOutcome;
using test::snapshot;
using test::TempFolder;
using test::untouched;
using test::Untouched;

// Listings in name order, so that a hook placed on one call meets the
// entries in the same order on every file system.
void in_name_order(const std::string&, std::vector<FolderEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
}

// Just before the first call of `op` on `at`, the real folder `folder` is
// replaced by a link to `to`, as another process might do. A walk that holds
// the old folder open finds it deleted.
struct Swap {
    Op op;
    const char* at;
    const char* folder;
    const char* to;
};

struct Fault {
    Op op;
    const char* at;
    std::errc error;
};

// Paths are relative to the temporary root, which also holds outside.txt
// and victim/v.txt.
struct ReachCase {
    const char* name;
    std::vector<std::string> tree;  // as build_tree takes it
    // A record or a line naming one of these shows the run did not pass over
    // the refusal in silence.
    std::vector<std::string> named;
    bool named_by_line = false;  // only a deletion line counts
    const char* src = "src";
    const char* dst = "dst";
    // A file system of its own mounted at this folder (a second disk, a USB
    // stick), holding `on_tmpfs` (paths from the temporary root).
    const char* tmpfs = nullptr;
    std::vector<std::string> on_tmpfs = {};
    std::optional<std::pair<const char*, const char*>> bind = std::nullopt;  // this folder mounted at that one
    std::optional<Swap> swap = std::nullopt;
    std::optional<Fault> fault = std::nullopt;
    std::vector<std::string> kept = {};      // folders left exactly as they were
    std::vector<std::string> mirrored = {};  // source files whose target copy holds their bytes afterwards
};

void PrintTo(const ReachCase& c, std::ostream* out) { *out << c.name; }

const ReachCase REACH_CASES[] = {
    // Through up/ the copy pass reaches the folder that holds both roots, and
    // from there the source root itself, whose a.txt it would overwrite.
    {.name = "TargetLinkAboveBothRootsLeadingIntoTheSource",
     .tree = {"src/a.txt", "src/up/src/a.txt", "dst/up -> .."},
     .named = {"dst/up"}},
    // Against the empty up/, the deletion pass would remove the target root
    // and everything beside it.
    {.name = "TargetLinkAboveBothRootsAgainstAnEmptyFolder",
     .tree = {"src/a.txt", "src/up/", "dst/up -> .."},
     .named = {"dst/up"}},
    {.name = "TargetLinkToTheSourceRoot",
     .tree = {"src/a.txt", "src/s/x.txt", "dst/s -> ../src"},
     .named = {"dst/s"}},
    // A folder above the source but not above the target: its other.txt
    // is no part of the target.
    {.name = "TargetLinkToAFolderAboveTheSource",
     .tree = {"vol/src/a.txt", "vol/src/anc/", "vol/other.txt", "dst/anc -> ../vol"},
     .named = {"dst/anc"},
     .src = "vol/src"},
    // The copies of m/b/ would land on the target root's own a.txt.
    {.name = "TargetLinkBackToTheTargetRoot",
     .tree = {"src/a.txt", "src/m/b/a.txt", "dst/m/b -> .."},
     .named = {"dst/m/b"},
     .mirrored = {"a.txt"}},
    {.name = "TargetIsAnotherMountOfASourceFolder",
     .tree = {"src/notes.txt", "src/sub/notes.txt", "dst/"},
     .named = {"dst"},
     .bind = {{"src/sub", "dst"}}},
    // Through the mount the source lies inside the target: the run is
    // refused whole, with a record naming the target.
    {.name = "MountOfTheSourcesParentInsideTheTarget",
     .tree = {"src/a.txt", "src/p/", "dst/p/"},
     .named = {"dst"},
     .bind = {{"", "dst/p"}}},
    // A USB stick mounted inside the source, and the target another mount
    // of one of its folders: the source's letter.txt has no counterpart in
    // the source's own root, and notes.txt would take the root's bytes.
    {.name = "TargetIsAnotherMountOfAFolderOfADiskMountedInsideTheSource",
     .tree = {"src/notes.txt", "src/usb/", "dst/"},
     .named = {"dst"},
     .tmpfs = "src/usb",
     .on_tmpfs = {"src/usb/docs/letter.txt", "src/usb/docs/notes.txt"},
     .bind = {{"src/usb/docs", "dst"}}},
    // The same disk mounted twice, inside the source and beside it.
    {.name = "TargetOnASecondMountOfADiskMountedInsideTheSource",
     .tree = {"src/a.txt", "src/disk/", "w/media/"},
     .named = {"w/media/docs"},
     .dst = "w/media/docs",
     .tmpfs = "src/disk",
     .on_tmpfs = {"src/disk/docs/letter.txt"},
     .bind = {{"src/disk", "w/media"}}},
    // A target subfolder shows a folder of that disk: the walk must not go in.
    {.name = "TargetFolderIsAnotherMountOfAFolderOfADiskInsideTheSource",
     .tree = {"src/a.txt", "src/usb/", "src/m/", "dst/m/"},
     .named = {"dst/m"},
     .tmpfs = "src/usb",
     .on_tmpfs = {"src/usb/docs/letter.txt"},
     .bind = {{"src/usb/docs", "dst/m"}}},
    // beside/m/t is the source's sub/t under another name.
    {.name = "TargetInsideAnotherMountOfASourceFolder",
     .tree = {"src/notes.txt", "src/sub/keep.txt", "src/sub/t/", "beside/m/"},
     .named = {"beside/m/t", "src"},
     .dst = "beside/m/t",
     .bind = {{"src/sub", "beside/m"}}},
    // keep/ was a real folder when listed; walked as a link it would lose
    // the source's other/ every file that src/keep lacks.
    {.name = "DeletionRaceSwapsAListedFolderForALinkIntoTheSource",
     .tree = {"src/keep/k.txt", "src/other/f1.txt", "src/other/f2.txt", "src/other/f3.txt", "dst/gone/x.txt",
              "dst/keep/k.txt"},
     .named = {"dst/keep"},
     .swap = Swap{Op::remove_folder_tree, "dst/gone", "dst/keep", "src/other"}},
    // The target folder dst/dst, made or found by the copy pass, becomes a
    // link to a source folder before its files and subfolders are written.
    {.name = "CopyRaceSwapsANewFolderForALinkIntoTheSource",
     .tree = {"src/dst/a.txt", "src/dst/sub/b.txt", "src/other/a.txt", "dst/"},
     .named = {"dst/dst"},
     .swap = Swap{Op::list_folder, "src/dst", "dst/dst", "src/other"}},
    {.name = "CopyRaceSwapsAnExistingFolderForALinkIntoTheSource",
     .tree = {"src/dst/a.txt", "src/dst/sub/b.txt", "src/other/a.txt", "dst/dst/old.txt"},
     .named = {"dst/dst"},
     .swap = Swap{Op::list_folder, "src/dst", "dst/dst", "src/other"}},
    // A source folder that cannot be listed vouches for no absence.
    {.name = "UnlistableSourceFolderKeepsItsTargetFolder",
     .tree = {"src/sub/a.txt", "dst/sub/a.txt", "dst/sub/extra.txt", "dst/sub/deeper/x.txt"},
     .named = {"dst/sub", "src/sub"},
     .named_by_line = true,
     .fault = Fault{Op::list_folder, "src/sub", std::errc::permission_denied},
     .kept = {"dst/sub"}},
};

class LinksMountsAndRaces : public ::testing::TestWithParam<ReachCase> {};

TEST_P(LinksMountsAndRaces, TheRunStaysInsideItsTarget) {
    const ReachCase& c = GetParam();
    TempFolder root;
    build_tree(root.path(), {"outside.txt", "victim/v.txt"});
    build_tree(root.path(), c.tree);
    std::optional<TmpfsMount> disk;  // unmounted before the root goes
    if (c.tmpfs) {
        disk.emplace(root / c.tmpfs);
        if (!disk->mounted()) GTEST_SKIP() << "cannot mount a file system here: " << disk->error();
        build_tree(root.path(), c.on_tmpfs);
    }
    std::optional<BindMount> mount;
    if (c.bind) {
        mount.emplace(root / c.bind->first, root / c.bind->second);
        if (!mount->mounted()) GTEST_SKIP() << "cannot bind-mount a folder here: " << mount->error();
    }
    const Untouched before = untouched(root, c.src, c.dst);
    std::map<std::string, std::map<std::string, std::string>> kept_before;
    for (const std::string& folder : c.kept) kept_before[folder] = snapshot(root / folder);

    test::ListingFilter sorted(in_name_order);
    FaultyFileSystem faulty(sorted);
    bool swapped = false;
    if (c.swap) {
        faulty.before(c.swap->op, root / c.swap->at, [&] {
            std::error_code ignored;
            fs::remove_all(root / c.swap->folder, ignored);
            fs::create_symlink(root / c.swap->to, root / c.swap->folder, ignored);
            swapped = true;
        });
    }
    if (c.fault) faulty.fail(c.fault->op, root / c.fault->at, std::make_error_code(c.fault->error));

    const RunOutcome run = mirror_run(root / c.src, root / c.dst, faulty);

    expect_confined(root, c.src, c.dst, before);
    if (c.swap) {
        EXPECT_TRUE(swapped) << "the run never made the call the swap waits for";
    }
    const bool named = std::any_of(c.named.begin(), c.named.end(), [&](const std::string& path) {
        return mentions(run.lines, root / path) || (!c.named_by_line && mentions(run.skipped, root / path));
    });
    EXPECT_TRUE(named) << "nothing names " << c.named.front() << (c.named_by_line ? " in a line\n" : "\n")
                       << listed(run);
    for (const auto& [folder, content] : kept_before) EXPECT_EQ(snapshot(root / folder), content) << folder;
    for (const std::string& file : c.mirrored) {
        EXPECT_EQ(read_file(fs::path(root.path()) / c.dst / file), read_file(fs::path(root.path()) / c.src / file)) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Reach, LinksMountsAndRaces, ::testing::ValuesIn(REACH_CASES),
                         [](const ::testing::TestParamInfo<ReachCase>& param) {
                             return std::string(param.param.name);
                         });

// A disk mounted in the source after the source's folders were gathered,
// and shown in the target: the mount table is asked again for a file system
// the gathering never met.
TEST(Reach, ADiskMountedInTheSourceDuringTheRunIsSeen) {
    TempFolder root;
    build_tree(root.path(), {"src/m1/a.txt", "src/usb/", "src/z/b.txt", "other/", "dst/m1/", "dst/z/"});
    const BindMount early(root / "other", root / "dst/m1");  // makes the run gather the source's folders
    if (!early.mounted()) GTEST_SKIP() << "cannot bind-mount a folder here: " << early.error();
    std::optional<TmpfsMount> disk;
    std::optional<BindMount> shown;
    test::ListingFilter sorted(in_name_order);
    FaultyFileSystem faulty(sorted);
    faulty.before(Op::enter_folder, root / "dst/z", [&] {
        disk.emplace(root / "src/usb");
        test::write_file(root / "src/usb/letter.txt", "the only copy");
        shown.emplace(root / "src/usb", root / "dst/z");
    });

    const RunOutcome run = mirror_run(root / "src", root / "dst", faulty);

    ASSERT_TRUE(disk && disk->mounted()) << "cannot mount a file system here";
    ASSERT_TRUE(shown->mounted());
    EXPECT_EQ(snapshot(root / "src/usb"), (std::map<std::string, std::string>{{"letter.txt", "the only copy"}}))
        << listed(run);
    EXPECT_TRUE(mentions(run.skipped, root / "dst/z") || mentions(run.lines, root / "dst/z")) << listed(run);
}

// A folder of the source shown elsewhere, then hidden in the source by a
// disk mounted over a folder above it: no walk of the source meets it, but
// it is still the source's, as it shows once the disk goes.
TEST(Reach, AFolderHiddenInTheSourceByALaterMountIsStillTheSources) {
    struct Case {
        const char* layout;
        const char* shown_at;  // where the hidden folder is also mounted
        const char* named;
    };
    const Case cases[] = {
        {"the target root", "dst", "dst"},
        {"a target folder", "dst/m", "dst/m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        TempFolder root;
        build_tree(root.path(), {"src/notes.txt", "src/m/", "src/a/docs/letter.txt", "dst/m/"});
        const std::map<std::string, std::string> hidden_before = snapshot(root / "src/a/docs");
        std::optional<BindMount> shown(std::in_place, root / "src/a/docs", root / c.shown_at);
        if (!shown->mounted()) GTEST_SKIP() << "cannot bind-mount a folder here: " << shown->error();
        std::optional<TmpfsMount> disk(std::in_place, root / "src/a");
        if (!disk->mounted()) GTEST_SKIP() << "cannot mount a file system here: " << disk->error();

        const RunOutcome run = mirror_run(root / "src", root / "dst");

        EXPECT_TRUE(mentions(run.skipped, root / c.named) || mentions(run.lines, root / c.named)) << listed(run);
        disk.reset();
        shown.reset();
        EXPECT_EQ(snapshot(root / "src/a/docs"), hidden_before) << listed(run);
    }
}

// Opening a pipe releases a writer waiting on it; opening a device can act
// on the device. The listing already tells both apart from files.
TEST(Reach, SpecialFilesInTheSourceAreNeverOpened) {
    struct Case {
        const char* what;
        const char* name;
        mode_t mode;
        dev_t device;
    };
    const Case cases[] = {
        {"a named pipe", "pipe", S_IFIFO | 0600, 0},
        {"a device node like /dev/null", "null", S_IFCHR | 0600, makedev(1, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        build_tree(root.path(), {"src/a.txt", "dst/"});
        const std::string special = root / ("src/" + std::string(c.name));
        if (::mknod(special.c_str(), c.mode, c.device) != 0) {
            std::cout << "cannot make " << c.what << " here: " << std::strerror(errno) << "\n";
            continue;
        }
        const OpenWatch watch(special);
        ASSERT_TRUE(watch.watching());

        const RunOutcome run = mirror_run(root / "src", root / "dst");

        EXPECT_FALSE(watch.opened());
        EXPECT_TRUE(mentions(run.skipped, special)) << listed(run);
        EXPECT_EQ(read_file(root / "dst/a.txt"), "src/a.txt");
    }
}

class OpenFile {
public:
    explicit OpenFile(const std::string& path, int flags = O_RDONLY)
        : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

std::uint64_t allocated_bytes(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// The stretches of a file that hold data, as SEEK_DATA and SEEK_HOLE find them.
std::vector<std::pair<off_t, off_t>> data_stretches(int fd) {
    std::vector<std::pair<off_t, off_t>> stretches;
    for (off_t at = 0;;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) return stretches;  // no data beyond
        at = ::lseek(fd, data, SEEK_HOLE);
        stretches.emplace_back(data, at);
    }
}

// Whether two files of equal size read the same, reading only where either
// holds data: everywhere else both read as zeros.
bool same_content(const std::string& a, const std::string& b) {
    const OpenFile fa(a), fb(b);
    if (fs::file_size(a) != fs::file_size(b)) return false;
    auto stretches = data_stretches(fa.fd());
    const auto more = data_stretches(fb.fd());
    stretches.insert(stretches.end(), more.begin(), more.end());
    std::vector<char> da(1 << 20), db(1 << 20);
    for (auto [at, end] : stretches) {
        for (; at < end; at += static_cast<off_t>(da.size())) {
            const auto n = static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(da.size())));
            if (::pread(fa.fd(), da.data(), n, at) != static_cast<ssize_t>(n) ||
                ::pread(fb.fd(), db.data(), n, at) != static_cast<ssize_t>(n) ||
                !std::equal(da.begin(), da.begin() + static_cast<std::ptrdiff_t>(n), db.begin()))
                return false;
        }
    }
    return true;
}

// A disk image of 256 MiB holding 4 KiB of data must not fill the target
// with 256 MiB of zeros.
TEST(Reach, ASparseFileIsCopiedWithItsHoles) {
    constexpr off_t SIZE = off_t{256} << 20;
    constexpr off_t DATA_AT = off_t{100} << 20;
    TempFolder root;
    build_tree(root.path(), {"src/", "dst/"});
    const std::string from = root / "src/disk.img", to = root / "dst/disk.img";
    {
        const OpenFile image(from, O_WRONLY | O_CREAT);
        const std::string data(4096, 'v');
        ASSERT_EQ(::ftruncate(image.fd(), SIZE), 0);
        ASSERT_EQ(::pwrite(image.fd(), data.data(), data.size(), DATA_AT), static_cast<ssize_t>(data.size()));
        if (::lseek(image.fd(), 0, SEEK_DATA) != DATA_AT || allocated_bytes(from) >= (1u << 20))
            GTEST_SKIP() << "the temporary folder's file system keeps no holes";
    }

    const RunOutcome run = mirror_run(root / "src", root / "dst");

    EXPECT_TRUE(run.skipped.empty()) << listed(run);
    ASSERT_EQ(fs::file_size(to), static_cast<std::uintmax_t>(SIZE));
    EXPECT_LT(allocated_bytes(to), 1u << 20);
    EXPECT_TRUE(same_content(from, to));
}

// Adds one entry to the listings of chosen folders, as a file system serving
// names that no folder here can hold might, and keeps the path of every call.
class AddedNameFileSystem final : public test::ForwardingFileSystem {
public:
    AddedNameFileSystem(std::vector<std::string> folders, FolderEntry added)
        : folders_(std::move(folders)), added_(std::move(added)) {}

    std::vector<std::string> paths;

    std::error_code status(const std::string& path, EntryStatus& out) override {
        paths.push_back(path);
        return ForwardingFileSystem::status(path, out);
    }
    std::error_code link_status(const std::string& path, EntryStatus& out) override {
        paths.push_back(path);
        return ForwardingFileSystem::link_status(path, out);
    }
    std::error_code list_folder(const std::string& path, std::vector<FolderEntry>& entries) override {
        paths.push_back(path);
        const std::error_code error = ForwardingFileSystem::list_folder(path, entries);
        if (!error && std::find(folders_.begin(), folders_.end(), path) != folders_.end()) entries.push_back(added_);
        return error;
    }
    std::error_code create_folders(const std::string& path) override {
        paths.push_back(path);
        return ForwardingFileSystem::create_folders(path);
    }
    std::error_code enter_folder(const std::string& path, Links links, EntryStatus& out) override {
        paths.push_back(path);
        return ForwardingFileSystem::enter_folder(path, links, out);
    }
    std::error_code folders_above(const std::string& path, std::vector<EntryStatus>& out) override {
        paths.push_back(path);
        return ForwardingFileSystem::folders_above(path, out);
    }
    std::error_code copy_file(const std::string& from, const std::string& to, LeftTemp& left) override {
        paths.push_back(from);
        paths.push_back(to);
        return ForwardingFileSystem::copy_file(from, to, left);
    }
    std::error_code remove_entry(const std::string& path, const FileId& parent) override {
        paths.push_back(path);
        return ForwardingFileSystem::remove_entry(path, parent);
    }
    std::error_code remove_folder_tree(const std::string& path, const FileId& parent) override {
        paths.push_back(path);
        return ForwardingFileSystem::remove_folder_tree(path, parent);
    }

private:
    std::vector<std::string> folders_;
    FolderEntry added_;
};

// Joined into a path, each of these names leads somewhere other than an
// entry of the folder: the folder itself, its parent, or beside the trees.
TEST(Reach, ANameThatIsNoSingleNameIsNeverJoinedIntoAPath) {
    const FolderEntry names[] = {
        {".", EntryKind::folder},
        {"..", EntryKind::folder},
        {"../../victim", EntryKind::folder},
        {"../../outside.txt", EntryKind::file},
    };
    for (const FolderEntry& added : names) {
        SCOPED_TRACE(added.name);
        TempFolder root;
        build_tree(root.path(), {"outside.txt", "victim/v.txt", "src/sub/a.txt", "dst/sub/a.txt", "dst/sub/old.txt"});
        const Untouched before = untouched(root, "src", "dst");
        const std::string src_sub = root / "src/sub", dst_sub = root / "dst/sub";
        AddedNameFileSystem file_system({src_sub, dst_sub}, added);

        const RunOutcome run = mirror_run(root / "src", root / "dst", file_system);

        expect_confined(root, "src", "dst", before);
        const std::string in_source = join_path(src_sub, added.name), in_target = join_path(dst_sub, added.name);
        std::vector<std::string> joined;
        for (const std::string& path : file_system.paths) {
            for (const std::string& bad : {in_source, in_target}) {
                if (path == bad || path.starts_with(bad + "/")) joined.push_back(path);
            }
        }
        EXPECT_EQ(joined, std::vector<std::string>{}) << "calls made on these paths";
        EXPECT_TRUE(mentions(run.skipped, in_source)) << listed(run);
        EXPECT_TRUE(mentions(run.lines, in_target)) << listed(run);
    }
}

}  // namespace
}  // namespace velmora::mirror

namespace velmora::mirror {
namespace {

// The start check's question: another mount shows a folder under a second
// name, so only identities tell how the two roots lie.
TEST(Reach, RootsNestedThroughAnotherMountAreToldByIdentity) {
    struct Case {
        const char* what;
        const char* mounted;      // the folder mounted a second time
        const char* mount_point;  // where
        const char* source;
        const char* target;
        Nesting expected;
    };
    const Case cases[] = {
        {"the target another mount of a source folder", "src/sub", "dst", "src", "dst", Nesting::target_inside_source},
        {"the target inside another mount of a source folder", "src/sub", "beside", "src", "beside/t",
         Nesting::target_inside_source},
        {"the source another mount of a target folder", "dst/sub", "beside", "beside", "dst",
         Nesting::source_inside_target},
        {"a mount of an unrelated folder", "other", "dst", "src", "dst", Nesting::apart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        build_tree(root.path(), {"src/sub/t/", "src/a.txt", "dst/sub/", "beside/", "other/"});
        const BindMount mount(root / c.mounted, root / c.mount_point);
        if (!mount.mounted()) GTEST_SKIP() << "cannot bind-mount a folder here: " << mount.error();
        Nesting nesting = Nesting::apart;
        ASSERT_FALSE(nesting_of(real_file_system(), root / c.source, root / c.target, nesting));
        EXPECT_EQ(nesting, c.expected);
    }
}

// Answers for one folder as for the root of another drive that shows it:
// nothing above it, though entering it did not call it a mount. Windows
// gives the two answers from two calls, and Wine sometimes gives them so.
class ShownAsADrivesRoot final : public test::ForwardingFileSystem {
public:
    explicit ShownAsADrivesRoot(std::string shown) : shown_(std::move(shown)) {}
    std::error_code folders_above(const std::string& path, std::vector<EntryStatus>& out) override {
        if (path == shown_) return {};
        return ForwardingFileSystem::folders_above(path, out);
    }

private:
    std::string shown_;
};

TEST(Reach, AFolderWithNothingAboveItIsLookedForInTheOtherTree) {
    struct Case {
        const char* what;
        const char* source;
        const char* target;
        bool source_shown;  // else the target is the folder shown as a root
        Nesting expected;
    };
    const Case cases[] = {
        {"the source a folder deep in the target", "dst/sub/deeper", "dst", true, Nesting::source_inside_target},
        {"the target a folder of the source", "src", "src/sub", false, Nesting::target_inside_source},
        {"the target an unrelated folder", "src", "other", false, Nesting::apart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        build_tree(root.path(), {"src/sub/a.txt", "dst/sub/deeper/d.txt", "dst/t.txt", "other/"});
        ShownAsADrivesRoot fs(root / (c.source_shown ? c.source : c.target));
        Nesting nesting = Nesting::apart;
        ASSERT_FALSE(nesting_of(fs, root / c.source, root / c.target, nesting));
        EXPECT_EQ(nesting, c.expected);

        const auto before = snapshot(root.path());
        const RunOutcome run = mirror_run(root / c.source, root / c.target, fs);
        if (c.expected != Nesting::apart) {
            EXPECT_EQ(snapshot(root.path()), before) << listed(run);
        }
    }
}

}  // namespace
}  // namespace velmora::mirror

namespace velmora::mirror {
namespace {

// A folder that takes new files but lets none be renamed or removed (the
// append-only flag, which binds root too), for as long as it lives.
class AppendOnlyFolder {
public:
    explicit AppendOnlyFolder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY)) {
        int flags = 0;
        set_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
               (flags |= FS_APPEND_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
        if (!set_) error_ = std::strerror(errno);
    }
    AppendOnlyFolder(const AppendOnlyFolder&) = delete;
    AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;
    ~AppendOnlyFolder() {
        int flags = 0;
        if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_APPEND_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    bool set() const { return set_; }
    const std::string& error() const { return error_; }

private:
    int fd_;
    bool set_ = false;
    std::string error_;
};

TEST(Reach, ATemporaryCopyThatCannotBeRemovedIsNamedInARecord) {
    TempFolder root;
    build_tree(root.path(), {"src/a.txt", "dst/a.txt"});
    test::write_file(root / "src/a.txt", "new and longer");
    std::optional<AppendOnlyFolder> append_only;
    append_only.emplace(root / "dst");
    if (!append_only->set()) GTEST_SKIP() << "no append-only folders here: " << append_only->error();

    const RunOutcome run = mirror_run(root / "src", root / "dst");
    append_only.reset();

    std::vector<std::string> temps;
    for (const auto& entry : fs::directory_iterator(root / "dst")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".velmora-")) temps.push_back(entry.path().string());
    }
    ASSERT_EQ(temps.size(), 1u);
    const std::string not_permitted = std::make_error_code(std::errc::operation_not_permitted).message();
    EXPECT_EQ(run.skipped,
              (std::vector<std::string>{root / "src/a.txt",
                                        "[その他エラー] " + temps[0] + " (" +
                                            make_error_code(mirror_errc::temp_file_left).message() + ": " +
                                            not_permitted + ")"}));
    EXPECT_EQ(test::read_file(root / "dst/a.txt"), "dst/a.txt");
}

}  // namespace
}  // namespace velmora::mirror
