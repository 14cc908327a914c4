// A copy never makes the target worse: each case is a real tree through the
// real file system, with the copy's seams standing in for a failing disk or
// a writer at the wrong moment. After every case the target file holds its
// old bytes or the source's, and no temporary file is left behind.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cleanup_run.h"
#include "mirror/copy_pass.h"
#include "mirror/copy_seams.h"
#include "mirror/deletion_pass.h"
#include "mirror/mirror_errors.h"
#include "mirror/run_words.h"
#include "mirror/temp_names.h"
#include "support/posix_files.h"
#include "support/seam_guard.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"

namespace velmora::mirror {
namespace {

namespace fs = std::filesystem;
using test::build_tree;
using test::read_file;
using test::set_mtime;
using test::TempFolder;
using test::write_file;

constexpr std::int64_t OLD_TIME = 1'600'000'000;
constexpr std::int64_t NEW_TIME = 1'700'000'000;

std::vector<std::string> temp_files_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(TEMP_PREFIX)) found.push_back(entry.path().string());
    }
    return found;
}

// src/f is the new version, dst/f (unless a case puts something else there)
// the old one; the source is always the newer.
struct ReplaceCase {
    const char* what;
    std::string old_bytes;  // what dst/f holds before the run, when it is a plain file
    std::string new_bytes;
    // Prepares the trees further (a seam, a link, a pipe); returns false to
    // skip the case on a system that cannot make it.
    std::function<bool(const TempFolder& tmp)> prepare;
    bool replaced;                 // dst/f holds the new bytes afterwards
    std::string record;            // the one skip record, "{src}" for the source file; empty for none
    std::function<void(const TempFolder& tmp)> check = nullptr;  // further checks
};

void run_case(const ReplaceCase& c) {
    SCOPED_TRACE(c.what);
    const test::SeamGuard seams;
    TempFolder tmp;
    const std::string src = tmp / "src", dst = tmp / "dst", s = tmp / "src/f", d = tmp / "dst/f";
    build_tree(tmp.path(), {"dst/"});
    write_file(s, c.new_bytes);
    set_mtime(s, NEW_TIME);
    if (!c.old_bytes.empty()) {
        write_file(d, c.old_bytes);
        set_mtime(d, OLD_TIME);
    }
    if (c.prepare && !c.prepare(tmp)) {
        std::cout << "skipped: " << c.what << "\n";
        return;
    }

    SkippedFiles skipped;
    Stats stats;
    custom_copy(src, dst, skipped, stats);

    if (c.replaced) {
        EXPECT_EQ(read_file(d), c.new_bytes);
        EXPECT_EQ(fs::symlink_status(d).type(), fs::file_type::regular);
        EXPECT_EQ(test::mtime_of(d).tv_sec, NEW_TIME);
        EXPECT_EQ(stats.copied_files, 1u);
    } else if (!c.old_bytes.empty()) {
        EXPECT_EQ(read_file(d), c.old_bytes) << "the old copy must stay byte for byte";
        EXPECT_EQ(stats.copied_files, 0u);
    }
    std::vector<std::string> expected;
    if (!c.record.empty()) expected.push_back(c.record == "{src}" ? s : test::expand(c.record, tmp.path()));
    EXPECT_EQ(test::record_texts(skipped), expected);
    EXPECT_EQ(temp_files_in(dst), std::vector<std::string>{});
    if (c.check) c.check(tmp);
}

// Fails the content copy of `name` with `error` once `after` bytes are in
// the temporary copy.
bool fail_content(const std::string& name, std::errc error, std::uint64_t after) {
    copy_seams().after_content = [=](const std::string& from, std::uint64_t copied) -> std::error_code {
        if (from.ends_with(name) && copied >= after) return std::make_error_code(error);
        return {};
    };
    return true;
}

