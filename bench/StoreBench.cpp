// Commit and undo of the store on a large document, beside copying the document's file bytes,
// measured in the same run.
#include "ALEFile.h"
#include "ALEStore.h"
#include "EffectsForm.h"
#include "LargeDocument.h"
#include "NodeLibraryForm.h"
#include "NodePropertiesContainerForm.h"
#include "NodePropertiesForm.h"
#include "ParticleSystem.h"
#include "ScalarEditors.h"
#include "TextureIndex.h"

#include <QApplication>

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

// A property edit in a property window, end to end: the editor's commit, the record written into
// the node, the snapshot, and the notification that rebuilds the node library and the effects list,
// reloads the open property windows and hands the document to the playing effect's copy.
void BM_PropertyEditThroughWindow(benchmark::State& state) {
    TALEStore store;
    store.Reset(LargeDocument());
    TTextureIndex textures;
    TNodeLibraryForm library(store);
    TEffectsForm effects(store, textures);
    TParticleSystem simulation(1);
    simulation.SetPreviewEffect(simulation.CreatePreviewEffect(), store.Document, 0);
    store.Subscribe(&simulation, [&](TALEStore& s) {
        if (!simulation.UpdateDocument(s.Document)) state.SkipWithError("the running effect was dropped");
    });
    TNodePropertiesContainerForm container;
    container.resize(500, 900);
    container.show();
    TNodePropertiesForm* edited = OpenNodeProperties(store, container, 5);
    OpenNodeProperties(store, container, 6);
    QApplication::processEvents();
    auto& lifeSpan = dynamic_cast<TFloatEditInfinite&>(*edited->Panels[0]->Editors[2]);
    float value = 1;
    for (auto _ : state) {
        value += 1;
        lifeSpan.Input->setValue(value);
        lifeSpan.InputEditingDone();
        QApplication::processEvents();
        state.PauseTiming();
        store.Undo();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_PropertyEditThroughWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreCommit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreCommitWhilePlaying)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewDocumentUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewBaselineIndexPerEffect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreBaselineCopyBytes)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
