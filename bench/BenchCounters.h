#pragma once
// Counters the benchmarks report beside their times.

#include <chrono>

namespace sparkloom {

/// The wall time of a benchmark's loop from where the clock is made, for figures per item: a plain
/// number of nanoseconds (a counter Google Benchmark makes a rate of would be printed in seconds).
class TLoopClock {
public:
    /// Nanoseconds per item, for `items` items over all iterations.
    double NanosecondsPer(double items) const {
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start_;
        return items > 0 ? elapsed.count() / items : 0;
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace sparkloom