TEST(Replace, ACopyReplacesTheOldOneOrLeavesItUntouched) {
    const std::string six_mb(6 << 20, 'n');
    const std::string four_mb(4 << 20, 'o');
    const std::vector<ReplaceCase> cases = {
        {"a new version replaces the old copy", "old", "new version", nullptr, true, ""},
        {"reading the source fails part-way", four_mb, six_mb,
         [](const TempFolder&) { return fail_content("/f", std::errc::io_error, 1); }, false, "{src}"},
        {"the target fills up part-way", four_mb, six_mb,
         [](const TempFolder&) { return fail_content("/f", std::errc::no_space_on_device, 1); }, false, "{src}"},
        {"a hard-linked snapshot of the target keeps its bytes", "old", "new version",
         [](const TempFolder& tmp) {
             build_tree(tmp.path(), {"snapshot/f => dst/f"});
             return true;
         },
         true, "",
         [](const TempFolder& tmp) { EXPECT_EQ(read_file(tmp / "snapshot/f"), "old"); }},
        {"a target file sharing its inode with another source file", "", "new version",
         [](const TempFolder& tmp) {
             // dst/g is src/g's own copy, up to date: of its size and time.
             build_tree(tmp.path(), {"src/g", "dst/f => src/g", "dst/g"});
             set_mtime(tmp / "src/g", OLD_TIME);
             set_mtime(tmp / "dst/g", OLD_TIME);
             return true;
         },
         true, "",
         [](const TempFolder& tmp) {
             EXPECT_EQ(read_file(tmp / "src/g"), "src/g");
             EXPECT_EQ(read_file(tmp / "dst/g"), "dst/g");
         }},
        {"a named pipe at the target name is replaced, never opened", "", "new version",
         [](const TempFolder& tmp) { return ::mkfifo((tmp / "dst/f").c_str(), 0644) == 0; }, true, ""},
        {"a device node at the target name is replaced, never written into", "", "new version",
         [](const TempFolder& tmp) {
             return ::mknod((tmp / "dst/f").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // like /dev/null
         },
         true, ""},
        {"a link to a file outside is replaced, never written through", "", "new version",
         [](const TempFolder& tmp) {
             build_tree(tmp.path(), {"precious", "dst/f -> " + tmp / "precious"});
             return true;
         },
         true, "", [](const TempFolder& tmp) { EXPECT_EQ(read_file(tmp / "precious"), "precious"); }},
        {"a link to a folder at the target name is replaced, the folder untouched", "", "new version",
         [](const TempFolder& tmp) {
             build_tree(tmp.path(), {"elsewhere/kept.txt", "dst/f -> " + tmp / "elsewhere"});
             return true;
         },
         true, "",
         [](const TempFolder& tmp) {
             EXPECT_EQ(test::snapshot(tmp / "elsewhere"),
                       (std::map<std::string, std::string>{{"kept.txt", "elsewhere/kept.txt"}}));
         }},
        {"a source written to during the copy: no copy, and the old one stays", "old", "new version",
         [](const TempFolder&) {
             copy_seams().before_change_check = [](const std::string& from) {
                 if (from.ends_with("/f")) write_file(from, "newer still, and longer");
             };
             return true;
         },
         false, "[その他エラー] {root}/src/f (" + make_error_code(mirror_errc::changed_during_copy).message() + ")",
         [](const TempFolder& tmp) {
             // Its time is the same second as before, yet the next run copies it.
             copy_seams() = {};
             SkippedFiles skipped;
             Stats stats;
             custom_copy(tmp / "src", tmp / "dst", skipped, stats);
             EXPECT_EQ(read_file(tmp / "dst/f"), "newer still, and longer");
         }},
        {"a source touched during the copy, same size", "old", "new version",
         [](const TempFolder&) {
             copy_seams().before_change_check = [](const std::string& from) {
                 const struct timespec times[2] = {{0, UTIME_OMIT}, {NEW_TIME, 5}};
                 ::utimensat(AT_FDCWD, from.c_str(), times, 0);
             };
             return true;
         },
         false, "[その他エラー] {root}/src/f (" + make_error_code(mirror_errc::changed_during_copy).message() + ")"},
        {"a source rewritten during the copy, its size and time put back", "old", "new version",
         [](const TempFolder&) {
             copy_seams().before_change_check = [](const std::string& from) {
                 const struct timespec before = test::mtime_of(from);
                 write_file(from, "NEW VERSION");
                 const struct timespec times[2] = {{0, UTIME_OMIT}, before};
                 ::utimensat(AT_FDCWD, from.c_str(), times, 0);
             };
             return true;
         },
         false, "[その他エラー] {root}/src/f (" + make_error_code(mirror_errc::changed_during_copy).message() + ")"},
        {"a new file is written whole or not at all", "", "new version",
         [](const TempFolder&) { return fail_content("/f", std::errc::io_error, 1); }, false, "{src}",
         [](const TempFolder& tmp) { EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "dst/f"))); }},
    };
    for (const ReplaceCase& c : cases) run_case(c);
}

// Set-ID bits go with a copy only where its owner (or group) is the
// source's, as cp does without -p. The tests run as root, so the copy is
// root's.
TEST(Replace, SetIdBitsStayOnlyWithTheSourcesOwner) {
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        mode_t copied_mode;
    };
    const uid_t me = ::geteuid();
    const gid_t my_group = ::getegid();
    const Case cases[] = {
        {"set-user-ID of another user", 65534, my_group, 04755, 0755},
        {"set-group-ID of another group", me, 65534, 02755, 0755},
        {"both, of another user and group", 65534, 65534, 06755, 0755},
        {"set-user-ID of the user who copies", me, my_group, 04750, 04750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        build_tree(tmp.path(), {"src/program", "dst/"});
        ASSERT_EQ(::chown((tmp / "src/program").c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod((tmp / "src/program").c_str(), c.mode), 0);
        SkippedFiles skipped;
        Stats stats;
        custom_copy(tmp / "src", tmp / "dst", skipped, stats);
        struct stat copy{};
        ASSERT_EQ(::stat((tmp / "dst/program").c_str(), &copy), 0);
        EXPECT_EQ(copy.st_mode & 07777, c.copied_mode);
        EXPECT_TRUE(skipped.empty());
    }
}

// A default ACL that leaves new files in `folder` to their owner alone
// (user::rwx, group::---, other::---), in the kernel's binary form; false
// where the file system keeps no ACLs.
bool give_private_default_acl(const std::string& folder) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    struct {
        std::uint32_t version = 2;
        Entry entries[3] = {{0x01, 7, ~0u}, {0x04, 0, ~0u}, {0x20, 0, ~0u}};
    } acl;
    return ::setxattr(folder.c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) == 0;
}

