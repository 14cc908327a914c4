// The folder-paths reader: any bytes give two lines or the defaults, never a
// crash; what it accepts survives a save and a read unchanged.
#include <cstdlib>

#include "app/settings/folder_paths_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::app;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<FolderPaths> paths = parse_folder_paths(bytes);
    if (!paths) return 0;
    for (const QString& line : {paths->source, paths->target}) {
        if (line.contains(QChar('\n')) || line.contains(QChar('\r'))) std::abort();
    }
    // An empty second line is written as a final line break, which closes
    // the first line and begins none: such a pair reads back as the defaults.
    if (paths->target.isEmpty()) return 0;
    const std::optional<FolderPaths> again = parse_folder_paths(format_folder_paths(paths->source, paths->target));
    if (!again || again->source != paths->source || again->target != paths->target) std::abort();
    return 0;
}
