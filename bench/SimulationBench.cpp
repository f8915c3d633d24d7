// Simulation throughput: particles stepped per second by the particle system on the benchmark
// example at steady state, beside a baseline measured in the same run that only moves as many
// particle-sized records by their velocity (the memory-bound floor).
#include "ALEFile.h"
#include "BenchmarkExample.h"
#include "ParticleSystem.h"

#include <benchmark/benchmark.h>

#include <cstring>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace sparkloom;

namespace {

constexpr float kStepSeconds = 0.01f;

// Memory a live particle holds: its record in the pool, its copy in a render buffer and its place in
// its list's walk order.
constexpr std::size_t kBytesPerParticle = sizeof(TParticle) + sizeof(TRenderData) + sizeof(TParticle*);

/// The benchmark example run synchronously until its particle count no longer grows. Built once and
/// shared, so the warm-up is paid a single time.
struct TSteadyState {
    std::unique_ptr<TParticleSystem> System;
    std::size_t LiveParticles = 0;
    std::string Error;
};

TSteadyState& SteadyState() {
    static TSteadyState state = [] {
        TSteadyState s;
        s.System = StartBenchmarkExample(SPARKLOOM_EXAMPLES_DIR, s.Error);
        if (!s.System) return s;
        s.LiveParticles = s.System->LiveParticleCount();
        return s;
    }();
    return state;
}

void BM_SimulationStep(benchmark::State& state) {
    TSteadyState& steady = SteadyState();
    if (!steady.System) {
        state.SkipWithError(steady.Error.c_str());
        return;
    }
    std::uint64_t stepped = 0;
    for (auto _ : state) {
        steady.System->RunIteration();
        stepped += steady.System->LiveParticleCount();
    }
    state.counters["particles"] =
        benchmark::Counter(static_cast<double>(stepped), benchmark::Counter::kIsRate);
    state.counters["live"] = static_cast<double>(steady.System->LiveParticleCount());
    state.counters["bytes_per_particle"] = static_cast<double>(kBytesPerParticle);
}
BENCHMARK(BM_SimulationStep)->Unit(benchmark::kMillisecond);

// The example with five times the emission: about a quarter of a million live particles, stepped and
// published in one iteration of the simulation thread (whose period is 10 ms).
void BM_SimulationStepFiveTimes(benchmark::State& state) {
    std::string error;
    static std::unique_ptr<TParticleSystem> system = StartBenchmarkExample(SPARKLOOM_EXAMPLES_DIR, error, 5);
    if (!system) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::uint64_t stepped = 0;
    for (auto _ : state) {
        system->RunIteration();
        stepped += system->LiveParticleCount();
    }
    state.counters["particles"] =
        benchmark::Counter(static_cast<double>(stepped), benchmark::Counter::kIsRate);
    state.counters["live"] = static_cast<double>(system->LiveParticleCount());
}
BENCHMARK(BM_SimulationStepFiveTimes)->Unit(benchmark::kMillisecond);

// The memory-bandwidth floor: copying the bytes of every live particle once.
void BM_BaselineMemcpy(benchmark::State& state) {
    TSteadyState& steady = SteadyState();
    if (!steady.System) {
        state.SkipWithError(steady.Error.c_str());
        return;
    }
    // Every byte a live particle occupies, each of which a step has to read or write at least once:
    // its record, its render record and its place in the walk order.
    const std::size_t bytes = steady.LiveParticles * kBytesPerParticle;
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["particles"] = benchmark::Counter(static_cast<double>(steady.LiveParticles) *
                                                         static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["live"] = static_cast<double>(steady.LiveParticles);
}
BENCHMARK(BM_BaselineMemcpy)->Unit(benchmark::kMillisecond);

// A record the size of a particle, of which only position and velocity are touched.
#pragma pack(push, 1)
struct TBaselineParticle {
    float Position[3];
    float Velocity[3];
    std::uint8_t Rest[230 - 6 * sizeof(float)];
};
#pragma pack(pop)
static_assert(sizeof(TBaselineParticle) == 230);

void BM_BaselinePositionUpdate(benchmark::State& state) {
    TSteadyState& steady = SteadyState();
    if (!steady.System) {
        state.SkipWithError(steady.Error.c_str());
        return;
    }
    std::vector<TBaselineParticle> particles(steady.LiveParticles);
    for (std::size_t i = 0; i < particles.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            particles[i].Position[k] = static_cast<float>(i % 97);
            particles[i].Velocity[k] = static_cast<float>(k + 1);
        }
    for (auto _ : state) {
        for (auto& p : particles)
            for (int k = 0; k < 3; ++k) p.Position[k] += p.Velocity[k] * kStepSeconds;
        benchmark::DoNotOptimize(particles.data());
        benchmark::ClobberMemory();
    }
    state.counters["particles"] =
        benchmark::Counter(static_cast<double>(particles.size()) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["live"] = static_cast<double>(particles.size());
}
BENCHMARK(BM_BaselinePositionUpdate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
