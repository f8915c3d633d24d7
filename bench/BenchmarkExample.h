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

/// Multiplies every value of a curve (points with their slopes) by factor.
inline void ScaleCurve(TCurveAnimation& curve, float factor) {
    for (auto& key : curve.Keys) {
        key.Value *= factor;
        for (auto& point : key.Points)
            for (float& v : point.Value) v *= factor;
    }
    curve.Invalidate();
}

/// What plays: the document as loaded (which names the running effect's instances) and the effect.
struct TBenchmarkRun {
    TEffectLibrary Document;
    int EffectIndex = -1;
    TExecutedEffect* Effect = nullptr;
};

/// A particle system playing sl_benchmark after its warm-up, or null with the reason in error. With
/// scale above 1 every emitter emits that many times as often and keeps that many more particles.
/// run, when given, receives the document and the running effect.
inline std::unique_ptr<TParticleSystem> StartBenchmarkExample(const std::filesystem::path& examples,
                                                              std::string& error, float scale = 1,
                                                              TBenchmarkRun* run = nullptr) {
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
    if (scale != 1)
        for (auto& node : document.Nodes)
            if (auto* emitter = dynamic_cast<TBasicEmitter*>(node.get())) {
                ScaleCurve(emitter->Emitter.Frequency, scale);
                ScaleCurve(emitter->Emitter.MaxParticles, scale);
            }
    auto system = std::make_unique<TParticleSystem>(kBenchmarkSeed);
    system->Textures().AddTextureLibrary(examples / "sparkloom_examples.txm");
    TExecutedEffect* effect = system->CreatePreviewEffect();
    system->SetPreviewEffect(effect, document, static_cast<int>(found - document.Effects.begin()));
    system->QueueStart(effect);
    for (int i = 0; i < kBenchmarkWarmUpSteps; ++i) system->RunIteration();
    if (run != nullptr) {
        run->EffectIndex = static_cast<int>(found - document.Effects.begin());
        run->Effect = effect;
        run->Document = std::move(document);
    }
    return system;
}

} // namespace sparkloom
