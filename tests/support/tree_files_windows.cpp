// The tree and file helpers on Windows, with the wide-character calls in the
// extended-length form.
#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "mirror/windows/handle.h"
#include "support/tree_files.h"
#include "support/windows_files.h"

namespace velmora::test {

namespace {

using mirror::windows::Handle;

// Throws with the operation, the path and the system's wording of the current GetLastError code,
// so it has to run before any other Win32 call can replace that code.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + win32_message(GetLastError()));
}

// Turns every forward slash into a backslash, so "C:/t/a" becomes "C:\t\a"; the code below splits
// and compares paths on '\\' only.
std::string with_backslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Goes through the extended-length form, and FILE_FLAG_BACKUP_SEMANTICS lets the same call open
// folders as well as files; the Handle may be invalid, so callers check valid().
Handle open(const std::string& path, DWORD access, DWORD disposition) {
    return Handle(CreateFileW(long_form(path).c_str(), access, 7, nullptr, disposition, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr));
}

// Every entry of a folder but "." and "..", with its attributes.
std::vector<WIN32_FIND_DATAW> entries_of(const std::string& folder) {
    std::vector<WIN32_FIND_DATAW> entries;
    WIN32_FIND_DATAW found;
    // The pattern folder\* lists every entry; a folder that cannot be searched gives an empty list
    // rather than an error.
    const HANDLE search = FindFirstFileW((long_form(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return entries;
    // FindFirstFileW has already filled `found` with the first entry, so the do-while handles it
    // before asking for the next one.
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") entries.push_back(found);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

// Any reparse point counts as a link here, whatever kind of reparse point it is.
bool is_link(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool is_folder(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Each entry below `root` in the order a walk meets it, as (path relative
// to `root`, entry), links not entered; `enter` says whether to go into a
// folder.
void walk(const std::string& root, const std::string& relative,
          const std::function<bool(const std::string&, const WIN32_FIND_DATAW&)>& enter) {
    // The top level has an empty relative path and uses `root` as is; for root C:\t and relative
    // a, the folder is C:\t\a and its entry b is reported as a\b.
    const std::string folder = relative.empty() ? root : root + "\\" + relative;
    for (const WIN32_FIND_DATAW& entry : entries_of(folder)) {
        const std::string name = narrow(entry.cFileName);
        const std::string inner = relative.empty() ? name : relative + "\\" + name;
        // `enter` is asked about every entry, including files and links, but its answer only
        // matters for a real folder; a folder link is reported yet never descended into, so a link
        // back to an ancestor cannot loop.
        if (enter(inner, entry) && is_folder(entry) && !is_link(entry)) walk(root, inner, enter);
    }
}

void remove_with_calls(const std::string& folder) {
    for (const WIN32_FIND_DATAW& entry : entries_of(folder)) {
        const std::string path = folder + "\\" + narrow(entry.cFileName);
        const std::wstring api = long_form(path);
        // Clearing the attributes first lets read-only files and folders be deleted.
        SetFileAttributesW(api.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Only real folders are emptied first; a folder link is removed as the link itself by
        // RemoveDirectoryW, never through what it leads to.
        if (is_folder(entry) && !is_link(entry)) remove_with_calls(path);
        if (is_folder(entry)) {
            RemoveDirectoryW(api.c_str());
        } else {
            DeleteFileW(api.c_str());
        }
    }
    SetFileAttributesW(long_form(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(long_form(folder).c_str());
}

}  // namespace

// Creates each folder on the path from the top down; the search starts at index 3 to pass a drive
// root such as "C:\", so C:\a\b creates C:\a, then C:\a\b, and an existing folder is accepted.
void make_folders(const std::string& given) {
    const std::string path = with_backslashes(given);
    for (std::size_t at = path.find('\\', 3);; at = path.find('\\', at + 1)) {
        const std::string prefix = path.substr(0, at);
        if (!CreateDirectoryW(long_form(prefix).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            fail("cannot create", prefix);
        // The last cut is npos, so substr has already taken the whole path before the loop ends.
        if (at == std::string::npos) return;
    }
}

void write_file(const std::string& given, const std::string& content) {
    const std::string path = with_backslashes(given);
    // The parent folders are made first, and CREATE_ALWAYS then replaces any file already at the
    // path.
    make_folders(path.substr(0, path.rfind('\\')));
    const Handle file = open(path, GENERIC_WRITE, CREATE_ALWAYS);
    if (!file.valid()) fail("cannot write", path);
    DWORD written = 0;
    WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
}

std::string read_file(const std::string& path) {
    const Handle file = open(path, GENERIC_READ, OPEN_EXISTING);
    if (!file.valid()) fail("cannot read", path);
    std::string content;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr) && count > 0) content.append(buffer, count);
    return content;
}

// Counts a path as present when its attributes can be read at all.
bool exists_itself(const std::string& path) { return attributes_of(path) != INVALID_FILE_ATTRIBUTES; }

bool is_folder(const std::string& path) {
    const DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool make_link(const std::string& link, const std::string& target) {
    const std::string text = with_backslashes(target);
    // Absolute means a drive letter (":" as the second character) or a leading "\\"; any other
    // target is resolved from the link's folder, so link C:\t\l with target x is checked at
    // C:\t\x.
    const bool absolute = text.size() > 1 && (text[1] == ':' || text.starts_with("\\\\"));
    const std::string seen = absolute ? text : with_backslashes(link).substr(0, with_backslashes(link).rfind('\\')) + "\\" + text;
    const DWORD attributes = attributes_of(seen);
    const bool to_folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The link kind follows what the target is now, and a missing target gets a file link; the
    // text stored is the backslashed target, not the resolved path.
    return to_folder ? make_folder_symlink(link, text) : make_file_symlink(link, text);
}

bool make_hard_link(const std::string& link, const std::string& existing) {
    return CreateHardLinkW(long_form(link).c_str(), long_form(existing).c_str(), nullptr) != 0;
}

void make_pipe(const std::string& path) { throw std::runtime_error("no named pipes on Windows: " + path); }

// Under Wine the tree is removed from the Unix side, which never follows
// a link: Wine shows a Unix link as the folder it leads to.
void remove_tree(const std::string& path) {
    const std::string unix_path = unix_path_of(path);
    // Under Wine the tree goes through rm -rf, counted done once the path is gone; elsewhere, or
    // when that does not finish, it is removed with Win32 calls.
    if (!unix_path.empty() && run_unix({"/bin/rm", "-rf", unix_path}, [&] { return !exists_itself(path); })) return;
    remove_with_calls(with_backslashes(path));
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const WIN32_FIND_DATAW& entry : entries_of(folder)) names.push_back(narrow(entry.cFileName));
    // Sorted by the bytes of the UTF-8 names, so the order does not depend on the order the search
    // returns.
    std::sort(names.begin(), names.end());
    return names;
}

// Maps each relative path to "link", "dir" or the file's bytes; a left_out entry must match a
// whole relative path, and a left-out folder is neither recorded nor entered.
std::map<std::string, std::string> snapshot(const std::string& given, const std::vector<std::string>& left_out) {
    const std::string root = with_backslashes(given);
    std::vector<std::string> passed_over;
    for (const std::string& entry : left_out) passed_over.push_back(with_backslashes(entry));
    std::map<std::string, std::string> out;
    walk(root, "", [&](const std::string& inner, const WIN32_FIND_DATAW& entry) {
        if (std::find(passed_over.begin(), passed_over.end(), inner) != passed_over.end()) return false;
        // The link test comes first because a folder link carries both the reparse and the
        // directory attribute.
        out[inner] = is_link(entry) ? "link" : is_folder(entry) ? "dir" : read_file(root + "\\" + inner);
        return true;
    });
    return out;
}

std::set<std::string> paths_under(const std::string& root) {
    std::set<std::string> paths;
    walk(with_backslashes(root), "", [&](const std::string& inner, const WIN32_FIND_DATAW&) {
        paths.insert(inner);
        return true;
    });
    return paths;
}

}  // namespace velmora::test
