// The few file calls of the run log that differ between Windows and POSIX.
// Each throws std::system_error with the operating system's own wording.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace velmora::runlog {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens an existing file for reading its bytes.
FileHandle open_for_reading(const std::filesystem::path& path);

// Creates or empties a file for writing bytes.
FileHandle open_for_writing(const std::filesystem::path& path);

// Flushes the stream and has the system put the file's data on the disk.
void sync_to_disk(std::FILE* file);

// Closes the file, reporting a failure of the last write-back.
void close_file(FileHandle file);

// Renames `from` to `to`, replacing a file at `to` in one step.
void rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to`; fails with std::errc::file_exists when `to` exists.
void rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace velmora::runlog
