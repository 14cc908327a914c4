// What every file system the passes run on must do, asked of each alike:
// the platform's real one and the in-memory one the decision tests use, so
// that the fake is held to the real behaviour and cannot drift from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mirror/file_system.h"
#include "mirror/mirror_errors.h"
#include "support/memory_file_system.h"
#ifndef _WIN32
#include "support/fuse_volume.h"
#endif
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

// One file system under test, with a tree of its own to build and read.
class Subject {
public:
    virtual ~Subject() = default;
    virtual FileSystem& fs() = 0;
    virtual std::string path(const std::string& relative) const = 0;
    virtual void build(const std::vector<std::string>& entries) = 0;
    // A file's content, read past the interface; nothing where no file is.
    virtual std::optional<std::string> read(const std::string& relative) const = 0;
    // Whether the system makes links here (Wine makes none).
    virtual bool makes_links() const = 0;
};

// Runs the platform's real file system on a tree of its own: a fresh temporary folder, or the root
// of a mounted volume. `owner_` keeps whichever one it is alive for as long as the subject lives.
class RealSubject final : public Subject {
public:
    // A temporary folder of its own.
    RealSubject() {
        // Held as `shared_ptr<const void>` so that one member can keep either a TempFolder or a
        // mounted volume alive; the root is read before the pointer is moved away.
        auto folder = std::make_shared<const test::TempFolder>();
        root_ = folder->path();
        owner_ = std::move(folder);
    }
    // The root of a volume that `owner` keeps mounted; no links are made there.
    RealSubject(std::string root, std::shared_ptr<const void> owner)
        : root_(std::move(root)), owner_(std::move(owner)), may_link_(false) {}

    // Every real subject answers with `real_file_system()`; only the paths handed to it differ.
    FileSystem& fs() override { return real_file_system(); }
    std::string path(const std::string& relative) const override {
        // An empty relative path names the root itself, so `at("")` is the tree's root and not the
        // root with a separator added.
        return relative.empty() ? root_ : test::joined(root_, relative);
    }
    void build(const std::vector<std::string>& entries) override { test::build_tree(root_, entries); }
    std::optional<std::string> read(const std::string& relative) const override {
        const std::string file = path(relative);
        // No content for a missing entry or a folder, so tests can tell a removed file by `read`
        // giving nothing.
        if (!test::exists_itself(file) || test::is_folder(file)) return std::nullopt;
        return test::read_file(file);
    }
    bool makes_links() const override {
        // Probed once per process and kept in a static: it tries to make one link in a throwaway
        // folder, so a system without links skips those cases.
        static const bool makes = [] {
            const test::TempFolder probe;
            return test::make_link(probe / "link", "target");
        }();
        // A mounted volume turns links off through `may_link_`, whatever the probe found.
        return may_link_ && makes;
    }

private:
    std::string root_;
    std::shared_ptr<const void> owner_;
    // True unless the volume constructor set it false.
    bool may_link_ = true;
};

// In memory; with `volume`, its tree is a volume with those rules.
class MemorySubject final : public Subject {
public:
    MemorySubject() = default;
    // Mounting the traits at ROOT makes the whole in-memory tree follow that volume's rules, such
    // as case-blind names.
    explicit MemorySubject(const VolumeTraits& volume) { fs_.mount_volume(ROOT, volume); }
    FileSystem& fs() override { return fs_; }
    std::string path(const std::string& relative) const override {
        // For example, "a/b" becomes "/tree/a/b"; empty gives "/tree".
        return relative.empty() ? ROOT : ROOT + "/" + relative;
    }
    void build(const std::vector<std::string>& entries) override { fs_.build(ROOT, entries); }
    std::optional<std::string> read(const std::string& relative) const override { return fs_.content(path(relative)); }
    // The in-memory system is taken to make links always, so every link case runs on it.
    bool makes_links() const override { return true; }

private:
    inline static const std::string ROOT = "/tree";
    test::MemoryFileSystem fs_;
};

// A file system to test: its name for listings, and a factory. The factory may return null
// (`mounted_stick`), which only CaseBlindContract turns into a skip.
struct Kind {
    const char* name;
    std::function<std::unique_ptr<Subject>()> make;
};

