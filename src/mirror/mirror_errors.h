// Failures that the engine itself detects, as error codes beside the
// operating system's own, so that records and notices word them the same
// way. Their sentences are in run_words.
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace velmora::mirror {

enum class mirror_errc {
    link_to_folder = 1,     // a whole-folder removal met a link
    folder_loop,            // a link leads back to one of its own ancestors
    target_inside_source,   // the run's own target met among the source's folders
    not_a_regular_file,     // a device, pipe or socket where a file was to be copied
    inside_source_tree,     // a target entry that lies inside the source tree
    holds_source_tree,      // a target folder that holds the source folder
    changed_during_copy,    // the source file changed while it was copied
    folder_in_the_way,      // a real folder stands where a file's copy belongs
    folder_replaced,        // a folder on the way is no longer the one the walk was in
    entry_replaced,         // an entry listed as a real folder is now something else
    unjoinable_name,        // a listed name that holds a separator, or is "." or ".."
    folder_not_open,        // a change asked outside every folder the walk holds
    temp_file_left,         // a temporary copy that could not be removed again
    same_folder,            // source and target are one folder
    same_target_entry,      // a source name the target matches to another source name's entry
    unplaced,               // where a folder lies against the source tree cannot be told
    root_changed,           // a run's root is not, or not provably, the folder the copy pass held
    not_respelled,          // a target entry kept another spelling than its source name's
    not_in_place,           // what a name opened to is not the entry its folder holds (a link followed)
    name_not_held,          // the target's volume cannot hold the name
    too_large_for_volume,   // the file is larger than the target's volume holds
    no_room,                // the target's volume has less room free than the copy needs
    left_target,            // a held target folder no longer lies below the target root
    would_decrypt,          // an encrypted source file, and a target volume that cannot keep it encrypted
};


const std::error_category& mirror_category();
std::error_code make_error_code(mirror_errc e);

// A folder nesting deeper than the walk follows. It leaves the pass and ends
// the run through its failure path.
class NestingTooDeep : public std::runtime_error {
public:
    explicit NestingTooDeep(const std::string& folder);
};

// How deep the walks go below the run's folders before giving up. The
// worker thread's stack is sized for it (WORKER_STACK_BYTES).
inline constexpr int MAX_NESTING = 1000;
inline constexpr unsigned WORKER_STACK_BYTES = 64u * 1024u * 1024u;

}  // namespace velmora::mirror

template <>
struct std::is_error_code_enum<velmora::mirror::mirror_errc> : std::true_type {};
