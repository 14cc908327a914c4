// The worker's way to have a widget operation done on the GUI thread: the
// operation is queued to the thread that owns the window and the worker waits
// until it has run there (an error box, until the user has dismissed it).
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <type_traits>
#include <utility>

namespace velmora::app {

template <typename Operation>
std::invoke_result_t<Operation> on_gui_thread(QObject* owner, Operation operation) {
    using Result = std::invoke_result_t<Operation>;
    // On the GUI thread already, a blocking queued call would wait for itself.
    if (QThread::currentThread() == owner->thread()) return operation();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(owner, std::move(operation), Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(owner, std::move(operation), Qt::BlockingQueuedConnection, &result);
        return result;
    }
}

}  // namespace velmora::app
