// Commit and undo of the store on a large document, beside copying the document's file bytes,
// measured in the same run.
#include "ALEFile.h"
#include "ALEStore.h"
#include "EffectDoctor.h"
#include "EffectEditing.h"
#include "EffectsForm.h"
#include "LargeDocument.h"
#include "NodeLibraryForm.h"
#include "NodePropertiesContainerForm.h"
#include "NodePropertiesForm.h"
#include "ParticleSystem.h"
#include "ScalarEditors.h"
#include "TransformForm.h"
#include "NodeLinkingForm.h"
#include "TextureIndex.h"

#include <QApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

using namespace sparkloom;

namespace {

/// The heap in use now as glibc counts it (0 elsewhere).
std::size_t HeapInUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

// A property edit committed with nobody subscribed: the history entry alone.
void BM_StoreCommit(benchmark::State& state) {
    TALEStore store;
    store.Reset(LargeDocument());
    for (auto _ : state) {
        store.Document.Nodes[5]->Basic.Lifespan += 1;
        store.Commit();
        state.PauseTiming();
        store.Undo(); // keeps the history short: the next commit drops the redo entry
        state.ResumeTiming();
    }
}

// What the doctor's list under the preview costs at each commit: the previewed effect examined (the
// largest effect of the document, every emitter's steps walked), beside BM_StoreCommit.
void BM_DoctorExaminesPreviewedEffect(benchmark::State& state) {
    const TEffectLibrary document = LargeDocument();
    const TEffect* largest = &document.Effects.front();
    for (const TEffect& effect : document.Effects)
        if (effect.InstanceCount() > largest->InstanceCount()) largest = &effect;
    TDoctorOptions options;
    options.Effect = largest;
    std::size_t findings = 0;
    for (auto _ : state) findings = ExamineDocument(document, options).size();
    state.counters["instances"] = static_cast<double>(largest->InstanceCount());
    state.counters["findings"] = static_cast<double>(findings);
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

// A drag step of a property window while an effect plays: the value as dragged reaches the
// simulation's copy without a history entry (beside the commit above, which the release costs).
void BM_DragStepWhilePlaying(benchmark::State& state) {
    TALEStore store;
    store.Reset(LargeDocument());
    TParticleSystem simulation(1);
    TExecutedEffect* effect = simulation.CreatePreviewEffect();
    simulation.SetPreviewEffect(effect, store.Document, 0);
    store.FollowUncommitted(&simulation, [&](TALEStore& s) {
        // As the preview is told: the entry the document is, and what its commit changed.
        if (!simulation.UpdateDocument(s.Document, s.ShowingUncommitted() ? 0 : s.Version(), s.CommitChange()))
            state.SkipWithError("the running effect was dropped");
    });
    TFxNode& node = *store.Document.Nodes[5];
    float lifespan = node.Basic.Lifespan;
    for (auto _ : state) {
        const std::unique_ptr<TFxNode> dragged = node.Clone();
        dragged->Basic.Lifespan = lifespan += 1;
        store.ShowUncommitted(node, *dragged);
    }
    if (store.HistoryCount() != 1) state.SkipWithError("a drag step made a history entry");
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
        // As the preview is told: the entry the document is, and what its commit changed.
        if (!simulation.UpdateDocument(s.Document, s.ShowingUncommitted() ? 0 : s.Version(), s.CommitChange()))
            state.SkipWithError("the running effect was dropped");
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

// An effect whose instances hang in one chain 200,000 deep, previewed in the transforms and effect
// nodes windows: showing it (a full rebuild), a property edit (which leaves the trees as they are)
// and a structure edit at the deepest instance (a rebuild), each as commit and notification.
void BM_DeepChain(benchmark::State& state) {
    const int what = static_cast<int>(state.range(0));
    TALEStore store;
    TEffectLibrary doc;
    auto node = std::make_unique<TFxNode>();
    node->Basic.Name = "link";
    doc.Nodes.push_back(std::move(node));
    TEffect& fx = doc.Effects.emplace_back();
    fx.Name = "chain";
    EnsureRootInstance(fx);
    std::vector<std::pair<TNodeListData*, TNodeListData*>> pairs;
    TNodeListData* above = FindRootInstance(fx);
    for (std::int32_t i = 0, id = 2; i < 200'000; ++i, ++id) {
        if (id == kTopLevelParentId) ++id;
        TNodeListData* instance = CreateInstance(fx, doc.Nodes[0].get(), id);
        pairs.emplace_back(above, instance);
        above = instance;
    }
    SetParents(fx, pairs);
    store.Reset(std::move(doc));
    TTransformForm transforms(store);
    TNodeLinkingForm links(store);
    TNodeListData* deepest = above;
    if (what != 0) {
        store.PreviewedEffect = 0;
        store.Notify();
    }
    for (auto _ : state) {
        if (what == 0) {
            store.PreviewedEffect = 0;
            store.Notify();
            state.PauseTiming();
            store.PreviewedEffect = -1;
            store.Notify();
            state.ResumeTiming();
        } else if (what == 1) {
            store.Document.Nodes[0]->Basic.Lifespan += 1;
            store.Commit();
        } else {
            TEffect& effect = store.Document.Effects[0];
            deepest = FindInstance(effect, deepest->Id);
            MoveInTree(effect, *deepest, nullptr);
            store.Commit();
            state.PauseTiming();
            store.Undo();
            state.ResumeTiming();
        }
    }
}

// Commits into a growing history, as editing does: every snapshot goes into fresh memory (none
// reuses a redo slot freed by an undo). Bare, then with the editor's windows subscribed (node
// library, effects list, two open property windows) and the preview's copy of a playing effect; for
// the 2,000-node document and one ten times its size.
void BM_CommitGrowingHistory(benchmark::State& state) {
    const bool editor = state.range(0) != 0;
    const int nodes = static_cast<int>(state.range(1));
    TALEStore store;
    store.Reset(LargeDocument(nodes, nodes / 4));
    TTextureIndex textures;
    std::unique_ptr<TNodeLibraryForm> library;
    std::unique_ptr<TEffectsForm> effects;
    std::unique_ptr<TNodePropertiesContainerForm> container;
    TParticleSystem simulation(1);
    if (editor) {
        library = std::make_unique<TNodeLibraryForm>(store);
        effects = std::make_unique<TEffectsForm>(store, textures);
        TExecutedEffect* effect = simulation.CreatePreviewEffect();
        simulation.SetPreviewEffect(effect, store.Document, 0);
        simulation.QueueStart(effect);
        simulation.SetPaused(false); // playing on its own thread all along
        store.Subscribe(&simulation, [&](TALEStore& s) {
            // As the preview is told: the entry the document is, and what its commit changed.
            if (!simulation.UpdateDocument(s.Document, s.ShowingUncommitted() ? 0 : s.Version(), s.CommitChange()))
                state.SkipWithError("the running effect was dropped");
        });
        container = std::make_unique<TNodePropertiesContainerForm>();
        container->resize(500, 900);
        container->show();
        OpenNodeProperties(store, *container, 5);
        OpenNodeProperties(store, *container, 6);
        QApplication::processEvents();
    }
    for (auto _ : state) {
        store.Document.Nodes[5]->Basic.Lifespan += 1;
        store.Commit();
        if (editor) QApplication::processEvents();
    }
    state.counters["history"] = static_cast<double>(store.HistoryCount());
    state.counters["snapshot_bytes"] = static_cast<double>(DocumentMemory(store.Document));
    state.counters["history_bytes"] = static_cast<double>(store.HistoryMemory());
    if (editor) {
        container->CloseAllNodeProperties();
        simulation.ShutdownSimulation();
    }
}

// 10,000 property edits of the large document, each committed, all of them kept in the history: the
// history's own count of its bytes and the heap it took (glibc's figures), per edit and in all.
void BM_TenThousandEdits(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<TALEStore>();
        store->Reset(LargeDocument());
        const std::size_t first = store->HistoryMemory();
        const std::size_t heapBefore = HeapInUse();
        state.ResumeTiming();
        constexpr int kEdits = 10'000;
        for (int i = 0; i < kEdits; ++i) {
            TFxNode& node = *store->Document.Nodes[static_cast<std::size_t>(i * 37) % store->Document.Nodes.size()];
            node.Basic.Lifespan = static_cast<float>(i);
            store->Commit();
        }
        state.PauseTiming();
        const double edits = kEdits;
        state.counters["history_mib"] = static_cast<double>(store->HistoryMemory() - first) / (1 << 20);
        state.counters["history_bytes_per_edit"] = static_cast<double>(store->HistoryMemory() - first) / edits;
        state.counters["heap_mib"] = static_cast<double>(HeapInUse() - heapBefore) / (1 << 20);
        state.counters["entries"] = static_cast<double>(store->HistoryCount());
        store.reset();
        state.ResumeTiming();
    }
}

// What a snapshot costs at the least: as many bytes as it holds, copied into fresh memory each time
// and kept, as the history keeps its snapshots.
void BM_CommitBaselineFreshCopy(benchmark::State& state) {
    const std::size_t bytes = DocumentMemory(LargeDocument());
    const std::vector<std::uint8_t> from(bytes, 1);
    std::vector<std::unique_ptr<std::uint8_t[]>> kept;
    for (auto _ : state) {
        kept.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(bytes));
        std::memcpy(kept.back().get(), from.data(), bytes);
        benchmark::DoNotOptimize(kept.back().get());
    }
    state.counters["snapshot_bytes"] = static_cast<double>(bytes);
}

} // namespace

BENCHMARK(BM_TenThousandEdits)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CommitGrowingHistory)
    ->ArgNames({"editor", "nodes"})
    ->Args({0, 2000})
    ->Args({1, 2000})
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(BM_CommitBaselineFreshCopy)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_PropertyEditThroughWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreCommit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoctorExaminesPreviewedEffect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepChain)->ArgName("show0_edit1_move2")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StoreUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreCommitWhilePlaying)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStepWhilePlaying)->Unit(benchmark::kMillisecond);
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
