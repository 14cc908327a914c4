// The worker's way to have a widget operation done on the GUI thread: the
// operation is handed to the thread that owns the window, and the worker
// waits until it has run there (an error box, until the user has dismissed
// it). The GUI thread never waits for the worker.
#pragma once

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmora::app {

class GuiHandoff : public QObject {
    Q_OBJECT

public:
    // Lives on the thread of `gui_owner`, as its child.
    explicit GuiHandoff(QObject* gui_owner);

    // Runs `operation` on the GUI thread and returns its result; on the GUI
    // thread already, it simply runs it.
    template <typename Operation>
    std::invoke_result_t<Operation> run(Operation operation) {
        using Result = std::invoke_result_t<Operation>;
        if (QThread::currentThread() == thread()) return operation();
        if constexpr (std::is_void_v<Result>) {
            hand_over(operation);
        } else {
            std::optional<Result> result;
            hand_over([&] { result.emplace(operation()); });
            return std::move(*result);
        }
    }

signals:
    void task_posted();

private:
    // One task on its way to the GUI thread. It lives on the worker's stack,
    // so that nothing the worker touches after the task has run belongs to
    // the window, which the user may close as soon as the buttons are back.
    struct Handover {
        explicit Handover(const std::function<void()>& t) : task(t) {}
        const std::function<void()>& task;
        std::mutex mutex;
        std::condition_variable finished_changed;
        bool finished = false;
    };

    // Standard mutexes rather than a blocking queued call, so that thread
    // checkers see the hand-over as well.
    void hand_over(const std::function<void()>& task);
    void run_posted_task();

    std::mutex mutex_;
    Handover* posted_ = nullptr;
};

}  // namespace velmora::app
