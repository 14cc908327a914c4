// The start action and the run guard: the enabled start button means idle.
#include <QPushButton>
#include <QThread>

#include "app/run_messages.h"
#include "app/velmora_app.h"
#include "mirror/mirror_errors.h"

namespace velmora::app {

void VelmoraApp::start_backup_thread() {
    if (!btn_start->isEnabled()) return;  // a run is under way
    btn_close->setEnabled(false);
    btn_start->setEnabled(false);
    save_config();

    // The run keeps the two paths as they stand now, read here on the GUI
    // thread. Nothing keeps or waits for the worker: it goes when its run is
    // over.
    QThread* worker = QThread::create(
        [this, source = source_path(), target = target_path()] { execute_backup(source, target); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (!launch_worker(*worker)) {
        delete worker;
        reset_button_states();
        show_error_box(worker_not_started_text());
    }
}

bool VelmoraApp::launch_worker(QThread& worker) {
    // The passes recurse once per folder level; the stack is sized for the
    // deepest nesting they follow.
    worker.setStackSize(mirror::WORKER_STACK_BYTES);
    worker.start();
    // A thread that the platform refused is neither running nor finished.
    return worker.isRunning() || worker.isFinished();
}

void VelmoraApp::reset_button_states() {
    btn_start->setEnabled(true);
    btn_close->setEnabled(true);
}

}  // namespace velmora::app
