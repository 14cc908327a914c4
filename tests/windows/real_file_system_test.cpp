// The Windows file system under the engine's interface, call by call.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/windows/system_errors.h"
#include "links_and_drives.h"
#include "mirror/copy_seams.h"
#include "mirror/file_system.h"
#include "mirror/mirror_errors.h"
#include "support/seam_guard.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::mirror {
namespace {

using test::attributes_of;
using test::exists_itself;
using test::filetime_of_unix;
using test::LockedFile;
using test::mtime_of;
using test::read_file;
using test::set_attributes;
using test::set_mtime;
using test::TempFolder;
using test::write_file;

std::error_code win32(DWORD error) { return win32_error(error); }

constexpr const char* NO_LINKS = "needs a real Windows machine: this system cannot make a directory symbolic link "
                                 "(Wine 8 only pretends to; Windows wants developer mode or the privilege)";
constexpr const char* NO_JUNCTIONS = "needs a real Windows machine: this system cannot make a junction (Wine 8 has none)";

class RealFileSystem : public ::testing::Test {
protected:
    TempFolder tmp;
    FileSystem& fs = real_file_system();
    // Left before the temporary folder goes.
    std::vector<std::unique_ptr<EnteredFolder>> held;

    // Holds a folder as a walk does: changes are made only inside one.
    FileId hold(const std::string& folder) {
        held.push_back(std::make_unique<EnteredFolder>(fs, folder, Links::follow));
        EXPECT_FALSE(held.back()->error()) << folder << ": " << held.back()->error().message();
        return held.back()->status().id;
    }

