// A Win32 handle that closes itself when it goes out of scope.
#pragma once

#include <windows.h>

namespace velmora::mirror::windows {

// Owns one handle alone: copies are deleted, so exactly one object closes it.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The source is left as INVALID_HANDLE_VALUE, so its destructor closes nothing and the handle
    // is closed once, by this object.
    Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            // The handle held before is closed first so that taking another leaks nothing; the
            // self check keeps it from closing the handle it is about to keep.
            if (valid()) CloseHandle(handle_);
            handle_ = other.handle_;
            other.handle_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

}  // namespace velmora::mirror::windows
