// A fresh folder for one test under the system's temporary folder, removed
// with its contents afterwards. Portable: the same helper serves the Linux
// and the Windows builds of the tests.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace velmora::test {

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("velmora-test-" + std::to_string(random()));
            std::error_code taken;
            if (std::filesystem::create_directory(path_, taken)) return;
            if (taken) throw std::filesystem::filesystem_error("cannot make a test folder", path_, taken);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    // The path of `relative` inside the folder, as a string.
    std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace velmora::test
