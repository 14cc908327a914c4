// The deletion pass's proof that the source lacks a name. A target entry is
// removed only where the source folder was listed and does not hold the
// name, and the file system, asked for that name in that folder, answers "no
// such entry" while the source root is still the folder the run began with.
#pragma once

#include <string>
#include <system_error>
#include <utility>

#include "mirror/file_system.h"
#include "mirror/listing_figures.h"
#include "mirror/run_sink.h"

namespace velmora::mirror {

// What the source says of one name.
struct Presence {
    enum Answer { present, absent, unknown } answer;
    std::error_code error;            // why the answer is unknown
    bool source_is_file = false;      // present, and not a folder
    // Present only under another spelling of the name (letter case, a
    // short name).
    bool other_spelling = false;
};

// The names of a source folder as its listing gives them, or, where the
// source counterpart is a file, the certainty that it holds nothing.
struct SourceListing {
    bool is_file = false;
    ListedNames names;
};

class AbsenceProof {
public:
    // The run's roots as the walk took them; `source_root_id` is the
    // identity the source root must keep.
    AbsenceProof(FileSystem& fs, RunSink& sink, std::string source_root, const FileId& source_root_id,
                 std::string target_root)
        : fs_(fs),
          sink_(sink),
          source_root_(std::move(source_root)),
          source_root_id_(source_root_id),
          target_root_(std::move(target_root)) {}

    // What the source folder `src`, listed as `listing`, says of the target
    // name `name`, on a target volume with the rules `target`.
    Presence ask(const SourceListing& listing, const std::string& src, const std::string& name,
                 const VolumeTraits& target);

    // Whether the source root was found gone or swapped: then nothing more
    // is removed in this pass.
    bool source_lost() const { return source_lost_; }

private:
    std::error_code check_source_root();

    FileSystem& fs_;
    RunSink& sink_;
    std::string source_root_;
    FileId source_root_id_;
    std::string target_root_;
    bool source_lost_ = false;
};

}  // namespace velmora::mirror
