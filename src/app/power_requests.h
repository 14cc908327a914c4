// Keeps the machine awake while a run goes: a first backup of a large folder
// can outlast the system's idle timer, and a machine that falls asleep
// leaves the backup unfinished. The display may still turn off.
#pragma once

namespace velmora::app {

class PowerRequests {
public:
    virtual ~PowerRequests() = default;
    /// Asks the system not to sleep on its idle timer from now on. A request
    /// the system refuses is dropped without a word: the run goes on anyway.
    virtual void keep_system_awake() = 0;
    /// Withdraws the request of keep_system_awake, on the thread that made it.
    virtual void allow_sleep() = 0;
};

/// The platform's requests: on Windows the thread's execution state, on
/// Linux a "sleep" inhibitor of logind taken over the system bus. One run at
/// a time uses them.
PowerRequests& system_power_requests();

/// A request that the system stay awake, in force while this object lives,
/// however its scope ends.
class SystemAwake {
public:
    explicit SystemAwake(PowerRequests& requests) : requests_(requests) { requests_.keep_system_awake(); }
    ~SystemAwake() { requests_.allow_sleep(); }
    SystemAwake(const SystemAwake&) = delete;
    SystemAwake& operator=(const SystemAwake&) = delete;

private:
    PowerRequests& requests_;
};

}  // namespace velmora::app
