// A file system that hands every call to another one. Test doubles derive
// from it and override only the calls they change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mirror/file_system.h"

namespace velmora::test {

// Each override passes its arguments unchanged to inner_ and returns what it returns, with the out
// parameters as the inner system fills them. A double that overrides one call therefore lets every
// other call reach the wrapped system exactly as the caller made it.
class ForwardingFileSystem : public mirror::FileSystem {
public:
    // Only a reference is kept, so the wrapped system must outlive this one. With no argument the
    // double wraps real_file_system() and acts on the machine's real files.
    explicit ForwardingFileSystem(mirror::FileSystem& inner = mirror::real_file_system()) : inner_(inner) {}

    void begin_walk() override { inner_.begin_walk(); }
    void end_walk() override { inner_.end_walk(); }
    std::error_code enter_folder(const std::string& path, mirror::Links links, mirror::EntryStatus& out) override {
        return inner_.enter_folder(path, links, out);
    }
    void leave_folder(const std::string& path) override { inner_.leave_folder(path); }
    std::error_code folders_above(const std::string& path, std::vector<mirror::EntryStatus>& out) override {
        return inner_.folders_above(path, out);
    }
    std::error_code may_show_device(const std::string& root, const mirror::FileId& root_id, std::uint64_t device,
                                    bool& out) override {
        return inner_.may_show_device(root, root_id, device, out);
    }
    std::error_code sits_in_tree(const std::string& folder, const std::string& root, bool& out) override {
        return inner_.sits_in_tree(folder, root, out);
    }
    std::error_code status(const std::string& path, mirror::EntryStatus& out) override {
        return inner_.status(path, out);
    }
    std::error_code link_status(const std::string& path, mirror::EntryStatus& out) override {
        return inner_.link_status(path, out);
    }
    // Entries are appended by the inner system alone; this layer neither clears nor reads the
    // vector.
    std::error_code list_folder(const std::string& path, std::vector<mirror::FolderEntry>& entries) override {
        return inner_.list_folder(path, entries);
    }
    std::error_code create_folders(const std::string& path) override { return inner_.create_folders(path); }
    // The LeftTemp is handed on by reference, so whatever the inner copy records in it reaches the
    // caller.
    std::error_code copy_file(const std::string& from, const std::string& to, mirror::LeftTemp& left) override {
        return inner_.copy_file(from, to, left);
    }
    std::error_code remove_entry(const std::string& path, const mirror::FileId& parent) override {
        return inner_.remove_entry(path, parent);
    }
    std::error_code remove_folder_tree(const std::string& path, const mirror::FileId& parent) override {
        return inner_.remove_folder_tree(path, parent);
    }
    std::error_code entry_name(const std::string& path, std::string& out) override {
        return inner_.entry_name(path, out);
    }
    std::error_code rename_entry(const std::string& path, const std::string& name) override {
        return inner_.rename_entry(path, name);
    }

    std::error_code stays_below(const std::string& path, const mirror::FileId& anchor, bool& out) override {
        return inner_.stays_below(path, anchor, out);
    }
    std::error_code volume_traits(const std::string& folder, mirror::VolumeTraits& out) override {
        return inner_.volume_traits(folder, out);
    }
    // Const calls reach inner_ through the stored reference, so they work on a const double as
    // well.
    bool same_name_by_case_rules(std::string_view a, std::string_view b) const override {
        return inner_.same_name_by_case_rules(a, b);
    }
    std::string case_key(std::string_view name) const override { return inner_.case_key(name); }

protected:
    // Lets a derived double call the wrapped system itself, for instance to make the real call and
    // then change its result.
    mirror::FileSystem& inner() { return inner_; }

private:
    mirror::FileSystem& inner_;
};

// As when another program holds an entry open without delete sharing, or
// the volume refuses the rename: every change of spelling is refused.
class UnrenamableFileSystem final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    // Both arguments are ignored and inner_ is never called, so the entry keeps its spelling while
    // every other call still reaches the wrapped system.
    std::error_code rename_entry(const std::string&, const std::string&) override {
        return std::make_error_code(std::errc::permission_denied);
    }
};

}  // namespace velmora::test
