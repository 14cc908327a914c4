// Every named value of an enum, read from the enum itself at compile time, so
// that a table over "all the codes" takes in a code added later without an
// edit. The compiler names a template's value argument in its function
// signature: by its enumerator's name where there is one, as a cast such as
// "(E)20" where there is none. GCC and Clang, MinGW's among them, write both
// forms the same way.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora::test {

namespace enum_detail {

template <auto Value>
constexpr bool is_named() {
    const std::string_view signature = __PRETTY_FUNCTION__;
    const std::size_t at = signature.rfind("Value = ");
    return at != std::string_view::npos && signature[at + 8] != '(' &&
           (signature[at + 8] < '0' || signature[at + 8] > '9') && signature[at + 8] != '-';
}

template <typename E, std::size_t... I>
std::vector<E> named_values(std::index_sequence<I...>) {
    constexpr std::array<bool, sizeof...(I)> named = {is_named<static_cast<E>(I)>()...};
    std::vector<E> values;
    for (std::size_t i = 0; i < named.size(); ++i)
        if (named[i]) values.push_back(static_cast<E>(i));
    return values;
}

}  // namespace enum_detail

// The enum's named values from 0 to Limit - 1, in order of value.
template <typename E, std::size_t Limit = 256>
std::vector<E> enum_values() {
    static_assert(std::is_enum_v<E>);
    return enum_detail::named_values<E>(std::make_index_sequence<Limit>{});
}

}  // namespace velmora::test
