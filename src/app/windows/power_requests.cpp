// Windows: the execution state of the thread that runs the copy. Windows
// keeps the system awake while any thread holds ES_SYSTEM_REQUIRED with
// ES_CONTINUOUS, and drops the request when that thread says otherwise or
// ends.
#include <windows.h>

#include "app/power_requests.h"

namespace velmora::app {

namespace {

class ThreadExecutionState final : public PowerRequests {
public:
    void keep_system_awake() override { SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED); }
    void allow_sleep() override { SetThreadExecutionState(ES_CONTINUOUS); }
};

}  // namespace

PowerRequests& system_power_requests() {
    static ThreadExecutionState requests;
    return requests;
}

}  // namespace velmora::app
