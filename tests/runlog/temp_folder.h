// A fresh folder for one test, removed with its contents afterwards.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::runlog::testing {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        for (;;) {
            // Tries random names under the system temp folder until one is newly created.
            // create_directory returns false when the name already exists and throws on other
            // failures.
            path_ = fs::temp_directory_path() / ("velmora-runlog-" + std::to_string(random()));
            if (fs::create_directory(path_)) return;
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void write_bytes(const fs::path& path, const std::string& bytes) {
    // Binary mode writes the bytes exactly as given, with no line-end translation.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // Binary mode keeps CR bytes, so line-end tests see the file as written.
    bytes << in.rdbuf();
    return bytes.str();
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Sorted because directory_iterator gives no set order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace velmora::runlog::testing
