// The preview's timeline: the time to show an effect 5 s after its start (a run from the start with
// the repeatable seed, as a drag on the ruler asks for it) for every effect of the bundled examples and
// of the corpus files, each beside the cost of one plain step of the same effect at that time, in the
// same run. Synchronous, on one core (the thread is never started): the figure is what the
// simulation thread spends.
#include "ALEFile.h"
#include "ParticleSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace sparkloom;
namespace fs = std::filesystem;

namespace {

constexpr int kFiveSeconds = 500; // steps

struct TLoaded {
    std::string Label;
    std::shared_ptr<TEffectLibrary> Document;
    int Effect = 0;
};

std::vector<TLoaded> Effects() {
    std::vector<TLoaded> found;
    std::vector<fs::path> files;
    for (const fs::path& folder : {fs::path(SPARKLOOM_EXAMPLES_DIR), fs::path(SPARKLOOM_CORPUS_DIR) / "ale"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".ale") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        auto document = std::make_shared<TEffectLibrary>();
        if (!LoadALE(file, *document).Ok) continue;
        for (std::size_t i = 0; i < document->Effects.size(); ++i)
            found.push_back({file.filename().string() + ":" + document->Effects[i].Name, document, static_cast<int>(i)});
    }
    return found;
}

/// A system previewing the effect, with the libraries of the examples for the textures.
struct TPreviewRun {
    explicit TPreviewRun(const TLoaded& loaded) : System(kRepeatableSeed) {
        System.Textures().AddTextureLibrary(fs::path(SPARKLOOM_EXAMPLES_DIR) / "sparkloom_examples.txm");
        Effect = System.CreatePreviewEffect();
        System.SetPreviewEffect(Effect, *loaded.Document, loaded.Effect);
    }
    TParticleSystem System;
    TExecutedEffect* Effect = nullptr;
};

void ShowAtFiveSeconds(benchmark::State& state, const TLoaded& loaded) {
    TPreviewRun run(loaded);
    for (auto _ : state) {
        run.System.QueueRunFromStart(run.Effect, kRepeatableSeed, kFiveSeconds);
        run.System.RunIteration();
    }
    state.counters["live"] = static_cast<double>(run.System.LiveParticleCount());
}

void PlainStepAtFiveSeconds(benchmark::State& state, const TLoaded& loaded) {
    TPreviewRun run(loaded);
    run.System.QueueRunFromStart(run.Effect, kRepeatableSeed, kFiveSeconds);
    run.System.RunIteration();
    for (auto _ : state) run.System.RunIteration();
    state.counters["live"] = static_cast<double>(run.System.LiveParticleCount());
}

} // namespace

int main(int argc, char** argv) {
    // Kept alive until the benchmarks have run.
    static const std::vector<TLoaded> effects = Effects();
    for (const TLoaded& loaded : effects) {
        benchmark::RegisterBenchmark(("ShowAt5s/" + loaded.Label).c_str(), ShowAtFiveSeconds, loaded)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("PlainStep/" + loaded.Label).c_str(), PlainStepAtFiveSeconds, loaded)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
