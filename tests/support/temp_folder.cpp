/*
 * Makes one test's folder by drawing random names under the system's temporary folder until
 * creating a folder with that name succeeds, then removes it with its contents on destruction.
 * temp_base() gives the base without a trailing separator, and make_new_folder() tells a name
 * already taken (try again) from a real failure (throw). Paths inside the folder come from
 * joined() in tree_files.
 */
#include "support/temp_folder.h"

#include <random>

#include "support/tree_files.h"

#ifdef _WIN32
#include <stdexcept>

#include "support/windows_files.h"
#else
#include <filesystem>
#include <system_error>
#endif

namespace velmora::test {

namespace {

#ifdef _WIN32
std::string temp_base() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    wchar_t long_temp[32768];
    // Resolves 8.3 short names in the temporary path; where that fails, the path as given is kept.
    if (GetLongPathNameW(temp, long_temp, 32768) == 0) wcscpy(long_temp, temp);
    std::string base = narrow(long_temp);
    // Drops the trailing backslash that GetTempPathW gives, so joined() adds no second one.
    if (!base.empty() && base.back() == '\\') base.pop_back();
    return base;
}

// Makes the folder `path`; false where something has the name already.
bool make_new_folder(const std::string& path) {
    if (CreateDirectoryW(long_form(path).c_str(), nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        throw std::runtime_error("cannot create " + path + ": " + win32_message(GetLastError()));
    return false;
}
#else
std::string temp_base() {
    std::string base = std::filesystem::temp_directory_path().string();
    // The size check keeps a base of "/" whole.
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

bool make_new_folder(const std::string& path) {
    std::error_code taken;
    // An existing folder gives false without an error, which sends the constructor round for a new
    // name.
    if (std::filesystem::create_directory(path, taken)) return true;
    if (taken) throw std::filesystem::filesystem_error("cannot make a test folder", path, taken);
    return false;
}
#endif

// A new random name. Its length counts: the deepest paths of the suites
// are measured to just fit the system's limit below the folder.
std::string fresh_name(std::random_device& random) {
#ifdef _WIN32
    return "velmora-win-" + std::to_string(random()) + std::to_string(random());
#else
    return "velmora-test-" + std::to_string(random());
#endif
}

}  // namespace

TempFolder::TempFolder() {
    std::random_device random;
    const std::string base = temp_base();
    // Repeats only while the drawn name is already taken; any other failure throws out of the
    // constructor.
    do {
        path_ = joined(base, fresh_name(random));
    } while (!make_new_folder(path_));
}

TempFolder::~TempFolder() { remove_tree(path_); }

std::string TempFolder::operator/(const std::string& relative) const { return joined(path_, relative); }

}  // namespace velmora::test
