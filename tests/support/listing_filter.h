// A file system whose folder listings a test rewrites: each listing comes
// from the inner file system, then the test's function changes it (takes
// away what a listing carries, or adds what another system's listing
// would) before the caller sees it. Every other call is handed on.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/forwarding_file_system.h"

namespace velmora::test {

using ListingRewrite = std::function<void(const std::string& folder, std::vector<mirror::FolderEntry>& entries)>;

class ListingFilter : public ForwardingFileSystem {
public:
    explicit ListingFilter(ListingRewrite rewrite, mirror::FileSystem& inner = mirror::real_file_system())
        : ForwardingFileSystem(inner), rewrite_(std::move(rewrite)) {}

    std::error_code list_folder(const std::string& path, std::vector<mirror::FolderEntry>& entries) override {
        const std::error_code error = ForwardingFileSystem::list_folder(path, entries);
        rewrite_(path, entries);
        return error;
    }

private:
    ListingRewrite rewrite_;
};

// Listings with names and kinds alone, as on Linux: a run then asks for
// each entry's size and time.
inline void without_figures(const std::string&, std::vector<mirror::FolderEntry>& entries) {
    for (mirror::FolderEntry& entry : entries) entry.figures.reset();
}

// Listings that do not say what kind each entry is, as some file systems
// list: a pass then asks for each entry's kind itself.
inline void without_kinds(const std::string&, std::vector<mirror::FolderEntry>& entries) {
    for (mirror::FolderEntry& entry : entries) entry.kind = mirror::EntryKind::unknown;
}

}  // namespace velmora::test
