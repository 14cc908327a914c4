/*
 * Reads, rewrites and renames the run log on disk. Reading pulls the whole file through a fixed
 * buffer. Rewriting writes a temporary file beside the target, flushes and syncs it, closes it and
 * renames it over the target; a guard removes the temporary file on any failure before the rename
 * completes. Failures become std::system_error from errno, with EIO when errno was left at zero.
 */
#include "runlog/log_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "runlog/system_calls.h"

namespace velmora::runlog {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    // Lets a FileHandle close its stream on any exit path, ignoring the result; close_file is used
    // where the result matters.
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void throw_errno(int error) {
    throw std::system_error(error, std::generic_category());
}

FileHandle open_file(const fs::path& path, bool for_writing) {
    // errno is cleared so that a failure setting no error code is reported as EIO rather than as a
    // stale value.
    errno = 0;
    std::FILE* file = open_stream(path, for_writing);
    if (file == nullptr) throw_errno(errno != 0 ? errno : EIO);
    return FileHandle(file);
}

// Opens an existing file for reading its bytes.
FileHandle open_for_reading(const fs::path& path) {
    return open_file(path, false);
}

// Creates or empties a file for writing bytes.
FileHandle open_for_writing(const fs::path& path) {
    return open_file(path, true);
}

// Flushes the stream and has the system put the file's data on the disk.
void sync_to_disk(std::FILE* file) {
    errno = 0;
    if (std::fflush(file) != 0) throw_errno(errno != 0 ? errno : EIO);
    if (commit_to_disk(file) != 0) throw_errno(errno);
}

// Closes the file, reporting a failure of the last write-back.
void close_file(FileHandle file) {
    errno = 0;
    // The handle is released first so that the deleter does not close the stream a second time.
    if (std::fclose(file.release()) != 0) throw_errno(errno != 0 ? errno : EIO);
}

}  // namespace

// --- Finding and reading the log ---

fs::path followed_link(const fs::path& log_path) {
    constexpr int MAX_HOPS = 40;
    fs::path file = log_path;
    std::error_code error;
    // At most 40 links are followed, so a link cycle ends. A failed test or read stops at the last
    // path reached, which may not exist yet.
    for (int hop = 0; hop < MAX_HOPS && fs::is_symlink(file, error); ++hop) {
        const fs::path target = fs::read_symlink(file, error);
        if (error) break;
        // A relative link target is taken from the link's own folder.
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

bool passes_existence_test(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::string read_whole_file(const fs::path& path) {
    const FileHandle file = open_for_reading(path);
    std::string bytes;
    std::array<char, 64 * 1024> buffer{};
    while (true) {
        errno = 0;
        const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get());
        bytes.append(buffer.data(), count);
        // A full buffer means more may follow. A short read ends the loop, either at end of file
        // or on an error that ferror reports.
        if (count == buffer.size()) continue;
        if (std::ferror(file.get())) {
            throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
        }
        return bytes;
    }
}

// --- Writing the log anew ---

namespace {

// Removes the temporary file unless the rename has taken it over.
class TemporaryFile {
public:
    explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // Removal errors are ignored so that the destructor never throws.
    ~TemporaryFile() {
        if (!released_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    void release() noexcept { released_ = true; }

private:
    fs::path path_;
    bool released_ = false;
};

void write_all(std::FILE* file, std::string_view bytes) {
    errno = 0;
    // A short write counts as a failure.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
    }
}

}  // namespace

fs::path temporary_path_for(const fs::path& target) {
    fs::path temporary = target;
    temporary += ".tmp";
    return temporary;
}

void replace_file_atomically(const fs::path& target, std::string_view bytes) {
    const fs::path temporary_path = temporary_path_for(target);
    FileHandle file = open_for_writing(temporary_path);
    // The guard is made only after the open succeeds, so a failed open removes nothing.
    TemporaryFile temporary(temporary_path);
    write_all(file.get(), bytes);
    // Syncing before the rename keeps the target from being replaced by a file whose data is not
    // yet on the disk.
    sync_to_disk(file.get());
    close_file(std::move(file));
    rename_replacing(temporary_path, target);
    // After the rename the temporary path no longer names the written file, so the guard must not
    // remove anything.
    temporary.release();
}

// --- Keeping an unreadable log aside ---

namespace {

constexpr int MAX_ATTEMPTS = 100;

// "2025-01-02 09:30:15" → "20250102-093015".
std::string timestamp_digits(std::string_view timestamp) {
    std::string digits;
    for (const char c : timestamp) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c == ' ') {
            digits += '-';
        }
    }
    return digits;
}

}  // namespace

fs::path kept_log_path(const fs::path& log_path, std::string_view timestamp, int attempt) {
    fs::path name = log_path.stem();
    name += "_" + timestamp_digits(timestamp);
    // The first attempt has no number, so "_2" is the first suffix.
    if (attempt > 1) name += "_" + std::to_string(attempt);
    name += log_path.extension();
    return log_path.parent_path() / name;
}

fs::path keep_log_aside(const fs::path& log_path, std::string_view timestamp) {
    for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
        const fs::path kept = kept_log_path(log_path, timestamp, attempt);
        try {
            rename_without_replacing(log_path, kept);
            return kept;
        } catch (const std::system_error& error) {
            // Only a taken name moves on to the next attempt; any other failure ends the search at
            // once.
            if (error.code() != std::errc::file_exists) throw;
        }
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists));
}

}  // namespace velmora::runlog
