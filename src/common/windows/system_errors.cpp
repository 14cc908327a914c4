// Windows: the Win32 error category, worded by FormatMessageW.
#include <windows.h>

#include "common/windows/system_errors.h"

namespace velmora {

namespace {

std::string utf8_of(const wchar_t* text, int length) {
    // With no output buffer this call only measures the UTF-8 size in bytes; 0 on failure leaves
    // the result empty.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

class Win32Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "win32"; }

    std::string message(int code) const override {
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        // With no system text for the code, the reason gives the number as an unsigned value.
        if (length == 0 || text == nullptr) return "Win32 error " + std::to_string(static_cast<DWORD>(code));
        std::string utf8 = utf8_of(text, static_cast<int>(length));
        LocalFree(text);
        return one_line_reason(std::move(utf8));
    }

    std::error_condition default_error_condition(int code) const noexcept override {
        // Both not-found codes map to the portable condition, so comparing with
        // std::errc::no_such_file_or_directory matches them.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return std::make_error_condition(std::errc::no_such_file_or_directory);
        const std::error_condition condition = std::system_category().default_error_condition(code);
        // Any other code the system category would call "no such file" stays in this category and
        // equals no portable condition, so it cannot stand as proof of absence.
        if (condition == std::errc::no_such_file_or_directory) return {code, *this};
        return condition;
    }
};

}  // namespace

const std::error_category& win32_category() {
    static const Win32Category category;
    return category;
}

std::error_code win32_error(unsigned long code) { return {static_cast<int>(code), win32_category()}; }

std::error_code last_win32_error() { return win32_error(GetLastError()); }

bool is_missing_on_the_way(const std::error_code& error) {
    // The category is checked as well, so a code from another category with the same number does
    // not count.
    return error.category() == win32_category() && error.value() == ERROR_PATH_NOT_FOUND;
}

}  // namespace velmora
