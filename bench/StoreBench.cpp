// Commit and undo of the store on a large document, beside copying the document's file bytes,
// measured in the same run.
#include "ALEFile.h"
#include "ALEStore.h"
#include "LargeDocument.h"
#include "ParticleSystem.h"

#include <benchmark/benchmark.h>

using namespace sparkloom;

namespace {

void BM_StoreCommit(benchmark::State& state) {
    TALEStore store;
    store.Reset(LargeDocument());
    for (auto _ : state) {
        store.Commit();
        state.PauseTiming();
        store.Undo(); // keeps the history short: the next commit drops the redo entry
        state.ResumeTiming();
    }
}

void BM_StoreUndo(benchmark::State& state) {
    TALEStore store;
    store.Reset(LargeDocument());
    for (auto _ : state) {
        state.PauseTiming();
        store.Commit();
        state.ResumeTiming();
        store.Undo();
    }
}

// A property edit while an effect plays: the commit, then the preview hands the document to the
// simulation's copy, as the store's notification does.
void BM_StoreCommitWhilePlaying(benchmark::State& state) {
    TALEStore store;
    store.Reset(LargeDocument());
    TParticleSystem simulation(1);
    TExecutedEffect* effect = simulation.CreatePreviewEffect();
    simulation.SetPreviewEffect(effect, store.Document, 0);
    for (auto _ : state) {
        store.Document.Nodes[5]->Basic.Lifespan += 1;
        store.Commit();
        if (!simulation.UpdateDocument(store.Document)) state.SkipWithError("the running effect was dropped");
        state.PauseTiming();
        store.Undo();
        state.ResumeTiming();
    }
}

// The preview's part alone, beside copying every effect with a name index of its own (what each
// edit cost when every effect's copy looked its nodes up afresh).
void BM_PreviewDocumentUpdate(benchmark::State& state) {
    const TEffectLibrary document = LargeDocument();
    TParticleSystem simulation(1);
    simulation.SetPreviewEffect(simulation.CreatePreviewEffect(), document, 0);
    for (auto _ : state) benchmark::DoNotOptimize(simulation.UpdateDocument(document));
}

void BM_PreviewBaselineIndexPerEffect(benchmark::State& state) {
    const TEffectLibrary document = LargeDocument();
    TEffectLibrary copy;
    CopyDocument(copy, document);
    for (auto _ : state)
        for (std::size_t i = 0; i < document.Effects.size(); ++i)
            CopyEffect(copy.Effects[i], document.Effects[i], copy.Nodes);
}

void BM_StoreBaselineCopyBytes(benchmark::State& state) {
    const std::vector<std::uint8_t> file = SaveALEToBytes(LargeDocument());
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(file);
        benchmark::DoNotOptimize(copy.data());
    }
}

} // namespace

BENCHMARK(BM_StoreCommit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreCommitWhilePlaying)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewDocumentUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewBaselineIndexPerEffect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreBaselineCopyBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
