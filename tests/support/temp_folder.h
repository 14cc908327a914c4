// A fresh folder for one test under the system's temporary folder, with a
// random name (process numbers come round again, and a folder an earlier
// test could not remove must not become this one), removed with its
// contents at the end: read-only entries too, links never followed.
#pragma once

#include <string>

namespace velmora::test {

class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    // The folder as the engine takes a path: UTF-8 text in the system's
    // form, with the long names on Windows (the temporary folder may be
    // given with 8.3 names; the tests compare with paths the system
    // resolves).
    const std::string& path() const { return path_; }
    // The path of `relative` inside the folder (see joined()).
    std::string operator/(const std::string& relative) const;

private:
    std::string path_;
};

}  // namespace velmora::test
