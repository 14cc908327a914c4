// The tree and file helpers on POSIX systems, through std::filesystem.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "support/tree_files.h"

namespace velmora::test {

namespace fs = std::filesystem;

// This overload throws filesystem_error on failure, so a test stops at once.
void make_folders(const std::string& path) { fs::create_directories(path); }

void write_file(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    // Binary mode keeps the bytes as given, with no newline translation. The stream is a
    // temporary, closed at the end of the line.
    std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // Copies the whole file. Where it cannot be opened, nothing is copied and the result is empty.
    content << in.rdbuf();
    return content.str();
}

// symlink_status does not follow the link, so a link whose target is missing still counts.
bool exists_itself(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

bool is_folder(const std::string& path) { return fs::is_directory(fs::symlink_status(path)); }

bool make_link(const std::string& link, const std::string& target) {
    std::error_code error;
    // The target text comes first and is stored as given, relative or not.
    fs::create_symlink(target, link, error);
    return !error;
}

bool make_hard_link(const std::string& link, const std::string& existing) {
    // link() takes the existing name first, then the new one.
    return ::link(existing.c_str(), link.c_str()) == 0;
}

void make_pipe(const std::string& path) {
    // Made readable and writable by its owner only.
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make a named pipe at " + path);
}

void remove_tree(const std::string& path) {
    std::error_code ignored;
    // remove_all returns -1 only on an error. Otherwise everything is gone.
    if (fs::remove_all(path, ignored) != static_cast<std::uintmax_t>(-1)) return;
    // A folder without write permission keeps its entries from a user
    // other than root: give every folder its owner's permissions back.
    for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // Links are passed over so that permissions are never changed through them on what they
        // point at.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // The second try runs once the folders are writable again; any error left is ignored.
    fs::remove_all(path, ignored);
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    // The listing order is unspecified, hence the sort.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> snapshot(const std::string& root, const std::vector<std::string>& left_out) {
    std::map<std::string, std::string> entries;
    // A root that is not there gives an empty map.
    if (!fs::exists(fs::symlink_status(root))) return entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(root).string();
        // A left-out entry must match the relative path exactly. It is left out of the map, and
        // nothing below it is visited.
        if (std::find(left_out.begin(), left_out.end(), relative) != left_out.end()) {
            it.disable_recursion_pending();
        } else if (it->is_symlink()) {
            entries[relative] = "link -> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            entries[relative] = "dir";
        } else {
            // Files and any other entry are read whole, which is why paths_under() is used where
            // pipes may be.
            entries[relative] = read_file(it->path());
        }
    }
    return entries;
}

std::set<std::string> paths_under(const std::string& root) {
    std::set<std::string> paths;
    // Only the names are taken; no entry is opened.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        paths.insert(it->path().lexically_relative(root).string());
    return paths;
}

}  // namespace velmora::test
