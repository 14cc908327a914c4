/*
 * Registers the engine's error category, whose messages come from reason_text, and builds its
 * error codes and the nesting exception.
 */
#include "mirror/mirror_errors.h"

#include "mirror/run_words.h"

namespace velmora::mirror {

namespace {
class MirrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "velmora-mirror"; }
    std::string message(int code) const override { return std::string(reason_text(static_cast<mirror_errc>(code))); }
};
}  // namespace

const std::error_category& mirror_category() {
    // A function-local static gives a single category object, so codes compare equal by category
    // identity.
    static const MirrorCategory category;
    return category;
}

std::error_code make_error_code(mirror_errc e) { return {static_cast<int>(e), mirror_category()}; }

NestingTooDeep::NestingTooDeep(const std::string& folder)
    : std::runtime_error(nesting_too_deep_text(folder)) {}

}  // namespace velmora::mirror
