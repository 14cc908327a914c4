// Counts the Win32 calls by which this test program opens an entry of the
// file system (CreateFileW and its kin, and NtCreateFile, by which the
// engine opens a name relative to a folder it holds) or starts a folder listing
// (FindFirstFileExW and its kin), while an object lives. It patches the
// program's own import address table: the engine is linked into the
// program statically, so each of its calls goes through that table.
#pragma once

#include <cstdint>

namespace velmora::test {

class Win32CallCount {
public:
    // Starts counting from zero; throws where CreateFileW is not among the
    // program's imports (nothing could be counted).
    Win32CallCount();
    Win32CallCount(const Win32CallCount&) = delete;
    Win32CallCount& operator=(const Win32CallCount&) = delete;
    // Puts the table back as it was.
    ~Win32CallCount();

    // CreateFileW, CreateFileA, CreateFile2, NtCreateFile.
    std::uint64_t opens() const;
    // FindFirstFileExW, FindFirstFileW, FindFirstFileA.
    std::uint64_t listings() const;
};

}  // namespace velmora::test
