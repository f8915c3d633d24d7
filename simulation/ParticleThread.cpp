#include "ParticleThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#if defined(_WIN32)
#include <windows.h>
#include <timeapi.h>
#endif

namespace sparkloom {

namespace {
constexpr double kPeriodMs = 10.0;
using Clock = std::chrono::steady_clock;
} // namespace

void TAutoResetEvent::Signal() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

void TAutoResetEvent::Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return signalled_; });
    signalled_ = false;
}

void PreciseSleep(double milliseconds) {
    if (milliseconds <= 0) return;
    const auto start = Clock::now();
    if (milliseconds > 1) std::this_thread::sleep_for(std::chrono::milliseconds(std::lround(milliseconds - 1)));
    while (std::chrono::duration<double, std::milli>(Clock::now() - start).count() < milliseconds)
        std::this_thread::yield();
}

void TStepPacer::SetSpeed(double speed) {
    speed_ = std::isnan(speed) ? 1.0 : std::clamp(speed, kMinPlaybackSpeed, kMaxPlaybackSpeed);
}

void TStepPacer::Restart(Clock::time_point now) {
    last_ = now;
    owed_ = 1.0;
}

int TStepPacer::StepsDue(Clock::time_point now) {
    const double elapsed = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    if (elapsed > 0) owed_ += elapsed * speed_ / stepSeconds_;
    const int most = static_cast<int>(std::ceil(speed_));
    // A tiny allowance keeps a tick of exactly one period from coming out a hair short.
    const int due = std::min(most, static_cast<int>(std::floor(owed_ + 1e-9)));
    owed_ -= due;
    // What a slow machine could not run is dropped, not made up later in a burst.
    owed_ = std::min(owed_, 1.0);
    return due;
}

void TParticleThread::StartOnce() {
    if (!thread_.joinable() && !terminate_) thread_ = std::thread([this] { Run(); });
}

void TParticleThread::Terminate() {
    terminate_ = true;
    PauseRequested = 0;
    WakeEvent.Signal();
    if (thread_.joinable()) thread_.join();
}

namespace {
// Windows sleeps in steps of the system timer period: raise its resolution while the thread runs.
struct TTimerResolution {
#if defined(_WIN32)
    UINT period = 1;
    TTimerResolution() {
        TIMECAPS caps{};
        if (timeGetDevCaps(&caps, sizeof caps) == MMSYSERR_NOERROR) period = caps.wPeriodMin;
        timeBeginPeriod(period);
    }
    ~TTimerResolution() { timeEndPeriod(period); }
#endif
};
} // namespace

void TParticleThread::Run() {
    [[maybe_unused]] const TTimerResolution resolution;
    TStepPacer pacer(kPeriodMs / 1000.0);
    pacer.Restart(Clock::now());
    while (!terminate_) {
        if (PauseRequested.load() != 0) {
            // A wake signalled while the thread was not waiting must not let one iteration through
            // a pause asked for later.
            while (PauseRequested.load() != 0 && StepsRequested.load() == 0 && !terminate_) WakeEvent.Wait();
            if (terminate_) break;
            if (PauseRequested.load() != 0) {
                // Paused, and asked for steps: exactly those, here, where nothing else steps.
                const int steps = StepsRequested.exchange(0);
                if (steps > 0) iteration_(steps);
                continue;
            }
            pacer.Restart(Clock::now());
        }
        const auto start = Clock::now();
        pacer.SetSpeed(speed_.load(std::memory_order_relaxed));
        const int steps = pacer.StepsDue(start);
        if (steps > 0) iteration_(steps);
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        PreciseSleep(std::round(kPeriodMs - static_cast<float>(elapsed)));
    }
}

} // namespace sparkloom
