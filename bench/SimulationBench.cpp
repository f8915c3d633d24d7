// Simulation throughput: the benchmark example stepped and published at about 10k, 50k, 250k and
// 500k live particles (its emission scaled), each beside two floors measured in the same run at the
// same particle counts:
//  - a copy of a fixed 64 bytes of state per live particle and of the render records published (each
//    as long as its kind keeps), the least memory traffic a step and a publish can have whatever the
//    particle layout;
//  - a lean reference kernel doing a particle update of the same kind (gravity, ageing, deaths and
//    births from a random source, size, alpha and colour from curves over the age) on a minimal
//    layout, writing the render record of every drawn particle.
// Also the memory a live particle costs, measured: the growth of the process's resident memory per
// live particle while a scaled run warms up, the renderer reading the triple buffer as the editor's
// does (so all three render buffers fill).
#include "ALEFile.h"
#include "BenchCounters.h"
#include "BenchmarkExample.h"
#include "ParticleSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace sparkloom;

namespace {

constexpr float kStepSeconds = 0.01f;
constexpr std::size_t kStateBytes = 64;   // the least a particle's simulation state can take

std::size_t ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

/// The benchmark example at an emission scale, warmed up once and shared by the benchmarks of that
/// scale.
struct TScaledRun {
    std::unique_ptr<TParticleSystem> System;
    std::uint64_t Live = 0, Drawn = 0;
    std::size_t RecordBytes = 0; // of every record published
    double ResidentPerLive = 0;
    std::string Error;
};

TScaledRun& Scaled(int tenths) {
    static std::map<int, std::unique_ptr<TScaledRun>> runs;
    auto& slot = runs[tenths];
    if (slot) return *slot;
    slot = std::make_unique<TScaledRun>();
    TScaledRun& r = *slot;
    const std::size_t before = ResidentBytes();
    // Warmed up here rather than by the example's helper, reading buffers as the editor's renderer.
    r.System = StartBenchmarkExample(SPARKLOOM_EXAMPLES_DIR, r.Error, static_cast<float>(tenths) / 10.0f);
    if (!r.System) return r;
    for (int i = 0; i < 30; ++i) {
        r.System->RunIteration();
        r.System->AcquireReadBuffer();
    }
    const auto figures = r.System->LastIterationFigures();
    r.Live = figures.Live;
    r.Drawn = figures.Drawn;
    for (const auto& slot : r.System->LastPublished())
        for (const auto& kind : slot.Kinds) r.RecordBytes += std::size_t{kind.Count} * kind.RecordBytes;
    const std::size_t after = ResidentBytes();
    r.ResidentPerLive = r.Live > 0 ? static_cast<double>(after - std::min(after, before)) / static_cast<double>(r.Live) : 0;
    return r;
}

void SetCounters(benchmark::State& state, const TScaledRun& r, const TLoopClock& clock) {
    state.counters["live"] = static_cast<double>(r.Live);
    state.counters["drawn"] = static_cast<double>(r.Drawn);
    state.counters["ns_per_live"] = clock.NanosecondsPer(static_cast<double>(r.Live) * static_cast<double>(state.iterations()));
}

void BM_StepAndPublish(benchmark::State& state) {
    TScaledRun& r = Scaled(static_cast<int>(state.range(0)));
    if (!r.System) {
        state.SkipWithError(r.Error.c_str());
        return;
    }
    const TLoopClock clock;
    for (auto _ : state) {
        r.System->RunIteration();
        r.System->AcquireReadBuffer();
    }
    SetCounters(state, r, clock);
    state.counters["resident_bytes_per_live"] = r.ResidentPerLive;
}

void BM_FloorCopy(benchmark::State& state) {
    TScaledRun& r = Scaled(static_cast<int>(state.range(0)));
    if (!r.System) {
        state.SkipWithError(r.Error.c_str());
        return;
    }
    const std::size_t stateBytes = r.Live * kStateBytes, recordBytes = r.RecordBytes;
    std::vector<std::uint8_t> from(stateBytes, 1), to(stateBytes), records(recordBytes, 2), published(recordBytes);
    const TLoopClock clock;
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), stateBytes);
        std::memcpy(published.data(), records.data(), recordBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::DoNotOptimize(published.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, r, clock);
}

// The lean kernel's particle: 64 bytes of state.
struct TLeanParticle {
    float Position[3];
    float Velocity[3];
    float Age;
    float Life;
    float Size;
    float Alpha;
    float Color[3];
    std::uint32_t Seed;
    float Spare[2];
};
static_assert(sizeof(TLeanParticle) == kStateBytes);

