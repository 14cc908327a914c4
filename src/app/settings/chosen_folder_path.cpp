#include "app/settings/path_normalise.h"

namespace velmora::app {

QString chosen_folder_path(const QString& chooser_answer, PathRules rules) {
    if (chooser_answer.isEmpty()) return {};
    QString path = chooser_answer;
    // A bare drive ("D:") names the drive's current folder, not its root.
    if (path.size() == 2 && path[1] == u':') path += u'\\';
    const std::string utf8 = path.toStdString();
    const std::string normalised =
        rules == PathRules::windows ? normalise_path_windows(utf8) : normalise_path_posix(utf8);
    return QString::fromStdString(normalised);
}

QString chosen_folder_path(const QString& chooser_answer) {
    return chosen_folder_path(chooser_answer, PLATFORM_PATH_RULES);
}

}  // namespace velmora::app
