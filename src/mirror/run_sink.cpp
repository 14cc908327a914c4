/*
 * Default sink: each deletion notice is worded, then printed as one diagnostic line.
 */
#include "mirror/run_sink.h"

#include "common/diagnostics.h"
#include "mirror/run_words.h"

namespace velmora::mirror {

void RunSink::deletion_notice(const DeletionNotice& notice) { print_diagnostic_line(deletion_notice_text(notice)); }

}  // namespace velmora::mirror