// Names the file system in test listings.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class FileSystemContract : public ::testing::TestWithParam<Kind> {
protected:
    // A fresh subject for each test, so no tree is shared between tests.
    void SetUp() override { subject_ = GetParam().make(); }
    bool links() const { return subject_->makes_links(); }
    FileSystem& fs() { return subject_->fs(); }
    std::string at(const std::string& relative) const { return subject_->path(relative); }
    // With `itself` it asks `link_status`, which does not follow a link; otherwise `status`, which
    // does. An error is recorded as a non-fatal failure, and a default status is still returned.
    EntryStatus status_of(const std::string& relative, bool itself = false) {
        EntryStatus status;
        const std::error_code error = itself ? fs().link_status(at(relative), status) : fs().status(at(relative), status);
        EXPECT_FALSE(error) << relative << ": " << error.message();
        return status;
    }

    std::unique_ptr<Subject> subject_;
};

TEST_P(FileSystemContract, ListingsAndStatusesTellKindsAndFollowLinksOnlyWhereAsked) {
    subject_->build({"f.txt", "d/"});
    if (links()) subject_->build({"l -> d", "gone -> nowhere"});
    std::vector<FolderEntry> entries;
    ASSERT_FALSE(fs().list_folder(at(""), entries));
    std::map<std::string, EntryKind> kinds;
    for (const FolderEntry& entry : entries) kinds[entry.name] = entry.kind;
    // Four entries with links ("l" and the dangling "gone"), two without.
    ASSERT_EQ(kinds.size(), links() ? 4u : 2u);
    // A listing may leave the kind to status(); where it tells, it is right.
    const std::map<std::string, EntryKind> expected{
        {"f.txt", EntryKind::file}, {"d", EntryKind::folder}, {"l", EntryKind::link}, {"gone", EntryKind::link}};
    for (const auto& [name, kind] : kinds) {
        if (kind != EntryKind::unknown) {
            EXPECT_EQ(kind, expected.at(name)) << name;
        }
    }

    // A built file holds its own description, so "f.txt" is 5 bytes.
    EXPECT_EQ(status_of("f.txt").size, 5u);
    EXPECT_EQ(status_of("d").kind, EntryKind::folder);
    if (!links()) return;
    // `status` follows "l", so it reports d's kind and d's id.
    EXPECT_EQ(status_of("l").kind, EntryKind::folder);
    EXPECT_EQ(status_of("l").id, status_of("d").id);
    EXPECT_EQ(status_of("l", true).kind, EntryKind::link);
    EntryStatus ignored;
    // A dangling link: following it fails, yet `link_status` still sees the link.
    EXPECT_EQ(fs().status(at("gone"), ignored), std::errc::no_such_file_or_directory);
    EXPECT_EQ(status_of("gone", true).kind, EntryKind::link);
}

TEST_P(FileSystemContract, AHeldFolderRefusesALinkEnteredAsAFolder) {
    if (!links()) GTEST_SKIP() << "this system makes no links";
    subject_->build({"d/x.txt", "l -> d"});
    // The walk scope is opened before any folder is entered, and it outlives them.
    const WalkScope scope(fs());
    const EnteredFolder root(fs(), at(""), Links::follow);
    ASSERT_FALSE(root.error());
    const EnteredFolder refused(fs(), at("l"), Links::refuse);
    // Entering a link with `Links::refuse` is reported as the entry having been replaced.
    EXPECT_EQ(refused.error(), mirror_errc::entry_replaced);
    const EnteredFolder followed(fs(), at("l"), Links::follow);
    ASSERT_FALSE(followed.error());
    EXPECT_EQ(followed.status().id, status_of("d").id);
    std::vector<EntryStatus> above;
    ASSERT_FALSE(fs().folders_above(at("d"), above));
    ASSERT_FALSE(above.empty());
    // The first of the folders above "d" is the nearest one, the root entered above.
    EXPECT_EQ(above.front().id, root.status().id);
}

