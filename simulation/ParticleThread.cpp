#include "ParticleThread.h"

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
    while (!terminate_) {
        if (PauseRequested.load() != 0) {
            WakeEvent.Wait();
            if (terminate_) break;
        }
        const auto start = Clock::now();
        iteration_();
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        PreciseSleep(std::round(kPeriodMs - static_cast<float>(elapsed)));
    }
}

} // namespace sparkloom
