#pragma once
// The simulation thread: created suspended, started by the first resume, waiting on its wake event
// at the top of an iteration while a pause is requested, and keeping a 10 ms period with a
// precise sleep.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace sparkloom {

/// An event that lets one waiter through per signal.
class TAutoResetEvent {
public:
    void Signal();
    void Wait();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

/// Waits w milliseconds: the system sleep for all but the last millisecond, then yields until the
/// steady clock shows w. Returns at once when w is not positive.
void PreciseSleep(double milliseconds);

class TParticleThread {
public:
    explicit TParticleThread(std::function<void()> iteration) : iteration_(std::move(iteration)) {}
    ~TParticleThread() { Terminate(); }

    /// Non-zero: the thread waits at the top of its next iteration.
    std::atomic<int> PauseRequested{1};
    TAutoResetEvent WakeEvent;

    /// Starts the thread the first time; later calls do nothing.
    void StartOnce();
    bool Started() const { return thread_.joinable(); }
    /// Asks the thread to end and waits for it.
    void Terminate();

private:
    void Run();

    std::function<void()> iteration_;
    std::atomic<bool> terminate_{false};
    std::thread thread_;
};

} // namespace sparkloom
