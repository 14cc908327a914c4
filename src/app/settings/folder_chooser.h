// The platform's folder chooser, as the two browse buttons use it.
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace velmora::app {

inline constexpr char SOURCE_CHOOSER_TITLE[] = "コピー元のフォルダを選択";
inline constexpr char TARGET_CHOOSER_TITLE[] = "コピー先のフォルダを選択";

// Asks for a folder, modal to `parent`, with no starting folder. Nothing when
// the user cancels or the chooser answers with an empty path; otherwise the
// answer made into the program's form (chosen_folder_path).
std::optional<QString> choose_folder(QWidget* parent, const QString& title);

}  // namespace velmora::app
