#pragma once
// The simulation thread: created suspended, started by the first resume, waiting on its wake event
// at the top of an iteration while a pause is requested, and keeping a 10 ms period with a
// precise sleep.

#include <atomic>
#include <chrono>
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

/// Playback speeds the preview offers: fewer or more fixed steps per second of wall time.
inline constexpr double kMinPlaybackSpeed = 0.1;
inline constexpr double kMaxPlaybackSpeed = 4.0;

/// Turns wall time into a number of fixed steps at a playback speed, so that a faster or slower
/// playback runs more or fewer steps of the same length and the results stay the same. A call never
/// asks for more steps than the speed rounded up: a machine too slow to keep up plays slower instead
/// of piling up steps.
class TStepPacer {
public:
    using Clock = std::chrono::steady_clock;
    explicit TStepPacer(double stepSeconds) : stepSeconds_(stepSeconds) {}

    /// Clamped to the offered range; NaN plays at 1x.
    void SetSpeed(double speed);
    double Speed() const { return speed_; }
    /// Counting starts again at now, with one step due at once (a resumed playback moves at once).
    void Restart(Clock::time_point now);
    /// Steps due at now since the last call.
    int StepsDue(Clock::time_point now);

private:
    double stepSeconds_;
    double speed_ = 1.0;
    double owed_ = 1.0;
    Clock::time_point last_{};
};

class TParticleThread {
public:
    /// iteration(n) runs n steps and publishes once.
    explicit TParticleThread(std::function<void(int)> iteration) : iteration_(std::move(iteration)) {}
    ~TParticleThread() { Terminate(); }

    /// Non-zero: the thread waits at the top of its next iteration.
    std::atomic<int> PauseRequested{1};
    /// Steps asked of the paused thread: it runs exactly these, in one iteration, and waits again.
    std::atomic<int> StepsRequested{0};
    TAutoResetEvent WakeEvent;

    /// Starts the thread the first time; later calls do nothing.
    void StartOnce();
    bool Started() const { return thread_.joinable(); }
    /// Asks the thread to end and waits for it.
    void Terminate();
    /// The playback speed, taken at the thread's next iteration.
    void SetSpeed(double speed) { speed_.store(speed, std::memory_order_relaxed); }
    double Speed() const { return speed_.load(std::memory_order_relaxed); }

private:
    void Run();

    std::function<void(int)> iteration_;
    std::atomic<double> speed_{1.0};
    std::atomic<bool> terminate_{false};
    std::thread thread_;
};

} // namespace sparkloom