// The lean kernel's render record: a basic particle's, as long as the published one.
struct TLeanRecord {
    float Position[3], Color[3], Alpha, Rotation, Size, Aspect, Width, Row0[3], Row1[3];
    TTexCoords Frame;
};
static_assert(sizeof(TLeanRecord) == kRecordBytes[RenderBasic]);

// A curve of three points over the particle's age fraction, as the example's appearances have.
struct TLeanCurve {
    float At[3] = {0, 0.3f, 1};
    float Value[3];
    float operator()(float t) const {
        if (t <= At[1]) return Value[0] + (Value[1] - Value[0]) * (t / At[1]);
        return Value[1] + (Value[2] - Value[1]) * ((t - At[1]) / (At[2] - At[1]));
    }
};

std::uint32_t XorShift(std::uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}
float Unit(std::uint32_t& s) { return static_cast<float>(XorShift(s) >> 8) * (1.0f / 16777216.0f); }

void Birth(TLeanParticle& p, std::uint32_t& seed) {
    p.Position[0] = p.Position[1] = p.Position[2] = 0;
    const float spread = Unit(seed) * 0.5f, turn = Unit(seed) * 6.2831853f;
    p.Velocity[0] = 16 * spread * std::cos(turn);
    p.Velocity[1] = 16 * (1 - spread * spread * 0.5f);
    p.Velocity[2] = 16 * spread * std::sin(turn);
    p.Age = 0;
    p.Life = 3 + Unit(seed);
    p.Seed = XorShift(seed);
}

void BM_LeanKernel(benchmark::State& state) {
    TScaledRun& r = Scaled(static_cast<int>(state.range(0)));
    if (!r.System) {
        state.SkipWithError(r.Error.c_str());
        return;
    }
    std::vector<TLeanParticle> particles(r.Live);
    std::vector<TLeanRecord> published(r.Drawn);
    std::uint32_t seed = 12345;
    for (auto& p : particles) {
        Birth(p, seed);
        p.Age = Unit(seed) * p.Life; // spread over their lives, as at steady state
    }
    const TLeanCurve size{{0, 0.3f, 1}, {0.2f, 1.0f, 0.5f}}, alpha{{0, 0.3f, 1}, {0, 1, 0}};
    const TLeanCurve red{{0, 0.3f, 1}, {1, 1, 0.5f}}, green{{0, 0.3f, 1}, {0.8f, 0.5f, 0.2f}},
        blue{{0, 0.3f, 1}, {0.2f, 0.1f, 0}};
    const float gravity = -9.8f;
    const std::size_t drawEvery = r.Drawn > 0 ? std::max<std::size_t>(1, r.Live / r.Drawn) : 0;
    const TLoopClock clock;
    for (auto _ : state) {
        std::size_t drawn = 0;
        for (std::size_t i = 0; i < particles.size(); ++i) {
            TLeanParticle& p = particles[i];
            p.Age += kStepSeconds;
            if (p.Age >= p.Life) Birth(p, seed); // one dies, one is born: the count stays
            p.Velocity[1] += gravity * kStepSeconds;
            for (int k = 0; k < 3; ++k) p.Position[k] += p.Velocity[k] * kStepSeconds;
            const float t = p.Age / p.Life;
            p.Size = size(t);
            p.Alpha = alpha(t);
            p.Color[0] = red(t);
            p.Color[1] = green(t);
            p.Color[2] = blue(t);
            if (drawEvery != 0 && i % drawEvery == 0 && drawn < published.size()) {
                TLeanRecord& d = published[drawn++];
                std::memcpy(d.Position, p.Position, sizeof d.Position);
                std::memcpy(d.Color, p.Color, sizeof d.Color);
                d.Alpha = p.Alpha;
                d.Size = p.Size;
                std::memcpy(d.Row1, p.Velocity, sizeof d.Row1);
            }
        }
        benchmark::DoNotOptimize(particles.data());
        benchmark::DoNotOptimize(published.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, r, clock);
}

// Emission scales in tenths: about 10k, 50k, 250k and 500k live particles.
void Scales(benchmark::internal::Benchmark* b) {
    b->ArgName("scale_tenths");
    for (int tenths : {2, 10, 50, 100}) b->Arg(tenths);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_StepAndPublish)->Apply(Scales);
BENCHMARK(BM_FloorCopy)->Apply(Scales);
BENCHMARK(BM_LeanKernel)->Apply(Scales);

BENCHMARK_MAIN();
