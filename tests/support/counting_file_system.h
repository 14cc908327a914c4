// Counts the calls a pass makes on the file-system interface, by kind, and
// hands each on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/forwarding_file_system.h"

namespace velmora::test {

// Call counts by kind. Status, link_status, list_folder and enter_folder each have a counter; the
// four operations that change the tree share changes.
struct FileSystemCalls {
    std::uint64_t status = 0;
    std::uint64_t link_status = 0;
    std::uint64_t list_folder = 0;
    std::uint64_t enter_folder = 0;  // a folder opened and held for a walk
    std::uint64_t changes = 0;  // create_folders, copy_file, the two removals
    // The sum of all five counters.
    std::uint64_t total() const { return status + link_status + list_folder + enter_folder + changes; }
};

// Each override adds to its counter before forwarding, so a call is counted even when the
// forwarded call fails. folders_above has no override here and adds to no counter.
class CountingFileSystem final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    const FileSystemCalls& calls() const { return calls_; }

    std::error_code status(const std::string& path, mirror::EntryStatus& out) override {
        ++calls_.status;
        return ForwardingFileSystem::status(path, out);
    }
    std::error_code link_status(const std::string& path, mirror::EntryStatus& out) override {
        ++calls_.link_status;
        return ForwardingFileSystem::link_status(path, out);
    }
    std::error_code list_folder(const std::string& path, std::vector<mirror::FolderEntry>& entries) override {
        ++calls_.list_folder;
        return ForwardingFileSystem::list_folder(path, entries);
    }
    std::error_code enter_folder(const std::string& path, mirror::Links links, mirror::EntryStatus& out) override {
        ++calls_.enter_folder;
        return ForwardingFileSystem::enter_folder(path, links, out);
    }
    std::error_code create_folders(const std::string& path) override {
        ++calls_.changes;
        return ForwardingFileSystem::create_folders(path);
    }
    std::error_code copy_file(const std::string& from, const std::string& to, mirror::LeftTemp& left) override {
        ++calls_.changes;
        return ForwardingFileSystem::copy_file(from, to, left);
    }
    std::error_code remove_entry(const std::string& path, const mirror::FileId& parent) override {
        ++calls_.changes;
        return ForwardingFileSystem::remove_entry(path, parent);
    }
    std::error_code remove_folder_tree(const std::string& path, const mirror::FileId& parent) override {
        ++calls_.changes;
        return ForwardingFileSystem::remove_folder_tree(path, parent);
    }

private:
    FileSystemCalls calls_;
};

}  // namespace velmora::test