    // The folder the removals below find their entries in.
    FileId here() { return hold(tmp.path()); }
};

TEST_F(RealFileSystem, StatusGivesKindSizeWholeSecondsAndIdentity) {
    write_file(tmp / "Report.TXT", "hello");
    set_mtime(tmp / "Report.TXT", filetime_of_unix(1'700'000'000, 9'999'999));
    test::make_folders(tmp / "写真");

    EntryStatus file;
    ASSERT_FALSE(fs.status(tmp / "Report.TXT", file));
    EXPECT_EQ(file.kind, EntryKind::file);
    EXPECT_EQ(file.size, 5u);
    EXPECT_EQ(file.mtime_seconds, 1'700'000'000);

    // The same entry by a name in other letter case: the same identity.
    EntryStatus same;
    ASSERT_FALSE(fs.status(tmp / "report.txt", same));
    EXPECT_EQ(same.id, file.id);

    EntryStatus folder;
    ASSERT_FALSE(fs.status(tmp / "写真", folder));
    EXPECT_EQ(folder.kind, EntryKind::folder);
    EXPECT_NE(folder.id, file.id);

    EntryStatus itself;
    ASSERT_FALSE(fs.link_status(tmp / "Report.TXT", itself));
    EXPECT_EQ(itself.kind, EntryKind::file);
}

TEST_F(RealFileSystem, AMissingEntryReadsAsAbsentInTheSystemsWords) {
    // Both "file" and "path not found" must read as absence: the deletion
    // pass removes only on that answer.
    EntryStatus status;
    const std::error_code missing_file = fs.status(tmp / "missing", status);
    const std::error_code missing_folder = fs.status(tmp / "missing\\inside", status);
    EXPECT_EQ(missing_file, win32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(missing_folder, win32(ERROR_PATH_NOT_FOUND));
    for (const std::error_code& error : {missing_file, missing_folder}) {
        EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.message();
        EXPECT_FALSE(error.message().empty());
    }
    EXPECT_FALSE(exists(fs, tmp / "missing"));
    EXPECT_FALSE(is_folder(fs, tmp / "missing"));
}

TEST_F(RealFileSystem, ListFolderGivesEveryNameAsStoredWithItsKind) {
    write_file(tmp / "Report.TXT", "r");
    write_file(tmp / "日本語のファイル.txt", "j");
    write_file(tmp / "\xF0\x9F\x98\x80 Ελληνικά.txt", "e");
    write_file(tmp / "hidden.sys", "h");
    set_attributes(tmp / "hidden.sys", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    test::make_folders(tmp / "写真");
    test::make_folders(tmp / "empty");

    std::vector<FolderEntry> entries;
    ASSERT_FALSE(fs.list_folder(tmp.path(), entries));
    std::map<std::string, EntryKind> listed;
    for (const FolderEntry& entry : entries) listed[entry.name] = entry.kind;
    const std::map<std::string, EntryKind> expected = {
        {"Report.TXT", EntryKind::file},
        {"日本語のファイル.txt", EntryKind::file},
        {"\xF0\x9F\x98\x80 Ελληνικά.txt", EntryKind::file},
        {"hidden.sys", EntryKind::file},
        {"写真", EntryKind::folder},
        {"empty", EntryKind::folder},
    };
    EXPECT_EQ(listed, expected);

    std::vector<FolderEntry> none;
    EXPECT_FALSE(fs.list_folder(tmp / "empty", none));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(fs.list_folder(tmp / "missing", none));
    EXPECT_TRUE(fs.list_folder(tmp / "Report.TXT", none));
}

TEST_F(RealFileSystem, CreateFoldersMakesEveryMissingParent) {
    EXPECT_FALSE(fs.create_folders(tmp / "a\\写真\\c"));
    EXPECT_TRUE(is_folder(fs, tmp / "a\\写真\\c"));
    EXPECT_FALSE(fs.create_folders(tmp / "a\\写真\\c")) << "an existing folder is fine";

    write_file(tmp / "file", "x");
    EXPECT_EQ(fs.create_folders(tmp / "file"), win32(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(fs.create_folders(tmp / "file\\below\\deeper"));
    EXPECT_EQ(read_file(tmp / "file"), "x");
}

TEST_F(RealFileSystem, CopyCarriesContentTimeToTheLastUnitAndTheAttributes) {
    write_file(tmp / "src\\日本語.txt", "new content");
    const std::uint64_t time = filetime_of_unix(1'600'000'000, 1'234'567);
    set_mtime(tmp / "src\\日本語.txt", time);
    set_attributes(tmp / "src\\日本語.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    write_file(tmp / "dst\\old.txt", "old, longer content");
    hold(tmp / "dst");
    LeftTemp left;

    ASSERT_FALSE(fs.copy_file(tmp / "src\\日本語.txt", tmp / "dst\\日本語.txt", left));
    ASSERT_FALSE(fs.copy_file(tmp / "src\\日本語.txt", tmp / "dst\\old.txt", left)) << "overwrites a plain file";

    for (const std::string name : {"日本語.txt", "old.txt"}) {
        const std::string copy = tmp / ("dst\\" + name);
        EXPECT_EQ(read_file(copy), "new content") << name;
        EXPECT_EQ(mtime_of(copy), time) << name;
    }
    EXPECT_NE(attributes_of(tmp / "dst\\日本語.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(attributes_of(tmp / "dst\\日本語.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(fs.copy_file(tmp / "src\\missing", tmp / "dst\\x", left), win32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(fs.copy_file(tmp / "src\\日本語.txt", tmp / "nowhere\\x", left));
    EXPECT_TRUE(left.path.empty());
    EXPECT_EQ(test::names_in(tmp / "dst"), (std::vector<std::string>{"old.txt", "日本語.txt"}))
        << "no temporary copy stays";

    // The copy is a new file that takes the old one's place, so it has the
    // source's attributes wherever the system's copy gives them to a new file.
    EXPECT_NE(attributes_of(tmp / "dst\\old.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(attributes_of(tmp / "dst\\old.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// The copy is made and written in the held folder itself. The folders
// above it moved away just before the copy, and a stand-in put where they
// were, the stand-in is never written to, not even for a moment (its time
// would show it): the copy lands in the held folder, or (Wine, which renames
// by the path a folder was opened by) fails there.
TEST_F(RealFileSystem, ACopyNeverLandsWhereTheHeldFoldersPathLeadsMeanwhile) {
    write_file(tmp / "src.txt", "copied");
    test::make_folders(tmp / "above\\held");
    hold(tmp / "above\\held");
    const std::uint64_t long_ago = filetime_of_unix(1'500'000'000);
    const test::SeamGuard seams;
    bool moved = false;
    copy_seams().before_open = [&](const std::string&) {
        moved = MoveFileExW(test::long_form(tmp / "above").c_str(), test::long_form(tmp / "moved").c_str(), 0);
        if (!moved) return;  // Windows itself keeps a folder with a held folder inside in place
        test::make_folders(tmp / "above\\held");
        set_mtime(tmp / "above\\held", long_ago);
    };
    LeftTemp left;
    const std::error_code error = fs.copy_file(tmp / "src.txt", tmp / "above\\held\\copy.txt", left);
    if (!moved) {
        ASSERT_FALSE(error) << error.message();
        EXPECT_EQ(read_file(tmp / "above\\held\\copy.txt"), "copied");
        return;
    }
    EXPECT_EQ(test::names_in(tmp / "above\\held"), std::vector<std::string>{});
    EXPECT_EQ(mtime_of(tmp / "above\\held"), long_ago) << "the stand-in was written to";
    if (!error) {
        EXPECT_EQ(read_file(tmp / "moved\\held\\copy.txt"), "copied");
    }
}

// The read-only attribute of the old copy is the run's own: lifted, and the
// new copy has the source's attributes. Where the old copy has a second name
// (it may be the source's file) it is refused, and keeps its attribute.
TEST_F(RealFileSystem, CopyOntoAReadOnlyFileReplacesItUnlessItHasASecondName) {
    write_file(tmp / "src.txt", "new");
    write_file(tmp / "dst.txt", "old");
    set_attributes(tmp / "dst.txt", FILE_ATTRIBUTE_READONLY);
    write_file(tmp / "shared.txt", "old");
    set_attributes(tmp / "shared.txt", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(test::make_hard_link(tmp / "second name.txt", tmp / "shared.txt"));
    here();
    LeftTemp left;
    EXPECT_FALSE(fs.copy_file(tmp / "src.txt", tmp / "dst.txt", left));
    EXPECT_EQ(read_file(tmp / "dst.txt"), "new");
    EXPECT_EQ(attributes_of(tmp / "dst.txt") & FILE_ATTRIBUTE_READONLY, 0u);

    EXPECT_EQ(fs.copy_file(tmp / "src.txt", tmp / "second name.txt", left), win32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(read_file(tmp / "shared.txt"), "old");
    EXPECT_NE(attributes_of(tmp / "shared.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(left.path.empty());
}

TEST_F(RealFileSystem, CopyReplacesALinkAtTheDestinationInsteadOfWritingThroughIt) {
    write_file(tmp / "outside.txt", "outside");
    write_file(tmp / "src.txt", "copied");
    if (!test::make_file_symlink(tmp / "dst.txt", tmp / "outside.txt")) GTEST_SKIP() << NO_LINKS;
    here();
    LeftTemp left;
    ASSERT_FALSE(fs.copy_file(tmp / "src.txt", tmp / "dst.txt", left));
    EXPECT_EQ(read_file(tmp / "outside.txt"), "outside");
    EXPECT_EQ(read_file(tmp / "dst.txt"), "copied");
    EXPECT_EQ(attributes_of(tmp / "dst.txt") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

TEST_F(RealFileSystem, RemoveEntryRemovesAFileButNeverAFolderOrAReadOnlyFileWithASecondName) {
    write_file(tmp / "plain.txt", "x");
    write_file(tmp / "read-only.txt", "x");
    set_attributes(tmp / "read-only.txt", FILE_ATTRIBUTE_READONLY);
    write_file(tmp / "shared.txt", "x");
    set_attributes(tmp / "shared.txt", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(test::make_hard_link(tmp / "second name.txt", tmp / "shared.txt"));
    write_file(tmp / "in use.txt", "x");
    write_file(tmp / "folder\\inside.txt", "x");
    test::make_folders(tmp / "empty folder");
    const LockedFile in_use(tmp / "in use.txt");

    // A read-only attribute is the run's own, copied from the source.
    for (const char* name : {"plain.txt", "read-only.txt"}) {
        EXPECT_FALSE(fs.remove_entry(tmp / name, here())) << name;
        EXPECT_FALSE(exists_itself(tmp / name)) << name;
    }

    struct Refusal {
        const char* name;
        DWORD error;
    };
    const Refusal refusals[] = {
        {"second name.txt", ERROR_ACCESS_DENIED},  // the attribute stays, and so does the file
        {"in use.txt", ERROR_SHARING_VIOLATION},
        {"folder", ERROR_ACCESS_DENIED},
        {"empty folder", ERROR_ACCESS_DENIED},
        {"missing", ERROR_FILE_NOT_FOUND},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(fs.remove_entry(tmp / r.name, here()), win32(r.error)) << r.name;
        if (r.error != ERROR_FILE_NOT_FOUND) {
            EXPECT_TRUE(exists_itself(tmp / r.name)) << r.name;
        }
    }
    EXPECT_NE(attributes_of(tmp / "shared.txt") & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(RealFileSystem, RemoveFolderTreeRemovesARealFolderWithEverythingInIt) {
    write_file(tmp / "tree\\写真\\a.txt", "a");
    write_file(tmp / "tree\\hidden\\b.txt", "b");
    set_attributes(tmp / "tree\\hidden\\b.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    set_attributes(tmp / "tree\\hidden", FILE_ATTRIBUTE_HIDDEN);
    test::make_folders(tmp / "tree\\empty\\deeper");
    write_file(tmp / "file.txt", "x");

    EXPECT_FALSE(fs.remove_folder_tree(tmp / "tree", here()));
    EXPECT_FALSE(exists_itself(tmp / "tree"));
    EXPECT_EQ(fs.remove_folder_tree(tmp / "file.txt", here()), win32(ERROR_DIRECTORY));
    EXPECT_TRUE(exists_itself(tmp / "file.txt"));
}

TEST_F(RealFileSystem, RemoveFolderTreeRemovesReadOnlyFilesButStopsAtOneWithASecondName) {
    write_file(tmp / "tree\\read-only.txt", "goes");
    set_attributes(tmp / "tree\\read-only.txt", FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(fs.remove_folder_tree(tmp / "tree", here()));
    EXPECT_FALSE(exists_itself(tmp / "tree"));

    write_file(tmp / "kept.txt", "kept");
    set_attributes(tmp / "kept.txt", FILE_ATTRIBUTE_READONLY);
    test::make_folders(tmp / "tree");
    ASSERT_TRUE(test::make_hard_link(tmp / "tree\\second name.txt", tmp / "kept.txt"));
    EXPECT_EQ(fs.remove_folder_tree(tmp / "tree", here()), win32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(read_file(tmp / "tree\\second name.txt"), "kept");
    EXPECT_NE(attributes_of(tmp / "kept.txt") & FILE_ATTRIBUTE_READONLY, 0u);
}

// The folder a removal's path leads through is no longer the one the walk
// found the entry in (one on the way was swapped): nothing is removed.
TEST_F(RealFileSystem, ARemovalIsRefusedOutsideTheFolderTheWalkWasIn) {
    write_file(tmp / "dst\\gone\\x.txt", "x");
    write_file(tmp / "dst\\file.txt", "f");
    test::make_folders(tmp / "other");
    EntryStatus other;
    ASSERT_FALSE(fs.status(tmp / "other", other));
    const FileId dst = hold(tmp / "dst");
    const std::error_code replaced = make_error_code(mirror_errc::folder_replaced);
    EXPECT_EQ(fs.remove_folder_tree(tmp / "dst\\gone", other.id), replaced);
    EXPECT_EQ(fs.remove_entry(tmp / "dst\\file.txt", other.id), replaced);
    EXPECT_EQ(read_file(tmp / "dst\\gone\\x.txt"), "x");
    EXPECT_EQ(read_file(tmp / "dst\\file.txt"), "f");

    // Outside every held folder nothing is changed at all.
    const std::error_code not_open = make_error_code(mirror_errc::folder_not_open);
    write_file(tmp / "other\\file.txt", "o");
    LeftTemp left;
    EXPECT_EQ(fs.remove_entry(tmp / "other\\file.txt", other.id), not_open);
    EXPECT_EQ(fs.remove_folder_tree(tmp / "dst", dst), not_open);
    EXPECT_EQ(fs.copy_file(tmp / "dst\\file.txt", tmp / "other\\copy.txt", left), not_open);
    EXPECT_EQ(read_file(tmp / "other\\file.txt"), "o");
    EXPECT_FALSE(exists_itself(tmp / "other\\copy.txt"));
}

// A held folder stays where it is: no one can rename or remove it (the
// engine's changes inside it go on), until every hold on it is released.
TEST_F(RealFileSystem, AHeldFolderCannotBeRenamedUntilItIsLeft) {
    write_file(tmp / "held\\inside\\a.txt", "a");
    EntryStatus first;
    EntryStatus again;
    ASSERT_FALSE(fs.enter_folder(tmp / "held", Links::follow, first));
    ASSERT_FALSE(fs.enter_folder(tmp / "held\\", Links::follow, again)) << "one folder held twice";
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(first.kind, EntryKind::folder);

    const auto rename_held = [&] {
        return MoveFileExW(test::long_form(tmp / "held").c_str(), test::long_form(tmp / "moved").c_str(), 0);
    };
    EXPECT_FALSE(rename_held());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(fs.remove_folder_tree(tmp / "held\\inside", first.id));
    EXPECT_FALSE(exists_itself(tmp / "held\\inside"));

    fs.leave_folder(tmp / "held");
    EXPECT_FALSE(rename_held()) << "still held once";
    fs.leave_folder(tmp / "held");
    EXPECT_TRUE(rename_held()) << GetLastError();
}

// Entered from its held parent and refusing links, a folder must still be a
// real folder; followed, a file is no folder.
TEST_F(RealFileSystem, EnteringRefusesWhatIsNoLongerARealFolder) {
    write_file(tmp / "file.txt", "x");
    test::make_folders(tmp / "real");
    here();
    EntryStatus out;
    EXPECT_EQ(fs.enter_folder(tmp / "file.txt", Links::refuse, out), make_error_code(mirror_errc::entry_replaced));
    EXPECT_EQ(fs.enter_folder(tmp / "file.txt", Links::follow, out), win32(ERROR_DIRECTORY));
    EXPECT_EQ(fs.enter_folder(tmp / "missing", Links::refuse, out), win32(ERROR_FILE_NOT_FOUND));
    ASSERT_FALSE(fs.enter_folder(tmp / "real", Links::refuse, out));
    fs.leave_folder(tmp / "real");
}

// The folders above a held one, by identity, up to its drive's root, which
// is marked as a root that may show a folder under another name.
TEST_F(RealFileSystem, FoldersAboveGoUpToTheDrivesRoot) {
    test::make_folders(tmp / "a\\b");
    EntryStatus tmp_folder;
    EntryStatus a;
    ASSERT_FALSE(fs.status(tmp.path(), tmp_folder));
    ASSERT_FALSE(fs.status(tmp / "a", a));
    hold(tmp / "a\\b");

    std::vector<EntryStatus> above;
    ASSERT_FALSE(fs.folders_above(tmp / "a\\b", above));
    ASSERT_GE(above.size(), 3u);
    EXPECT_EQ(above[0].id, a.id);
    EXPECT_EQ(above[1].id, tmp_folder.id);
    EXPECT_TRUE(above.back().mount_root);
    for (std::size_t at = 0; at + 1 < above.size(); ++at) EXPECT_FALSE(above[at].mount_root) << at;

    EntryStatus root;
    ASSERT_FALSE(fs.status(tmp.path().substr(0, 3), root));
    EXPECT_EQ(above.back().id, root.id);
    std::vector<EntryStatus> none;
    ASSERT_FALSE(fs.enter_folder(tmp.path().substr(0, 3), Links::follow, root));
    EXPECT_TRUE(root.mount_root);
    ASSERT_FALSE(fs.folders_above(tmp.path().substr(0, 3), none));
    EXPECT_TRUE(none.empty());
    fs.leave_folder(tmp.path().substr(0, 3));
}

// Links and junctions: the handle-level behaviour that the passes rely on.
struct LinkMaker {
    const char* what;
    bool (*make)(const std::string& link, const std::string& target);
    const char* skip_reason;
};

// Names the case in test listings.
void PrintTo(const LinkMaker& maker, std::ostream* out) { *out << maker.what; }

class FolderLinks : public RealFileSystem, public ::testing::WithParamInterface<LinkMaker> {
protected:
    void SetUp() override {
        write_file(tmp / "linked\\inside.txt", "kept");
        if (!GetParam().make(tmp / "link", tmp / "linked")) GTEST_SKIP() << GetParam().skip_reason;
    }
};

TEST_P(FolderLinks, AreLinksItselvesAndFoldersWhenFollowed) {
    EntryStatus itself;
    EntryStatus followed;
    EntryStatus linked;
    ASSERT_FALSE(fs.link_status(tmp / "link", itself));
    ASSERT_FALSE(fs.status(tmp / "link", followed));
    ASSERT_FALSE(fs.status(tmp / "linked", linked));
    EXPECT_EQ(itself.kind, EntryKind::link);
    EXPECT_EQ(followed.kind, EntryKind::folder);
    EXPECT_EQ(followed.id, linked.id);

    std::vector<FolderEntry> entries;
    ASSERT_FALSE(fs.list_folder(tmp.path(), entries));
    for (const FolderEntry& entry : entries) {
        if (entry.name == "link") {
            EXPECT_EQ(entry.kind, EntryKind::link);
            EXPECT_FALSE(entry.figures) << "a link's own figures are not those of the folder it leads to";
        }
    }
}

TEST_P(FolderLinks, AreRefusedAsAWholeFolderAndRemovedAsEntriesInside) {
    EXPECT_EQ(fs.remove_folder_tree(tmp / "link", here()), make_error_code(mirror_errc::link_to_folder));
    EXPECT_TRUE(exists_itself(tmp / "link"));

    // Inside a folder that goes, the link goes as an entry; what it leads
    // to stays.
    write_file(tmp / "tree\\file.txt", "x");
    ASSERT_TRUE(GetParam().make(tmp / "tree\\link", tmp / "linked"));
    EXPECT_FALSE(fs.remove_folder_tree(tmp / "tree", here()));
    EXPECT_FALSE(exists_itself(tmp / "tree"));
    EXPECT_EQ(read_file(tmp / "linked\\inside.txt"), "kept");

    // On its own, it is removed as an entry too.
    EXPECT_FALSE(fs.remove_entry(tmp / "link", here()));
    EXPECT_FALSE(exists_itself(tmp / "link"));
    EXPECT_EQ(read_file(tmp / "linked\\inside.txt"), "kept");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FolderLinks,
                         ::testing::Values(LinkMaker{"junction", test::make_junction, NO_JUNCTIONS},
                                           LinkMaker{"symlink", test::make_folder_symlink, NO_LINKS}),
                         [](const auto& param_info) { return std::string(param_info.param.what); });

}  // namespace
}  // namespace velmora::mirror
