// Junctions and directory symbolic links met by a run: links to folders,
// never removed through, walked where the source has the name.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "links_and_drives.h"
#include "mirror/mirror_errors.h"
#include "support/mirror_run.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::mirror {
namespace {

using test::build_tree;
using test::exists_itself;
using test::mirror_run;
using test::names_in;
using test::read_file;
using test::snapshot;
using test::TempFolder;

// make returns false where the system cannot make that kind of link; skip_reason is then given to
// GTEST_SKIP.
struct LinkKind {
    const char* name;
    bool (*make)(const std::string& link, const std::string& target);
    const char* skip_reason;
};

// Names the case in test listings.
void PrintTo(const LinkKind& kind, std::ostream* out) { *out << kind.name; }

// Each test gets dst\link leading to `elsewhere`, which holds keep.txt and stale.txt, with src and
// dst empty.
class MirrorFolderLinks : public ::testing::TestWithParam<LinkKind> {
protected:
    TempFolder tmp;
    std::string src = tmp / "src";
    std::string dst = tmp / "dst";
    std::string elsewhere = tmp / "elsewhere";

    void SetUp() override {
        build_tree(elsewhere, {"keep.txt", "stale.txt"});
        build_tree(tmp.path(), {"src/", "dst/"});
        // A kind the system cannot make skips every test of that kind, instead of failing it.
        if (!GetParam().make(dst + "\\link", elsewhere)) GTEST_SKIP() << GetParam().skip_reason;
    }
};

// The source lacks "link", yet the deletion pass neither removes it nor deletes through it: one
// line reports it with the link_to_folder message, and both files in `elsewhere` survive.
TEST_P(MirrorFolderLinks, ALinkTheSourceLacksStaysWithALine) {
    const test::RunOutcome run = mirror_run(src, dst);
    EXPECT_EQ(run.lines, std::vector<std::string>{"削除失敗: " + dst + "\\link (" +
                                                  make_error_code(mirror_errc::link_to_folder).message() + ")"});
    EXPECT_EQ(run.stats, Stats{});
    EXPECT_TRUE(exists_itself(dst + "\\link"));
    EXPECT_EQ(names_in(elsewhere), (std::vector<std::string>{"keep.txt", "stale.txt"}));
}

// With "link" in the source, the run walks the link as the target folder: new.txt lands in
// `elsewhere` and stale.txt goes from it.
TEST_P(MirrorFolderLinks, ALinkWhoseNameTheSourceHasIsWalked) {
    // keep.txt is alike on both sides: its name for content, and one time.
    build_tree(src + "\\link", {"keep.txt", "new.txt"});
    // Both keep.txt files hold the text "keep.txt", so equal sizes plus this equal time make the
    // change test leave it uncopied.
    test::set_mtime(src + "\\link\\keep.txt", test::mtime_of(elsewhere + "\\keep.txt"));

    const test::RunOutcome run = mirror_run(src, dst);
    // The copy went into the linked folder; what the source lacks there went.
    EXPECT_EQ(snapshot(elsewhere),
              (std::map<std::string, std::string>{{"keep.txt", "keep.txt"}, {"new.txt", "new.txt"}}));
    // The link itself stays as it was in dst.
    EXPECT_EQ(snapshot(dst), (std::map<std::string, std::string>{{"link", "link"}}));
    EXPECT_EQ(run.stats, (Stats{1, 0, 1, 0}));
    EXPECT_TRUE(run.lines.empty());
}

// The link sits in the source this time; the target is a fresh folder elsewhere.
TEST_P(MirrorFolderLinks, ALinkInTheSourceIsWalkedLikeAFolder) {
    const TempFolder other;
    const std::string source = other / "src";
    build_tree(source, {"plain.txt"});
    ASSERT_TRUE(GetParam().make(source + "\\linked", elsewhere));
    const std::string target = other / "dst";

    const test::RunOutcome run = mirror_run(source, target);
    // "linked" becomes a real folder in the target, with copies of both linked files.
    EXPECT_EQ(snapshot(target), (std::map<std::string, std::string>{{"plain.txt", "plain.txt"},
                                                                    {"linked", "dir"},
                                                                    {"linked\\keep.txt", "keep.txt"},
                                                                    {"linked\\stale.txt", "stale.txt"}}));
    EXPECT_EQ(run.stats, (Stats{3, 2, 0, 0}));
    // Copying out through the link leaves the linked folder's own file unchanged.
    EXPECT_EQ(read_file(elsewhere + "\\keep.txt"), "keep.txt");
}

// The third argument names each instance after the kind, as "junction" or "symlink".
INSTANTIATE_TEST_SUITE_P(
    Kinds, MirrorFolderLinks,
    ::testing::Values(
        LinkKind{"junction", test::make_junction,
                 "needs a real Windows machine: this system cannot make a junction (Wine 8 has none)"},
        LinkKind{"symlink", test::make_folder_symlink,
                 "needs a real Windows machine: this system cannot make a directory symbolic link (Wine 8 only "
                 "pretends to; Windows wants developer mode or the privilege)"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace velmora::mirror
