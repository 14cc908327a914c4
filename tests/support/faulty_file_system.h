// A file system that forwards every call to the real one, except those a test
// chooses to fail: one operation on one path with one error, or every call
// from a given number on. It also counts the calls it forwards, and lets a
// test act just before a chosen call (to make the source vanish mid-pass).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mirror/file_system.h"
#include "support/forwarding_file_system.h"

namespace velmora::test {

enum class Op {
    status,
    link_status,
    list_folder,
    enter_folder,
    folders_above,
    create_folders,
    copy_file,
    remove_entry,
    remove_folder_tree,
};

class FaultyFileSystem final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    // Fails `op` on exactly `path` with `error`, every time.
    void fail(Op op, std::string path, std::error_code error) { rules_.push_back({op, std::move(path), error}); }
    // Fails call number `number` (counted from 1), or every call from it on.
    void fail_call(long number, std::error_code error, bool and_every_later_one = false) {
        fail_from_ = number;
        fail_through_ = and_every_later_one ? -1 : number;
        numbered_error_ = error;
    }
    // Runs `action` once, just before the first call of `op` on `path`.
    void before(Op op, std::string path, std::function<void()> action) {
        hooks_.push_back({op, std::move(path), std::move(action)});
    }
    long calls() const { return calls_; }
    // Every call that was made to fail, as (operation, path).
    const std::vector<std::pair<Op, std::string>>& failed() const { return failed_; }

    std::error_code enter_folder(const std::string& path, mirror::Links links, mirror::EntryStatus& out) override {
        if (auto error = intercept(Op::enter_folder, path)) return error;
        return inner().enter_folder(path, links, out);
    }
    std::error_code folders_above(const std::string& path, std::vector<mirror::EntryStatus>& out) override {
        if (auto error = intercept(Op::folders_above, path)) return error;
        return inner().folders_above(path, out);
    }
    std::error_code status(const std::string& path, mirror::EntryStatus& out) override {
        if (auto error = intercept(Op::status, path)) return error;
        return inner().status(path, out);
    }
    std::error_code link_status(const std::string& path, mirror::EntryStatus& out) override {
        if (auto error = intercept(Op::link_status, path)) return error;
        return inner().link_status(path, out);
    }
    std::error_code list_folder(const std::string& path, std::vector<mirror::FolderEntry>& entries) override {
        if (auto error = intercept(Op::list_folder, path)) return error;
        return inner().list_folder(path, entries);
    }
    std::error_code create_folders(const std::string& path) override {
        if (auto error = intercept(Op::create_folders, path)) return error;
        return inner().create_folders(path);
    }
    std::error_code copy_file(const std::string& from, const std::string& to, mirror::LeftTemp& left) override {
        if (auto error = intercept(Op::copy_file, from)) return error;
        return inner().copy_file(from, to, left);
    }
    std::error_code remove_entry(const std::string& path, const mirror::FileId& parent) override {
        if (auto error = intercept(Op::remove_entry, path)) return error;
        return inner().remove_entry(path, parent);
    }
    std::error_code remove_folder_tree(const std::string& path, const mirror::FileId& parent) override {
        if (auto error = intercept(Op::remove_folder_tree, path)) return error;
        return inner().remove_folder_tree(path, parent);
    }

private:
    struct Rule {
        Op op;
        std::string path;
        std::error_code error;
    };
    struct Hook {
        Op op;
        std::string path;
        std::function<void()> action;
    };

    std::error_code intercept(Op op, const std::string& path) {
        ++calls_;
        for (Hook& hook : hooks_) {
            if (hook.action && hook.op == op && hook.path == path) std::exchange(hook.action, nullptr)();
        }
        if (fail_from_ > 0 && calls_ >= fail_from_ && (fail_through_ < 0 || calls_ <= fail_through_)) {
            failed_.emplace_back(op, path);
            return numbered_error_;
        }
        for (const Rule& rule : rules_) {
            if (rule.op == op && rule.path == path) {
                failed_.emplace_back(op, path);
                return rule.error;
            }
        }
        return {};
    }

    std::vector<Rule> rules_;
    std::vector<Hook> hooks_;
    std::vector<std::pair<Op, std::string>> failed_;
    long calls_ = 0;
    long fail_from_ = 0;
    long fail_through_ = 0;
    std::error_code numbered_error_;
};

inline std::error_code os_error(std::errc e) { return std::make_error_code(e); }

}  // namespace velmora::test
