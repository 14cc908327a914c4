/*
 * Builds a fresh temporary name from TEMP_PREFIX, six characters drawn by a per-thread generator
 * seeded once from random_device, and TEMP_SUFFIX.
 */
#include "mirror/temp_names.h"

#include <random>


namespace velmora::mirror {

std::string temp_file_name() {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    // LETTERS holds 36 characters plus its terminating NUL, so sizeof is 37 and the picks run over
    // indexes 0 to 35.
    std::uniform_int_distribution<int> pick(0, sizeof LETTERS - 2);
    std::string name = TEMP_PREFIX;
    for (int i = 0; i < 6; ++i) name += LETTERS[pick(random)];
    return name + TEMP_SUFFIX;
}

}  // namespace velmora::mirror
