// Small real trees and the files in them, made and read with the system's
// own calls (not through the engine), the same on Linux and on Windows.
// Paths are UTF-8 texts in the system's form, as the engine takes them; on
// Windows either separator is taken, and every call goes through the
// extended-length form, so that deep trees work too.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora::test {

// `relative` below `folder`, with each '/' in `relative` as the system's
// separator.
std::string joined(const std::string& folder, const std::string& relative);

// Writes entries below `root` from short descriptions, '/' between names
// on every system:
//   "a/b.txt"   a file holding its own description
//   "a/b/"      a folder
//   "a/l -> x"  a link with the text x (on Windows a symbolic link, to a
//               folder where x names one)
//   "a/h => b"  a hard link to the file at b (below `root`)
//   "a/p|"      a named pipe (not on Windows)
// Missing parent folders are made.
void build_tree(const std::string& root, const std::vector<std::string>& entries);

void make_folders(const std::string& path);
// Writes a file, making its missing parent folders.
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists_itself(const std::string& path);  // without following a final link
// Whether `path` is a folder, a final link not followed (on Windows a
// junction or folder link counts: the system keeps them as folders).
bool is_folder(const std::string& path);
// A link at `link` with the text `target`; false where the system would
// not make one.
bool make_link(const std::string& link, const std::string& target);
// A second name for the file at `existing`; false where the system would
// not make one.
bool make_hard_link(const std::string& link, const std::string& existing);
// A named pipe (a FIFO); throws where none can be made (always on Windows,
// which has none in its file system).
void make_pipe(const std::string& path);
// Removes `path` with everything below it, read-only entries too, links
// not followed.
void remove_tree(const std::string& path);

// The names of a folder's entries as the file system lists them (letter
// case as stored), sorted.
std::vector<std::string> names_in(const std::string& folder);

// What a tree holds, entry by entry, keyed by the path relative to `root`:
// "dir", the content of a file, or for a link "link -> target" ("link" on
// Windows, where junctions and links are reparse points alike). Links are
// not followed. The entries of `left_out` (relative to `root`) are passed
// over with everything in them, so that what stands beside a run's two
// trees can be compared before and after it.
std::map<std::string, std::string> snapshot(const std::string& root, const std::vector<std::string>& left_out = {});

// Every path below `root`, relative to it, links not followed. Unlike
// snapshot() it never opens an entry, so pipes are safe.
std::set<std::string> paths_under(const std::string& root);

// `paths` without each of `removed` and everything below it.
std::set<std::string> without(std::set<std::string> paths, const std::vector<std::string>& removed);

}  // namespace velmora::test
