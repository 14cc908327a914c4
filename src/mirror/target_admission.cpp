#include "mirror/target_admission.h"

#include <system_error>

namespace velmora::mirror {

namespace {

// Nothing may be written into the folder at `d`; its record says why.
TargetAdmission refusal(SkipRecord::Kind kind, const std::string& d, const std::error_code& why, bool created) {
    return {TargetAdmission::refused, created, SkipRecord(kind, d, why)};
}

// A folder entered: written into only where the run's reach allows it.
TargetAdmission check_reach(Reach& reach, const std::string& d, const EntryStatus& folder, bool through_link,
                            bool created) {
    if (const std::error_code why = reach.check_target_folder(d, folder, through_link))
        return refusal(SkipRecord::other_error, d, why, created);
    return {TargetAdmission::admitted, created, std::nullopt, through_link};
}

// A real folder, entered only if it still is one.
TargetAdmission hold_real_folder(FileSystem& fs, Reach& reach, const std::string& d,
                                 std::optional<EnteredFolder>& target, bool created) {
    target.emplace(fs, d, Links::refuse);
    if (target->error()) return refusal(SkipRecord::other_error, d, target->error(), created);
    return check_reach(reach, d, target->status(), false, created);
}

}  // namespace

TargetAdmission admit_target_folder(FileSystem& fs, Reach& reach, TargetWatch& parent, const std::string& d,
                                    std::optional<EnteredFolder>& target) {
    // A real folder, the usual case on a rerun, is entered straight away;
    // anything else is asked what it is.
    target.emplace(fs, d, Links::refuse);
    if (!target->error()) return check_reach(reach, d, target->status(), false, false);
    target.reset();
    EntryStatus itself;
    if (fs.link_status(d, itself)) {
        // The parent's walk says so once, for the whole folder.
        if (parent.before_change()) return {TargetAdmission::refused, false, std::nullopt};
        if (const std::error_code creation = fs.create_folders(d))
            return refusal(SkipRecord::folder_not_created, d, creation, false);
        return hold_real_folder(fs, reach, d, target, true);
    }
    if (itself.kind == EntryKind::folder) return hold_real_folder(fs, reach, d, target, false);
    if (itself.kind == EntryKind::link) {
        target.emplace(fs, d, Links::follow);
        if (!target->error()) return check_reach(reach, d, target->status(), true, false);
        if (target->error() != std::errc::not_a_directory)
            return refusal(SkipRecord::folder_not_created, d, target->error(), false);
    }
    return {TargetAdmission::file_in_place, false, std::nullopt};
}

}  // namespace velmora::mirror
