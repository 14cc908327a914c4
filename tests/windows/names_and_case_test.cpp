// Names on Windows: any script, and matched without regard to letter case.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "listing_ways.h"
#include "mirror/mirror_errors.h"
#include "support/mirror_run.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::mirror {
namespace {

using test::build_tree;
using test::filetime_of_unix;
using test::mirror_run;
using test::names_in;
using test::read_file;
using test::set_mtime;
using test::snapshot;
using test::TempFolder;
using test::write_file;

class MirrorNames : public test::SourceAndTargetTest {};

TEST_F(MirrorNames, NonAsciiNamesAreCopiedAndMirrored) {
    build_tree(tmp.path(), {"src/写真/日本語のファイル.txt", "src/Ελληνικά/файл.txt", "src/\xF0\x9F\x98\x80 emoji.txt",
                                  "src/café/Ünïcödé.txt", "src/한국어.txt", "dst/古い/残り.txt", "dst/старый.txt"});

    const test::RunOutcome first = mirror_run(src, dst);
    EXPECT_EQ(snapshot(dst), snapshot(src));
    EXPECT_EQ(first.stats, (Stats{5, 3, 1, 1}));
    EXPECT_TRUE(first.skipped.empty());
    EXPECT_TRUE(first.lines.empty());

    const test::RunOutcome second = mirror_run(src, dst);
    EXPECT_EQ(second.stats, Stats{});
    EXPECT_TRUE(second.skipped.empty());
    EXPECT_TRUE(second.lines.empty());
}

// "Report.TXT" in the target against "report.txt" in the source: the same
// entry. It stays, is the copy's counterpart, and takes the source's
// spelling.
struct CaseCounterpart {
    const char* what;
    std::int64_t source_seconds;  // the target's are 1'700'000'000
    const char* source_content;   // the target holds "old!"
    bool copied;
};

TEST_F(MirrorNames, ANameInOtherLetterCaseIsTheCounterpart) {
    const CaseCounterpart cases[] = {
        {"unchanged: same size, not later", 1'700'000'000, "new!", false},
        {"a second later", 1'700'000'001, "new!", true},
        {"another size", 1'600'000'000, "longer", true},
    };
    // The listings never match the names; the file system does.
    for (const test::ListingWay& way : test::listing_ways()) {
        SCOPED_TRACE(way.name);
        for (const CaseCounterpart& c : cases) {
            SCOPED_TRACE(c.what);
            const TempFolder case_tmp;
            const std::string s = case_tmp / "src";
            const std::string d = case_tmp / "dst";
            write_file(s + "\\report.txt", c.source_content);
            set_mtime(s + "\\report.txt", filetime_of_unix(c.source_seconds));
            write_file(d + "\\Report.TXT", "old!");
            set_mtime(d + "\\Report.TXT", filetime_of_unix(1'700'000'000));

            const test::RunOutcome run = mirror_run(s, d, way.fs);
            EXPECT_EQ(names_in(d), std::vector<std::string>{"report.txt"});
            EXPECT_EQ(read_file(d + "\\report.txt"), c.copied ? c.source_content : "old!");
            EXPECT_EQ(run.stats, (Stats{c.copied ? 1u : 0u, 0, 0, 0}));
            EXPECT_TRUE(run.skipped.empty());
            EXPECT_TRUE(run.lines.empty());
        }
    }
}

// Another program holds the target copy open without delete sharing: the
// copy keeps its old spelling, and a record says so and why.
TEST_F(MirrorNames, ACaseOnlyRenameThatFailsGetsARecord) {
    // A name in other letter case is as long: the two files are of one size.
    build_tree(tmp.path(), {"src/report.txt", "dst/Report.TXT"});
    set_mtime(src + "\\report.txt", filetime_of_unix(1'700'000'000));
    set_mtime(dst + "\\Report.TXT", filetime_of_unix(1'700'000'000));
    const std::wstring held = test::long_form(dst + "\\Report.TXT");
    const HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    const test::RunOutcome run = mirror_run(src, dst);
    CloseHandle(holder);

    EXPECT_EQ(names_in(dst), std::vector<std::string>{"Report.TXT"});
    ASSERT_EQ(run.skipped.size(), 1u) << test::listed(run);
    EXPECT_TRUE(run.skipped.front().starts_with("[その他エラー] " + dst + "\\report.txt (" +
                                                make_error_code(mirror_errc::not_respelled).message() + ": "))
        << run.skipped.front();
    EXPECT_TRUE(run.lines.empty());
}

TEST_F(MirrorNames, AFolderInOtherLetterCaseIsWalkedNotDoubled) {
    // Same.jpg and its counterpart: names of one length, so files of one size.
    build_tree(tmp.path(), {"src/photos/new.jpg", "src/photos/Same.jpg", "dst/PHOTOS/same.JPG", "dst/PHOTOS/gone.jpg"});
    set_mtime(src + "\\photos\\Same.jpg", filetime_of_unix(1'000));
    set_mtime(dst + "\\PHOTOS\\same.JPG", filetime_of_unix(1'000));

    const test::RunOutcome run = mirror_run(src, dst);
    EXPECT_EQ(names_in(dst), std::vector<std::string>{"photos"});
    EXPECT_EQ(names_in(dst + "\\photos"), (std::vector<std::string>{"Same.jpg", "new.jpg"}));
    EXPECT_EQ(run.stats, (Stats{1, 0, 1, 0}));
}

TEST_F(MirrorNames, ExcludedNamesInAnyLetterCaseAreLeftAlone) {
    build_tree(tmp.path(), {"src/KIROKU.TXT", "src/sub/Velmora_Config.txt", "dst/$RECYCLE.BIN/item",
                            "dst/System Volume Information/x", "dst/sub/kiroku.txt"});

    const test::RunOutcome run = mirror_run(src, dst);
    EXPECT_EQ(snapshot(dst), (std::map<std::string, std::string>{
                                 {"$RECYCLE.BIN", "dir"},
                                 {"$RECYCLE.BIN\\item", "dst/$RECYCLE.BIN/item"},
                                 {"System Volume Information", "dir"},
                                 {"System Volume Information\\x", "dst/System Volume Information/x"},
                                 {"sub", "dir"},
                                 {"sub\\kiroku.txt", "dst/sub/kiroku.txt"},
                             }));
    EXPECT_EQ(run.stats, Stats{});
}

// Names Windows takes for one entry: letter case, a short name, trailing
// dots and spaces. Two source names that the target folder matches to one
// entry must never overwrite each other's copy there, nor have the deletion
// pass remove it; one of them is left out with a record in every run, and
// the second run changes nothing. Wine cannot keep two names of one folder
// that differ only in case, nor make a name that another file's short name
// matches, so such sources are finished on the Linux side of the drive:
// files are written under plain names and renamed there.
using Tree = std::map<std::string, std::string>;

struct SpellingOutcome {
    Tree target;
    std::vector<std::string> left_out;  // source paths, relative, with the record
    Stats first;                        // the first run's counters
};

struct SpellingCase {
    const char* what;
    Tree source;                                          // written as Windows writes them
    std::vector<std::pair<std::string, std::string>> renamed;  // then renamed on the Linux side
    Tree target;                                          // what the target holds before
    // What may come of it: the listing order of a folder on the Linux side
    // decides which of two names comes first, and so which is left out.
    std::vector<SpellingOutcome> outcomes;
};

constexpr const char* NEEDS_WINE = "needs Wine: names only the Linux side can make";
const std::string SAME_ENTRY = "コピー先で別の名前と同じ項目になるため、コピーしません";

void write_tree(const std::string& root, const Tree& tree) {
    test::make_folders(root);
    for (const auto& [path, content] : tree) {
        if (content == "dir") {
            test::make_folders(root + "\\" + path);
        } else {
            write_file(root + "\\" + path, content);
            set_mtime(root + "\\" + path, filetime_of_unix(1'600'000'000));
        }
    }
}

bool lists_exactly(const std::string& path, bool there) {
    const std::size_t cut = path.rfind('\\');
    const std::vector<std::string> names = names_in(path.substr(0, cut));
    return (std::find(names.begin(), names.end(), path.substr(cut + 1)) != names.end()) == there;
}

// Renames on the Linux side, where any name can be made. The new name is
// joined there: Wine would resolve it to an entry of another spelling.
bool rename_on_linux(const std::string& from, const std::string& to) {
    const std::size_t cut = to.rfind('\\');
    const std::string unix_from = test::unix_path_of(from);
    const std::string unix_folder = test::unix_path_of(to.substr(0, cut));
    if (unix_from.empty() || unix_folder.empty()) return false;
    return test::run_unix({"/bin/mv", unix_from, unix_folder + "/" + to.substr(cut + 1)},
                             [&] { return lists_exactly(to, true) && lists_exactly(from, false); });
}

std::string case_records(const test::RunOutcome& run) {
    std::string all;
    for (const std::string& record : run.skipped) all += "\n  " + record;
    for (const std::string& line : run.lines) all += "\n  " + line;
    return all;
}

// The short name Windows gives `long_name` in a folder of its own.
std::string short_name_of(const std::string& long_name) {
    const TempFolder probe;
    write_file(probe / long_name, "");
    std::wstring shorter(MAX_PATH, L'\0');
    const DWORD length = GetShortPathNameW(test::long_form(probe / long_name).c_str(), shorter.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    shorter.resize(length);
    const std::string path = test::narrow(shorter);
    return path.substr(path.rfind('\\') + 1);
}

// A target file named literally as a source file's short name: the source
// lists no such name, so it goes, though the system, asked for the name,
// would find the source file by it.
TEST_F(MirrorNames, ATargetNameThatIsOnlyASourceFilesShortNameGoes) {
    const std::string short_name = short_name_of("long file name.txt");
    if (short_name.empty() || short_name == "long file name.txt") GTEST_SKIP() << "no short names here";
    build_tree(tmp.path(), {"src/long file name.txt", "dst/" + short_name});

    const test::RunOutcome run = mirror_run(src, dst);

    EXPECT_EQ(names_in(dst), std::vector<std::string>{"long file name.txt"}) << short_name;
    EXPECT_EQ(read_file(dst + "\\long file name.txt"), "src/long file name.txt");
    EXPECT_EQ(run.stats, (Stats{1, 0, 1, 0})) << test::listed(run);
}

std::vector<SpellingCase> spelling_cases() {
    const std::string short_name = short_name_of("long file name.txt");
    std::vector<SpellingCase> cases = {
        {"two files differing only in case, an empty target",
         {{"README.txt", "upper"}, {"plain", "mixed"}},
         {{"plain", "Readme.txt"}},
         {},
         {{{{"README.txt", "upper"}}, {"Readme.txt"}, {1, 0, 0, 0}},
          {{{"Readme.txt", "mixed"}}, {"README.txt"}, {1, 0, 0, 0}}}},
        {"two folders differing only in case, an empty target",
         {{"Docs\\d1.txt", "one"}, {"plain\\d2.txt", "two"}},
         {{"plain", "docs"}},
         {},
         {{{{"Docs", "dir"}, {"Docs\\d1.txt", "one"}}, {"docs"}, {1, 1, 0, 0}},
          {{{"docs", "dir"}, {"docs\\d2.txt", "two"}}, {"Docs"}, {1, 1, 0, 0}}}},
        // The target's own spelling decides, whatever the order.
        {"two folders differing only in case, the target holding one",
         {{"Docs\\d1.txt", "one"}, {"plain\\d2.txt", "two"}},
         {{"plain", "docs"}},
         {{"docs\\d2.txt", "two"}},
         {{{{"docs", "dir"}, {"docs\\d2.txt", "two"}}, {"Docs"}, {0, 0, 0, 0}}}},
        {"two files differing only in case, the target holding a third spelling",
         {{"README.txt", "upper"}, {"plain", "mixed"}},
         {{"plain", "Readme.txt"}},
         {{"readme.TXT", "stale copy"}},
         {{{{"README.txt", "upper"}}, {"Readme.txt"}, {1, 0, 0, 0}},
          {{{"Readme.txt", "mixed"}}, {"README.txt"}, {1, 0, 0, 0}}}},
        {"a name ending in a dot beside the name without it",
         {{"foo", "plain"}, {"dotted", "dot"}},
         {{"dotted", "foo."}},
         {},
         {{{{"foo", "plain"}, {"foo.", "dot"}}, {}, {2, 0, 0, 0}}}},
        {"a name ending in a space beside the name without it",
         {{"bar", "plain"}, {"spaced", "space"}},
         {{"spaced", "bar "}},
         {},
         {{{{"bar", "plain"}, {"bar ", "space"}}, {}, {2, 0, 0, 0}}}},
        // Case-only renames in the source: the target takes the spelling.
        {"a file renamed in case only, unchanged",
         {{"report.txt", "same"}},
         {},
         {{"Report.TXT", "same"}},
         {{{{"report.txt", "same"}}, {}, {0, 0, 0, 0}}}},
        {"a file renamed in case only, changed",
         {{"report.txt", "changed"}},
         {},
         {{"Report.TXT", "old"}},
         {{{{"report.txt", "changed"}}, {}, {1, 0, 0, 0}}}},
        {"a folder renamed in case only",
         {{"docs\\keep.txt", "keep"}, {"docs\\new.txt", "new"}},
         {},
         {{"Docs\\keep.txt", "keep"}, {"Docs\\stale.txt", "stale"}},
         {{{{"docs", "dir"}, {"docs\\keep.txt", "keep"}, {"docs\\new.txt", "new"}}, {}, {1, 0, 1, 0}}}},
    };
    // A literal name that the target's short name for another file matches.
    if (!short_name.empty() && short_name != "long file name.txt") {
        cases.push_back({"a literal name equal to another file's short name",
                         {{"long file name.txt", "long"}, {"plain", "literal"}},
                         {{"plain", short_name}},
                         {{"long file name.txt", "long"}},
                         {{{{"long file name.txt", "long"}}, {short_name}, {0, 0, 0, 0}}}});
    }
    return cases;
}

TEST(MirrorSpellings, TwoSourceNamesOnOneTargetEntryNeverOverwriteEachOther) {
    std::string not_made;
    for (const SpellingCase& c : spelling_cases()) {
        SCOPED_TRACE(c.what);
        const TempFolder tmp;
        const std::string src = tmp / "src";
        const std::string dst = tmp / "dst";
        write_tree(src, c.source);
        write_tree(dst, c.target);
        bool made = true;
        for (const auto& [from, to] : c.renamed) made = made && rename_on_linux(src + "\\" + from, src + "\\" + to);
        if (!made) {
            not_made += std::string(" [") + c.what + "]";
            continue;
        }
        const Tree source_before = snapshot(src);

        const test::RunOutcome first = mirror_run(src, dst);
        const Tree target = snapshot(dst);
        const auto outcome = std::find_if(c.outcomes.begin(), c.outcomes.end(),
                                          [&](const SpellingOutcome& o) { return o.target == target; });
        ASSERT_NE(outcome, c.outcomes.end()) << "an unforeseen target" << case_records(first);
        std::vector<std::string> records;
        for (const std::string& name : outcome->left_out)
            records.push_back("[その他エラー] " + src + "\\" + name + " (" + SAME_ENTRY + ")");
        EXPECT_EQ(first.skipped, records);
        EXPECT_EQ(first.stats, outcome->first);
        EXPECT_TRUE(first.lines.empty()) << case_records(first);

        const test::RunOutcome second = mirror_run(src, dst);
        EXPECT_EQ(snapshot(dst), target);
        EXPECT_EQ(second.skipped, records);
        EXPECT_EQ(second.stats, Stats{});
        EXPECT_EQ(snapshot(src), source_before) << "the source changed";
    }
    if (!not_made.empty()) GTEST_SKIP() << NEEDS_WINE << not_made;
}

}  // namespace
}  // namespace velmora::mirror
