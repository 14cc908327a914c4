// What a run tells its caller while it goes on. The default sink prints the
// deletion pass's lines on standard output and ignores the rest; the window
// and the tests derive their own.
#pragma once

#include "mirror/run_records.h"

namespace velmora::mirror {

class RunSink {
public:
    virtual ~RunSink() = default;

    // The copy pass is done; the deletion pass begins.
    virtual void deletion_begins() {}
    // A notice: a removal that failed or was withheld, a line for standard
    // output.
    virtual void deletion_notice(const DeletionNotice& notice);
};

}  // namespace velmora::mirror
