// The window's start-up sequence, the on-screen log and the exit action.
#include "app/velmora_app.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QTextCursor>
#include <QTime>

#include "app/program_icon.h"
#include "app/settings/window_position_file.h"

namespace velmora::app {

namespace {

QString program_invocation_path() {
    const QStringList arguments = QCoreApplication::arguments();
    return arguments.isEmpty() ? QString() : arguments.first();
}

}  // namespace

VelmoraApp::VelmoraApp() : VelmoraApp(program_invocation_path()) {}

VelmoraApp::VelmoraApp(const QString& invocation_path)
    : QMainWindow(nullptr), file_system_(&mirror::real_file_system()), power_requests_(&system_power_requests()) {
    setWindowTitle(QStringLiteral("Velmora - バックアップツール"));
    setWindowIcon(program_icon());
    position_config_path = position_file_path(invocation_path);
    window_width = 620;
    window_height = 470;
    restore_window_position();
    setFixedSize(window_width, window_height);
    // The title bar's close button arrives as closeEvent, which calls exit_app.
    initial_paths_ = load_config();
    setup_ui();
    setup_keybinds();
}

QString VelmoraApp::source_path() const { return src_entry->text(); }
QString VelmoraApp::target_path() const { return tgt_entry->text(); }
void VelmoraApp::set_source_path(const QString& path) { src_entry->setText(path); }
void VelmoraApp::set_target_path(const QString& path) { tgt_entry->setText(path); }

void VelmoraApp::log_message(const QString& msg) {
    const QString line = QStringLiteral("[%1] %2\n").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), msg);
    QTextCursor end(log_textbox->document());
    end.movePosition(QTextCursor::End);
    end.insertText(line);
    // Scroll rather than move the caret, so that text the user is typing in
    // the view stays where it is.
    QScrollBar* scroll = log_textbox->verticalScrollBar();
    scroll->setValue(scroll->maximum());
}

void VelmoraApp::exit_app(QEvent* /*event*/) {
    if (!btn_close->isEnabled()) return;  // a run is under way
    save_window_position();
    // Closing for real destroys the window; the entry point ends the event
    // loop, and with it the process, when the window is gone.
    exit_confirmed_ = true;
    setAttribute(Qt::WA_DeleteOnClose);
    close();
}

void VelmoraApp::closeEvent(QCloseEvent* event) {
    // The window manager's close request goes through the exit action too.
    // Qt ignores its close() while this close is under way, so accepting the
    // event is what finishes the job.
    if (!exit_confirmed_) exit_app();
    event->setAccepted(exit_confirmed_);
}

}  // namespace velmora::app
