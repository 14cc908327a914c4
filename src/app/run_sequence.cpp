// The run sequence on the worker thread: check the paths, copy, delete, write
// the run log, report. Every widget operation is carried out on the GUI
// thread while the worker waits.
#include <QMessageBox>
#include <QMetaObject>

#include <exception>
#include <optional>

#include "app/run_messages.h"
#include "app/start_checks.h"
#include "app/thread_checker.h"
#include "app/velmora_app.h"
#include "mirror/run_mirror.h"
#include "runlog/run_log.h"

namespace velmora::app {

template <typename Operation>
void VelmoraApp::on_gui_thread(Operation operation) {
    // The hints show ThreadSanitizer the order that the blocking call keeps.
    thread_checker::release(&operation);
    {
        const thread_checker::Unwatched qt_hand_over;
        QMetaObject::invokeMethod(
            this,
            [&operation] {
                thread_checker::acquire(&operation);
                operation();
                thread_checker::release(&operation);
            },
            Qt::BlockingQueuedConnection);
    }
    thread_checker::acquire(&operation);
}

void VelmoraApp::execute_backup(const QString& source, const QString& target) {
    const std::string src = source.toStdString();
    const std::string tgt = target.toStdString();

    if (const std::optional<StartRefusal> refusal = check_start(*file_system_, src, tgt)) {
        on_gui_thread([&] { show_error_box(refusal_text(*refusal, source, target)); });
        on_gui_thread([this] { reset_button_states(); });
        return;
    }

    show_status(status_copying());
    on_gui_thread([this] { log_message(run_started_line()); });

    try {
        // The machine stays awake from here until the run is over, however
        // it ends, and not while an error box waits for the user after it.
        const SystemAwake awake(*power_requests_);
        // The status line follows the run into its deletion pass, whose
        // lines go to standard output.
        struct StatusSink : mirror::RunSink {
            VelmoraApp& window;
            explicit StatusSink(VelmoraApp& app) : window(app) {}
            void deletion_begins() override { window.show_status(status_deleting()); }
        } sink(*this);
        // Named fields, not a structured binding: clang before 16 cannot
        // capture a binding in the lambdas below.
        const mirror::RunReport report = mirror::run_mirror(*file_system_, src, tgt, sink);
        const mirror::Stats& stats = report.stats;
        const mirror::SkippedFiles& skipped_files = report.skipped_files;

        runlog::write_log(src, tgt, stats, skipped_files);

        if (skipped_files.empty()) {
            show_status(status_finished());
            on_gui_thread([&] { log_message(finished_line(stats.copied_files, stats.deleted_files)); });
        } else {
            show_status(status_finished_with_skips());
            on_gui_thread([&] { log_message(finished_with_skips_line(skipped_files.size())); });
        }
    } catch (const std::exception& failure) {
        report_failure(QString::fromUtf8(failure.what()));
    } catch (...) {
        report_failure(unknown_failure_reason());
    }
    on_gui_thread([this] { reset_button_states(); });
}

void VelmoraApp::report_failure(const QString& reason) {
    show_status(status_failed());
    on_gui_thread([&] { log_message(failure_line(reason)); });
    on_gui_thread([&] { show_error_box(failure_box_text(reason)); });
}

void VelmoraApp::show_status(const StatusState& state) {
    on_gui_thread([&] { set_status(state); });
}

void VelmoraApp::show_error_box(const QString& text) {
    QMessageBox::critical(this, QStringLiteral("エラー"), text);
}

}  // namespace velmora::app
