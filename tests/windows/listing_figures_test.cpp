// A folder listing on Windows carries each entry's size, modification time
// and attributes: exactly what status() reports of the entry, so that the
// change test can decide from the listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mirror/file_system.h"
#include "support/temp_folder.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::mirror {
namespace {

using test::attributes_of;
using test::filetime_of_unix;
using test::set_attributes;
using test::set_mtime;
using test::TempFolder;
using test::write_file;

TEST(ListingFigures, AreWhatStatusReportsOfEachEntry) {
    const TempFolder tmp;
    // Each case gives the content, time and attributes set on one file before listing.
    struct Made {
        const char* name;
        std::string content;
        std::uint64_t filetime;
        DWORD attributes;
    };
    // The cases cover an empty file, a time 100 ns short of a second, read-only plus hidden, two
    // times before 1970, and a non-ASCII name with a 70,000-byte size.
    const Made files[] = {
        {"empty.txt", "", filetime_of_unix(1'700'000'000), FILE_ATTRIBUTE_ARCHIVE},
        {"100 ns short of a second.txt", "abc", filetime_of_unix(1'700'000'000, 9'999'999), FILE_ATTRIBUTE_ARCHIVE},
        {"read-only and hidden.txt", "kept", filetime_of_unix(1'650'000'000, 4'321'987),
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
        {"half a second before 1970.txt", "old", filetime_of_unix(0, -5'000'000), FILE_ATTRIBUTE_ARCHIVE},
        {"1.5 s before 1970.txt", "older", filetime_of_unix(-1, -5'000'000), FILE_ATTRIBUTE_ARCHIVE},
        {"日本語のファイル.txt", std::string(70'000, 'j'), filetime_of_unix(1'600'000'000, 1),
         FILE_ATTRIBUTE_ARCHIVE},
    };
    for (const Made& made : files) {
        write_file(tmp / made.name, made.content);
        set_mtime(tmp / made.name, made.filetime);
        set_attributes(tmp / made.name, made.attributes);
    }
    test::make_folders(tmp / "folder");

    FileSystem& fs = real_file_system();
    std::vector<FolderEntry> entries;
    // list_folder returns an error code, so false means the listing succeeded.
    ASSERT_FALSE(fs.list_folder(tmp.path(), entries));
    // Six files and the folder, so the listing carries no entries for "." or "..".
    ASSERT_EQ(entries.size(), std::size(files) + 1);
    for (const FolderEntry& entry : entries) {
        SCOPED_TRACE(entry.name);
        // The real file system must give figures for every entry, the folder included, so the
        // change test never has to ask.
        ASSERT_TRUE(entry.figures);
        const std::string path = tmp / entry.name;
        EntryStatus status;
        ASSERT_FALSE(fs.status(path, status));
        EXPECT_EQ(entry.kind, status.kind);
        // Attributes are compared with the raw GetFileAttributes value, so the read-only and
        // hidden bits must both come through.
        EXPECT_EQ(entry.figures->attributes, attributes_of(path));
        if (entry.kind == EntryKind::folder) continue;  // a folder's size means nothing to the change test
        EXPECT_EQ(entry.figures->size, status.size);
        // Whole seconds must match status() for the negative times too, where the rounding
        // direction matters.
        EXPECT_EQ(entry.figures->mtime_seconds, status.mtime_seconds);
    }
}

}  // namespace
}  // namespace velmora::mirror