TEST_P(FileSystemContract, ACopyTakesThePlaceOfAFileOrALinkNeverOfAFolder) {
    // "t/h2.txt => t/h.txt" makes a second name of t/h.txt, as the check on t/h2.txt below relies
    // on.
    subject_->build({"s.txt", "t/old.txt", "t/in_the_way/", "t/h.txt", "t/h2.txt => t/h.txt"});
    std::vector<std::string> onto_each{"t/old.txt", "t/new.txt", "t/h.txt"};
    if (links()) {
        subject_->build({"t/ln -> ../s.txt"});
        onto_each.push_back("t/ln");
    }
    const WalkScope scope(fs());
    const EnteredFolder root(fs(), at(""), Links::follow);
    const EnteredFolder target(fs(), at("t"), Links::refuse);
    ASSERT_FALSE(target.error());
    // Onto an existing file, a new name, a hard-linked name and, where links exist, a link: each
    // ends as a plain file holding the source's content, and no temporary is left behind.
    for (const std::string& onto : onto_each) {
        SCOPED_TRACE(onto);
        LeftTemp left;
        ASSERT_FALSE(fs().copy_file(at("s.txt"), at(onto), left));
        EXPECT_EQ(subject_->read(onto), "s.txt");
        EXPECT_EQ(status_of(onto, true).kind, EntryKind::file);
        EXPECT_TRUE(left.path.empty());
    }
    // The other name of a hard link keeps what it held.
    EXPECT_EQ(subject_->read("t/h2.txt"), "t/h.txt");
    EXPECT_EQ(subject_->read("s.txt"), "s.txt");
    LeftTemp left;
    // A folder in the way makes the copy fail, and the folder stays.
    EXPECT_TRUE(fs().copy_file(at("s.txt"), at("t/in_the_way"), left));
    EXPECT_EQ(status_of("t/in_the_way", true).kind, EntryKind::folder);
}

TEST_P(FileSystemContract, RemovalsTakeOnlyWhatTheyAreFor) {
    subject_->build({"f.txt", "g.txt", "d/x.txt", "e/y/z.txt"});
    if (links()) subject_->build({"l -> d"});
    const WalkScope scope(fs());
    const EnteredFolder root(fs(), at(""), Links::follow);
    ASSERT_FALSE(root.error());
    // Each removal names the folder expected to hold the entry; `elsewhere` is a wrong one on
    // purpose.
    const FileId& here = root.status().id;
    const FileId elsewhere = status_of("d").id;

    // `remove_entry` refuses a folder.
    EXPECT_TRUE(fs().remove_entry(at("d"), here)) << "a folder is no entry to remove";
    // A holder id that does not match gives `folder_replaced`, and the file is left as it was.
    EXPECT_EQ(fs().remove_entry(at("f.txt"), elsewhere), mirror_errc::folder_replaced);
    EXPECT_EQ(subject_->read("f.txt"), "f.txt");
    EXPECT_FALSE(fs().remove_entry(at("g.txt"), here));
    EXPECT_FALSE(subject_->read("g.txt"));
    if (links()) {
        EXPECT_FALSE(fs().remove_entry(at("l"), here));
        EXPECT_EQ(subject_->read("d/x.txt"), "d/x.txt") << "a link goes, never what it leads to";
        // Made again, because the `remove_entry` above took the link away.
        subject_->build({"l -> d"});
        // `remove_folder_tree` refuses a link that leads to a folder and leaves the target
        // untouched.
        EXPECT_EQ(fs().remove_folder_tree(at("l"), here), mirror_errc::link_to_folder);
        EXPECT_EQ(subject_->read("d/x.txt"), "d/x.txt");
    }
    EXPECT_EQ(fs().remove_folder_tree(at("e"), elsewhere), mirror_errc::folder_replaced);
    ASSERT_FALSE(fs().remove_folder_tree(at("e"), here));
    EntryStatus gone;
    EXPECT_EQ(fs().link_status(at("e"), gone), std::errc::no_such_file_or_directory);
}

TEST_P(FileSystemContract, MissingFoldersAreMadeOnTheWay) {
    subject_->build({"a/"});
    // The missing "b" is made on the way to "c".
    ASSERT_FALSE(fs().create_folders(at("a/b/c")));
    EXPECT_EQ(status_of("a/b/c").kind, EntryKind::folder);
    // Calling it again on a folder that exists is no error.
    ASSERT_FALSE(fs().create_folders(at("a/b/c"))) << "a folder that is there already";
}

INSTANTIATE_TEST_SUITE_P(EveryFileSystem, FileSystemContract,
                         ::testing::Values(Kind{"Real", [] { return std::make_unique<RealSubject>(); }},
                                           Kind{"InMemory", [] { return std::make_unique<MemorySubject>(); }}),
                         [](const ::testing::TestParamInfo<Kind>& kind) { return std::string(kind.param.name); });

