// POSIX: a missing folder on the way and a missing entry are the same
// ENOENT, so no error tells the first apart.
#include "common/system_errors.h"

namespace velmora {

bool is_missing_on_the_way(const std::error_code&) { return false; }

}  // namespace velmora
