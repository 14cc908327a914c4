// The few calls of the run log writer that differ between Windows and POSIX;
// each platform's side lies in posix/system_calls.cpp and
// windows/system_calls.cpp.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace velmora::runlog {

// Opens `path` as a byte stream: an existing file for reading, or a new or
// emptied one for writing. As std::fopen: null on a failure, with errno set.
std::FILE* open_stream(const std::filesystem::path& path, bool for_writing);

// Has the system put the data of the (already flushed) stream on the disk.
// As fsync: 0, or -1 with errno set.
int commit_to_disk(std::FILE* file);

// Renames `from` to `to`, replacing a file at `to` in one step. Throws
// std::system_error with the operating system's own wording.
void rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to`; throws std::system_error with
// std::errc::file_exists when `to` exists, with the operating system's own
// wording on any other failure.
void rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// `when` in local time, safe to call from any thread: the log is written on
// the worker thread while the window may read the clock too.
std::tm to_local_time(std::time_t when);

}  // namespace velmora::runlog