#ifndef _WIN32
// What a volume that matches names without regard to letter case must do,
// asked of a real one (an exFAT stick through FUSE, as Linux shows it) and
// of the in-memory one's mode for it: another spelling opens the entry,
// which keeps the spelling it was made with and takes a new one only where
// no other entry has it.

// Why the last stick could not be mounted.
std::string& stick_why_not() {
    // A static that outlives each test: `mounted_stick` writes the reason here, and SetUp reads it
    // when it skips.
    static std::string why;
    return why;
}

std::unique_ptr<Subject> mounted_stick() {
    // The volume is passed as the owner, so it stays mounted for as long as the subject lives;
    // links are off there.
    std::shared_ptr<const test::FuseVolume> volume = test::FuseVolume::mount(test::VolumeKind::exfat, stick_why_not());
    if (!volume) return nullptr;
    return std::make_unique<RealSubject>(volume->root(), volume);
}

class CaseBlindContract : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        subject_ = GetParam().make();
        // A stick that could not be mounted skips the test, with the reason it gave.
        if (!subject_) GTEST_SKIP() << stick_why_not();
        EntryStatus root;
        // Each test runs with the root entered; TearDown leaves it only when a subject exists,
        // since a skipped SetUp leaves `subject_` null.
        ASSERT_FALSE(fs().enter_folder(at(""), Links::follow, root));
    }
    void TearDown() override {
        if (subject_) fs().leave_folder(at(""));
    }
    FileSystem& fs() { return subject_->fs(); }
    std::string at(const std::string& relative) const { return subject_->path(relative); }

    std::unique_ptr<Subject> subject_;
};

TEST_P(CaseBlindContract, AnotherSpellingOpensTheEntryWhichKeepsItsOwn) {
    subject_->build({"Report.txt", "Photos/"});
    EntryStatus file;
    // Another spelling finds the file, while `entry_name` gives back the spelling it was made
    // with.
    ASSERT_FALSE(fs().status(at("REPORT.TXT"), file));
    EXPECT_EQ(file.kind, EntryKind::file);
    std::string held;
    ASSERT_FALSE(fs().entry_name(at("report.TXT"), held));
    EXPECT_EQ(held, "Report.txt");
    VolumeTraits volume;
    // The result is not checked; only the flag it fills is.
    fs().volume_traits(at(""), volume);
    EXPECT_TRUE(volume.names_match_another_spelling);
}

TEST_P(CaseBlindContract, AnEntryTakesAnotherSpellingNeverAnotherEntrysName) {
    subject_->build({"Report.txt", "Photos/", "other.txt"});
    // Case-only renames of a file and of a folder both work.
    ASSERT_FALSE(fs().rename_entry(at("Report.txt"), "REPORT.txt"));
    ASSERT_FALSE(fs().rename_entry(at("Photos"), "PHOTOS"));
    // Taking "report.txt" would match Report.txt under another spelling, so the rename fails and
    // other.txt keeps its name.
    EXPECT_TRUE(fs().rename_entry(at("other.txt"), "report.txt")) << "the name of another entry";
    std::vector<FolderEntry> entries;
    ASSERT_FALSE(fs().list_folder(at(""), entries));
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PHOTOS", "REPORT.txt", "other.txt"}));
    // The content is still "Report.txt", the description the file was made with, so the rename
    // moved the same file.
    EXPECT_EQ(subject_->read("REPORT.txt"), "Report.txt");
}

INSTANTIATE_TEST_SUITE_P(
    CaseBlindFileSystems, CaseBlindContract,
    ::testing::Values(Kind{"RealExfat", mounted_stick},
                      Kind{"InMemoryExfat",
                           [] {
                               // The in-memory system in the mode of an exFAT stick: names match
                               // another spelling, Windows name rules apply, and there are no
                               // sparse files.
                               return std::make_unique<MemorySubject>(VolumeTraits{
                                   .names_match_another_spelling = true, .windows_names = true, .sparse_files = false});
                           }}),
    [](const ::testing::TestParamInfo<Kind>& kind) { return std::string(kind.param.name); });
#endif

}  // namespace
}  // namespace velmora::mirror
