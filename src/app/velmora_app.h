// The main window: its widgets, key bindings, on-screen log, run control and
// the folder choice with the saved settings.
#pragma once

#include <QMainWindow>
#include <QString>

#include <utility>

#include "app/power_requests.h"
#include "app/settings/folder_paths_file.h"
#include "mirror/file_system.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QThread;
class QCloseEvent;
class QEvent;

namespace velmora::app {

struct StatusState;

class VelmoraApp : public QMainWindow {
    Q_OBJECT

public:
    // The window of the program as started: the position file lies beside
    // the path by which it was started.
    VelmoraApp();
    // The same with that path given, for a window whose position file
    // belongs elsewhere (the screenshot tool's, a test's).
    explicit VelmoraApp(const QString& invocation_path);

    // Widgets and values that the actions and the run sequence use.
    QString position_config_path;
    int window_width = 0;
    int window_height = 0;
    QLineEdit* src_entry = nullptr;
    QLineEdit* tgt_entry = nullptr;
    QLabel* status_label = nullptr;
    QLabel* log_link = nullptr;
    QPlainTextEdit* log_textbox = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_close = nullptr;

    // The two text values bound to the path fields.
    QString source_path() const;
    QString target_path() const;
    void set_source_path(const QString& path);
    void set_target_path(const QString& path);

    void setup_ui();
    void setup_keybinds();
    void log_message(const QString& msg);
    void exit_app(QEvent* event = nullptr);

    // Run control.
    void start_backup_thread();
    // The run sequence, on the worker thread, with the two paths as the start
    // action read them.
    void execute_backup(const QString& source, const QString& target);
    void reset_button_states();

    // Folder choice and saved settings.
    FolderPaths load_config() const;
    void save_config() const;
    void restore_window_position();
    void save_window_position() const;
    void browse_source();
    void browse_target();

    // The file system the runs work on; the platform's unless replaced.
    void use_file_system(mirror::FileSystem& fs) { file_system_ = &fs; }
    // What keeps the machine awake during a run; the platform's unless replaced.
    void use_power_requests(PowerRequests& requests) { power_requests_ = &requests; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Starts the worker; false when the platform cannot start the thread.
    virtual bool launch_worker(QThread& worker);

private:
    // Has the GUI thread carry out `operation` and waits until it has been
    // done there (an error box: until the user has dismissed it). For the
    // worker only: the GUI thread cannot wait for itself.
    template <typename Operation>
    void on_gui_thread(Operation operation);
    // Worker-side steps of the run sequence.
    void show_status(const StatusState& state);
    void report_failure(const QString& reason);

    void set_status(const StatusState& state);
    void show_error_box(const QString& text);

    // The folder paths read at start-up, until setup_ui binds them to the fields.
    FolderPaths initial_paths_;
    mirror::FileSystem* file_system_;
    PowerRequests* power_requests_;
    bool exit_confirmed_ = false;
};

}  // namespace velmora::app
