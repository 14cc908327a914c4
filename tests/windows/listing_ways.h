// Both ways a run learns an entry's size and time on Windows: from the
// listings, or by asking for it (listings without their figures, as a file
// system whose listing gives names and kinds alone: each change test then
// asks for both entries).
#pragma once

#include <vector>

#include "mirror/file_system.h"
#include "support/listing_filter.h"

namespace velmora::test {

struct ListingWay {
    const char* name;
    mirror::FileSystem& fs;
};

inline std::vector<ListingWay> listing_ways() {
    static ListingFilter figureless(without_figures);
    return {{"with listing figures", mirror::real_file_system()}, {"without listing figures", figureless}};
}

}  // namespace velmora::test
