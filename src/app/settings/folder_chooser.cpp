/*
 * Opens the platform's folder dialog and passes a non-empty answer to chosen_folder_path, so
 * callers get the normalised form.
 */
#include "app/settings/folder_chooser.h"

#include "app/settings/path_normalise.h"

#include <QFileDialog>

namespace velmora::app {

std::optional<QString> choose_folder(QWidget* parent, const QString& title) {
    const QString answer = QFileDialog::getExistingDirectory(parent, title, QString());
    if (answer.isEmpty()) return std::nullopt;  // cancelled, or nothing chosen
    return chosen_folder_path(answer);
}

}  // namespace velmora::app
