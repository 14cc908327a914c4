#include "runlog/local_clock.h"

#include <array>

namespace velmora::runlog {

namespace {

// The thread-safe form of localtime: the log is written on the worker
// thread while the window may read the clock too.
std::tm to_local_time(std::time_t when) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    return local;
}

}  // namespace

std::string local_timestamp(std::time_t when) {
    const std::tm local = to_local_time(when);
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text.data(), length);
}

std::string local_timestamp_now() {
    return local_timestamp(std::time(nullptr));
}

}  // namespace velmora::runlog
