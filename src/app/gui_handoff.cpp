#include "app/gui_handoff.h"

namespace velmora::app {

GuiHandoff::GuiHandoff(QObject* gui_owner) : QObject(gui_owner) {
    connect(this, &GuiHandoff::task_posted, this, &GuiHandoff::run_posted_task, Qt::QueuedConnection);
}

void GuiHandoff::hand_over(const std::function<void()>& task) {
    Handover handover{task};
    {
        std::lock_guard lock(mutex_);
        posted_ = &handover;
    }
    emit task_posted();
    std::unique_lock lock(handover.mutex);
    handover.finished_changed.wait(lock, [&handover] { return handover.finished; });
}

void GuiHandoff::run_posted_task() {
    Handover* handover = nullptr;
    {
        std::lock_guard lock(mutex_);
        handover = std::exchange(posted_, nullptr);
    }
    if (handover == nullptr) return;
    // Not under a lock: the task may open a modal box and its event loop.
    handover->task();
    // Notified under the lock, so the worker cannot leave (and end the
    // handover's life) before this is done with it.
    std::lock_guard lock(handover->mutex);
    handover->finished = true;
    handover->finished_changed.notify_one();
}

}  // namespace velmora::app
