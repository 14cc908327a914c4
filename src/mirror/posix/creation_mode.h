// Whether a file created in a folder gets exactly the mode it is created
// with: so that a copy made with its source's mode needs no change of mode
// afterwards. Linux takes the process's umask from the mode, or, in a
// folder with a default ACL, applies that ACL instead.
#pragma once

#include <sys/types.h>

#include "mirror/file_system.h"

namespace velmora::mirror::posix {

// Whether a file created with `mode` in the open folder `folder` (whose
// identity is `folder_id`) gets exactly `mode`. False wherever that cannot
// be known: a set-ID or sticky bit, an unreadable umask, a folder whose ACLs
// cannot be read.
bool created_with_exact_mode(int folder, const FileId& folder_id, mode_t mode);

// At the start of a walk: what was learnt of folders (their default ACL,
// the umask) in an earlier one is asked again.
void forget_creation_modes();

}  // namespace velmora::mirror::posix
