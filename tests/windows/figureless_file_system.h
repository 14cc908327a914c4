// Lists folders without their figures, as a file system whose listing gives
// names and kinds alone: each change test then asks for both entries.
#pragma once

#include <string>
#include <vector>

#include "support/forwarding_file_system.h"

namespace velmora::test {

class FigurelessFileSystem final : public ForwardingFileSystem {
public:
    std::error_code list_folder(const std::string& path, std::vector<mirror::FolderEntry>& entries) override {
        const std::error_code error = ForwardingFileSystem::list_folder(path, entries);
        for (mirror::FolderEntry& entry : entries) entry.figures.reset();
        return error;
    }
};

// Both ways a run learns an entry's size and time: from the listings, or by
// asking for it.
struct ListingWay {
    const char* name;
    mirror::FileSystem& fs;
};

inline std::vector<ListingWay> listing_ways() {
    static FigurelessFileSystem figureless;
    return {{"with listing figures", mirror::real_file_system()}, {"without listing figures", figureless}};
}

}  // namespace velmora::test
