// bench_tree: makes the benchmark's trees, the same bytes on every run.
//   bench_tree tree DIR FILES    FILES small files (1 B to 4 KiB) in folders
//                                 DIR/dNNN/sNN/ of 50 files each, 50 per dNNN
//   bench_tree change DIR FILES  on a tree made by `tree`: about 1 % of the
//                                 files changed, 1 % added, 1 % removed
//   bench_tree big FILE MIB      one file of MIB mebibytes
// One process writes everything, relative to open folders: one shell command
// per file would take longer than the runs being timed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t files_per_folder = 50;
constexpr std::uint64_t folders_per_top = 50;
constexpr std::uint64_t max_size = 4096;
constexpr std::int64_t base_mtime = 1'700'000'000;  // November 2023
constexpr std::int64_t one_day = 86'400;
constexpr std::uint64_t change_salt = 0x5eed'c4a9'e000'0001;

// splitmix64: a well-mixed, cheap hash of a counter.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e37'79b9'7f4a'7c15;
    x = (x ^ (x >> 30)) * 0xbf58'476d'1ce4'e5b9;
    x = (x ^ (x >> 27)) * 0x94d0'49bb'1331'11eb;
    return x ^ (x >> 31);
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_tree: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// Fills `buffer` with bytes drawn from `seed`.
void fill(std::vector<char>& buffer, std::uint64_t seed) {
    for (std::size_t at = 0; at < buffer.size(); at += sizeof seed) {
        const std::uint64_t word = mix(seed++);
        std::memcpy(buffer.data() + at, &word, std::min(sizeof word, buffer.size() - at));
    }
}

std::string folder_of(std::uint64_t file) {
    char name[32];
    const std::uint64_t folder = file / files_per_folder;
    std::snprintf(name, sizeof name, "d%03llu/s%02llu", static_cast<unsigned long long>(folder / folders_per_top),
                  static_cast<unsigned long long>(folder % folders_per_top));
    return name;
}

std::string file_name(char prefix, std::uint64_t file) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%02llu.bin", prefix, static_cast<unsigned long long>(file % files_per_folder));
    return name;
}

std::size_t size_of(std::uint64_t file) { return static_cast<std::size_t>(1 + mix(file) % max_size); }

struct timespec mtime_of(std::uint64_t file) {
    return {base_mtime + static_cast<std::int64_t>(file % 100'000), static_cast<long>(mix(~file) % 1'000'000'000)};
}

void write_all(int fd, const std::vector<char>& data, const std::string& what) {
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) fail(what);
        done += static_cast<std::size_t>(n);
    }
}

// Writes one file in the open folder `dir`, replacing any file of that name.
void write_file(int dir, const std::string& name, std::size_t size, std::uint64_t seed, struct timespec mtime) {
    std::vector<char> data(size);
    fill(data, seed);
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(name);
    write_all(fd, data, name);
    const struct timespec times[2] = {mtime, mtime};
    if (::futimens(fd, times) != 0) fail(name);
    if (::close(fd) != 0) fail(name);
}

// Opens the folder holding `file` below `root`, making it when `create` is set.
int open_folder(const std::string& root, std::uint64_t file, bool create) {
    const std::string folder = root + "/" + folder_of(file);
    if (create) {
        ::mkdir(folder.substr(0, folder.size() - 4).c_str(), 0755);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) fail(folder);
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(folder);
    return fd;
}

void make_tree(const std::string& root, std::uint64_t files) {
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) fail(root);
    int dir = -1;
    for (std::uint64_t file = 0; file < files; ++file) {
        if (file % files_per_folder == 0) {
            if (dir >= 0) ::close(dir);
            dir = open_folder(root, file, true);
        }
        write_file(dir, file_name('f', file), size_of(file), file << 16, mtime_of(file));
    }
    if (dir >= 0) ::close(dir);
    std::printf("made %llu files in %llu folders\n", static_cast<unsigned long long>(files),
                static_cast<unsigned long long>((files + files_per_folder - 1) / files_per_folder));
}

// Each file draws one number: 0 changes it, 1 removes it, 2 adds a new file
// beside it. Half of the changed files get other content of another size,
// half only a modification time a day later; both are a day newer.
void change_tree(const std::string& root, std::uint64_t files) {
    std::uint64_t changed = 0, added = 0, removed = 0;
    for (std::uint64_t file = 0; file < files; ++file) {
        const std::uint64_t draw = mix(file ^ change_salt);
        const std::uint64_t choice = draw % 100;
        if (choice > 2) continue;
        const int dir = open_folder(root, file, false);
        const std::string name = file_name('f', file);
        struct timespec later = mtime_of(file);
        later.tv_sec += one_day;
        if (choice == 0) {
            if ((draw >> 32) & 1) {
                const std::size_t size = 1 + (size_of(file) + draw % (max_size - 1)) % max_size;
                write_file(dir, name, size, draw, later);
            } else {
                const struct timespec times[2] = {later, later};
                if (::utimensat(dir, name.c_str(), times, 0) != 0) fail(name);
            }
            ++changed;
        } else if (choice == 1) {
            if (::unlinkat(dir, name.c_str(), 0) != 0) fail(name);
            ++removed;
        } else {
            write_file(dir, file_name('g', file), size_of(draw), draw, later);
            ++added;
        }
        ::close(dir);
    }
    std::printf("changed=%llu added=%llu removed=%llu\n", static_cast<unsigned long long>(changed),
                static_cast<unsigned long long>(added), static_cast<unsigned long long>(removed));
}

void make_big_file(const std::string& path, std::uint64_t mebibytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(path);
    std::vector<char> chunk(std::size_t{1} << 20);
    for (std::uint64_t i = 0; i < mebibytes; ++i) {
        fill(chunk, i << 20);
        write_all(fd, chunk, path);
    }
    if (::close(fd) != 0) fail(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s tree DIR FILES | change DIR FILES | big FILE MIB\n", argv[0]);
        return 2;
    }
    const std::string command = argv[1];
    const std::string path = argv[2];
    const std::uint64_t count = std::strtoull(argv[3], nullptr, 10);
    if (command == "tree") {
        make_tree(path, count);
    } else if (command == "change") {
        change_tree(path, count);
    } else if (command == "big") {
        make_big_file(path, count);
    } else {
        std::fprintf(stderr, "bench_tree: unknown command %s\n", command.c_str());
        return 2;
    }
    return 0;
}