// A copy has its source's mode bits, whatever the umask and the target
// folder's default ACL would take from a new file.
TEST(Replace, ACopyHasItsSourcesModeWhateverNewFilesWouldGet) {
    struct Case {
        const char* what;
        mode_t umask;
        bool private_default_acl;
        mode_t mode;
    };
    const Case cases[] = {
        {"a mode the umask leaves as it is", 022, false, 0644},
        {"a mode the umask would trim", 077, false, 0644},
        {"a mode no one may write", 022, false, 0444},
        {"a folder whose default ACL would trim it", 022, true, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        build_tree(tmp.path(), {"src/f", "src/old", "dst/"});
        write_file(tmp / "dst/old", "old");  // of another size: replaced, as a copy over an old one
        if (c.private_default_acl && !give_private_default_acl(tmp / "dst")) {
            std::cout << "skipped here (no ACLs on this file system): " << c.what << "\n";
            continue;
        }
        ASSERT_EQ(::chmod((tmp / "src/f").c_str(), c.mode), 0);
        ASSERT_EQ(::chmod((tmp / "src/old").c_str(), c.mode), 0);
        const mode_t umask_before = ::umask(c.umask);
        SkippedFiles skipped;
        Stats stats;
        custom_copy(tmp / "src", tmp / "dst", skipped, stats);
        ::umask(umask_before);
        for (const char* name : {"/dst/f", "/dst/old"}) {
            struct stat copy{};
            ASSERT_EQ(::stat((tmp.path() + name).c_str(), &copy), 0) << name;
            EXPECT_EQ(copy.st_mode & 07777, c.mode) << name;
        }
        EXPECT_TRUE(skipped.empty());
    }
}

// A full target for real: a small tmpfs, where the machine lets the test
// mount one.
TEST(Replace, AFullTargetKeepsTheOldCopy) {
    TempFolder tmp;
    const std::string dst = tmp / "dst";
    build_tree(tmp.path(), {"dst/"});
    if (::mount("tmpfs", dst.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{dst};
    // One file the volume's free room is known to lack before a byte is
    // written, one that finds out only as it writes.
    write_file(tmp / "src/f", std::string(2 << 20, 'n'));
    write_file(tmp / "src/g", std::string(800 << 10, 'n'));
    write_file(dst + "/f", std::string(300 << 10, 'o'));
    write_file(dst + "/g", std::string(300 << 10, 'o'));
    set_mtime(dst + "/f", OLD_TIME);
    set_mtime(dst + "/g", OLD_TIME);
    SkippedFiles skipped;
    Stats stats;
    custom_copy(tmp / "src", dst, skipped, stats);
    EXPECT_EQ(read_file(dst + "/f"), std::string(300 << 10, 'o'));
    EXPECT_EQ(read_file(dst + "/g"), std::string(300 << 10, 'o'));
    std::vector<std::string> records = test::record_texts(skipped);
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (std::vector<std::string>{
                           tmp / "src/g", "[その他エラー] " + tmp / "src/f" + " (" +
                                              std::string(reason_text(mirror_errc::no_room)) + ")"}));
    EXPECT_EQ(temp_files_in(dst), std::vector<std::string>{});
}

// A killed run leaves a temporary file: the next run removes it, and one of
// that form in the source is the user's own, copied and kept like any file.
TEST(Replace, ATemporaryFileOfAKilledRunDoesNotSurviveTheNextRun) {
    TempFolder tmp;
    build_tree(tmp.path(), {"src/sub/a.txt", "src/.velmora-mine01.tmp", "dst/sub/.velmora-k1ll3d.tmp",
                            "dst/.velmora-zzzzzz.tmp"});
    SkippedFiles skipped;
    Stats stats;
    custom_copy(tmp / "src", tmp / "dst", skipped, stats);
    test::RecordingSink sink;
    cleanup_target(real_file_system(), tmp / "src", tmp / "dst", stats, sink);
    EXPECT_EQ(sink.lines, std::vector<std::string>{});
    EXPECT_EQ(test::snapshot(tmp / "dst"), test::snapshot(tmp / "src"));
    EXPECT_EQ(stats, (Stats{2, 0, 2, 0}));
    EXPECT_TRUE(skipped.empty());
}

}  // namespace
}  // namespace velmora::mirror
