/*
 * Reads whole files and replaces a file by writing a sibling temporary, flushing it to disk and
 * renaming it over the target. Each failure throws std::system_error with errno, or EIO where
 * errno stayed zero. A throw between opening the temporary and the rename removes the temporary
 * through the TemporaryFile guard.
 */
#include "runlog/atomic_file.h"

#include <array>
#include <cerrno>
#include <system_error>

#include "runlog/platform_file.h"

namespace velmora::runlog {

namespace {

// Removes the temporary file unless the rename has taken it over.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!released_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    void release() noexcept { released_ = true; }

private:
    std::filesystem::path path_;
    bool released_ = false;
};

void write_all(std::FILE* file, std::string_view bytes) {
    // Cleared first, so that a value left by an earlier call is not reported for this write.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
    }
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& path) {
    const FileHandle file = open_for_reading(path);
    std::string bytes;
    std::array<char, 64 * 1024> buffer{};
    while (true) {
        errno = 0;
        const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get());
        bytes.append(buffer.data(), count);
        // A full buffer means more may follow. A short read ends the loop at end of file or on an
        // error, which ferror tells apart.
        if (count == buffer.size()) continue;
        if (std::ferror(file.get())) {
            throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
        }
        return bytes;
    }
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
    std::filesystem::path temporary = target;
    // For "run.log" the temporary is "run.log.tmp", in the same folder as the target.
    temporary += ".tmp";
    return temporary;
}

void replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    const std::filesystem::path temporary_path = temporary_path_for(target);
    FileHandle file = open_for_writing(temporary_path);
    // Guards the temporary from here on, so a throw from the write, sync, close or rename removes
    // it.
    TemporaryFile temporary(temporary_path);
    write_all(file.get(), bytes);
    sync_to_disk(file.get());
    close_file(std::move(file));
    rename_replacing(temporary_path, target);
    // Released only after the rename, since the temporary path no longer names a file once the
    // rename has succeeded.
    temporary.release();
}

}  // namespace velmora::runlog
