#pragma once
// The bundled benchmark example run synchronously to its steady state, shared by the benchmarks.

#include "ALEFile.h"
#include "ParticleSystem.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace sparkloom {

inline constexpr int kBenchmarkWarmUpSteps = 500;
inline constexpr std::uint32_t kBenchmarkSeed = 12345;

/// A particle system playing sl_benchmark after its warm-up, or null with the reason in error.
inline std::unique_ptr<TParticleSystem> StartBenchmarkExample(const std::filesystem::path& examples,
                                                              std::string& error) {
    const std::filesystem::path file = examples / "benchmark.ale";
    if (!std::filesystem::exists(file)) {
        error = file.string() + " not found (build the examples target)";
        return nullptr;
    }
    TEffectLibrary document;
    const TALELoadResult loaded = LoadALE(file, document);
    const auto found = std::find_if(document.Effects.begin(), document.Effects.end(),
                                    [](const TEffect& e) { return e.Name == "sl_benchmark"; });
    if (!loaded.Ok || found == document.Effects.end()) {
        error = loaded.Ok ? "benchmark.ale has no effect sl_benchmark" : loaded.Error;
        return nullptr;
    }
    auto system = std::make_unique<TParticleSystem>(kBenchmarkSeed);
    system->Textures().AddTextureLibrary(examples / "sparkloom_examples.txm");
    TExecutedEffect* effect = system->CreatePreviewEffect();
    system->SetPreviewEffect(effect, document, static_cast<int>(found - document.Effects.begin()));
    system->QueueStart(effect);
    for (int i = 0; i < kBenchmarkWarmUpSteps; ++i) system->RunIteration();
    return system;
}

} // namespace sparkloom
