// Commit and undo of the store on a large document, beside copying the document's file bytes,
// measured in the same run.
#include "ALEFile.h"
#include "ALEStore.h"
#include "LargeDocument.h"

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
BENCHMARK(BM_StoreBaselineCopyBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
