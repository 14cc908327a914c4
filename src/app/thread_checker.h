// Hints for ThreadSanitizer where Qt orders two threads: Qt's libraries are
// not built with it, so it cannot see that a blocking queued call hands the
// worker's operation to the GUI thread and back, and would take the hand-over
// for a race. In every other build they are nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VELMORA_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_THREAD_CHECKER 1
#endif
#endif

#ifdef VELMORA_THREAD_CHECKER
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace velmora::app::thread_checker {

// What this thread did before release(key) happens before what another
// thread does after acquire(key).
inline void release([[maybe_unused]] void* key) {
#ifdef VELMORA_THREAD_CHECKER
    __tsan_release(key);
#endif
}

inline void acquire([[maybe_unused]] void* key) {
#ifdef VELMORA_THREAD_CHECKER
    __tsan_acquire(key);
#endif
}

// While it lives, the memory this thread touches is not watched: for what Qt
// makes on one thread and uses on the other (the queued call's copy of the
// operation).
class Unwatched {
public:
    Unwatched() {
#ifdef VELMORA_THREAD_CHECKER
        __tsan_ignore_thread_begin();
#endif
    }
    ~Unwatched() {
#ifdef VELMORA_THREAD_CHECKER
        __tsan_ignore_thread_end();
#endif
    }
    Unwatched(const Unwatched&) = delete;
    Unwatched& operator=(const Unwatched&) = delete;
};

}  // namespace velmora::app::thread_checker
