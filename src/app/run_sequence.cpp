// The run sequence on the worker thread: read the paths, check them, copy,
// delete, write the run log, report. Every widget operation goes through the
// GUI handoff.
#include <QMessageBox>

#include <exception>
#include <optional>

#include "app/gui_handoff.h"
#include "app/run_messages.h"
#include "app/start_checks.h"
#include "app/velmora_app.h"
#include "mirror/run_mirror.h"
#include "runlog/run_log.h"

namespace velmora::app {

void VelmoraApp::execute_backup() {
    const auto [source, target] = read_paths_for_run();
    const std::string src = source.toStdString();
    const std::string tgt = target.toStdString();

    if (const std::optional<StartRefusal> refusal = check_start(*file_system_, src, tgt)) {
        show_error_from_worker(refusal_text(*refusal, source, target));
        reset_buttons_from_worker();
        return;
    }

    show_status(status_copying());
    log_from_worker(run_started_line());

    try {
        // The status line follows the run into its deletion pass, whose
        // lines go to standard output.
        struct StatusSink : mirror::RunSink {
            VelmoraApp& window;
            explicit StatusSink(VelmoraApp& app) : window(app) {}
            void deletion_begins() override { window.show_status(status_deleting()); }
        } sink(*this);
        const auto [stats, skipped_files] = mirror::run_mirror(*file_system_, src, tgt, sink);

        runlog::write_log(src, tgt, stats, skipped_files);

        if (skipped_files.empty()) {
            show_status(status_finished());
            log_from_worker(finished_line(stats.copied_files, stats.deleted_files));
        } else {
            show_status(status_finished_with_skips());
            log_from_worker(finished_with_skips_line(skipped_files.size()));
        }
    } catch (const std::exception& failure) {
        report_failure(QString::fromUtf8(failure.what()));
    } catch (...) {
        report_failure(unknown_failure_reason());
    }
    reset_buttons_from_worker();
}

void VelmoraApp::report_failure(const QString& reason) {
    show_status(status_failed());
    log_from_worker(failure_line(reason));
    show_error_from_worker(failure_box_text(reason));
}

std::pair<QString, QString> VelmoraApp::read_paths_for_run() {
    return handoff_->run([this] { return std::pair{source_path(), target_path()}; });
}

void VelmoraApp::show_status(const StatusState& state) {
    handoff_->run([this, &state] { set_status(state); });
}

void VelmoraApp::log_from_worker(const QString& msg) {
    handoff_->run([this, &msg] { log_message(msg); });
}

void VelmoraApp::show_error_from_worker(const QString& text) {
    handoff_->run([this, &text] { show_error_box(text); });
}

void VelmoraApp::reset_buttons_from_worker() {
    handoff_->run([this] { reset_button_states(); });
}

void VelmoraApp::show_error_box(const QString& text) {
    QMessageBox::critical(this, QStringLiteral("エラー"), text);
}

}  // namespace velmora::app
