/*
 * Matches a listed name against the excluded names without regard to ASCII case.
 */
#include "mirror/exclude_names.h"

#include <algorithm>

namespace velmora::mirror {

namespace {
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool is_excluded(std::string_view name) {
    return std::any_of(EXCLUDE_NAMES.begin(), EXCLUDE_NAMES.end(), [name](std::string_view excluded) {
        // The excluded names are stored lower-case, so only the listed name is folded.
        return excluded.size() == name.size() &&
               std::equal(name.begin(), name.end(), excluded.begin(),
                          [](char a, char b) { return ascii_lower(a) == b; });
    });
}

}  // namespace velmora::mirror
