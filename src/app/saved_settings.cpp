// The window's side of the folder choice and the two settings files.
#include <QLineEdit>

#include <optional>

#include "app/settings/folder_chooser.h"
#include "app/settings/folder_paths_file.h"
#include "app/settings/window_position_file.h"
#include "app/velmora_app.h"

namespace velmora::app {

FolderPaths VelmoraApp::load_config() const { return read_folder_paths(QString::fromUtf8(CONFIG_FILE)); }

void VelmoraApp::save_config() const {
    write_folder_paths(QString::fromUtf8(CONFIG_FILE), source_path(), target_path());
}

void VelmoraApp::restore_window_position() {
    resize(window_width, window_height);
    // move() places the frame's corner, the one that pos() reports and that
    // save_window_position keeps.
    if (const std::optional<QPoint> corner = read_window_position(position_config_path)) move(*corner);
}

void VelmoraApp::save_window_position() const { write_window_position(position_config_path, pos()); }

void VelmoraApp::browse_source() {
    if (const std::optional<QString> folder = choose_folder(this, QString::fromUtf8(SOURCE_CHOOSER_TITLE))) {
        set_source_path(*folder);
        save_config();
    }
}

void VelmoraApp::browse_target() {
    if (const std::optional<QString> folder = choose_folder(this, QString::fromUtf8(TARGET_CHOOSER_TITLE))) {
        set_target_path(*folder);
        save_config();
    }
}

}  // namespace velmora::app
