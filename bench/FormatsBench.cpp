// Throughput of reading and writing effect files and of document snapshots, each beside a
// baseline that copies the same bytes, measured in the same run.
#include "ALEFile.h"
#include "AtomicFile.h"
#include "LargeDocument.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace sparkloom;

namespace {

std::vector<std::vector<std::uint8_t>> CorpusBytes() {
    std::vector<std::vector<std::uint8_t>> files;
    std::error_code ec;
    for (auto it =
             std::filesystem::directory_iterator(std::filesystem::path(SPARKLOOM_CORPUS_DIR) / "ale", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        files.push_back(ReadWholeFile(it->path()));
    return files;
}

std::size_t TotalSize(const std::vector<std::vector<std::uint8_t>>& files) {
    std::size_t n = 0;
    for (const auto& f : files) n += f.size();
    return n;
}

void BM_CorpusLoadSave(benchmark::State& state) {
    const auto files = CorpusBytes();
    if (files.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    for (auto _ : state) {
        for (const auto& bytes : files) {
            TEffectLibrary doc;
            LoadALEFromBytes(bytes, "bench.ale", doc);
            benchmark::DoNotOptimize(SaveALEToBytes(doc));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalSize(files)));
}

void BM_CorpusCopyBaseline(benchmark::State& state) {
    const auto files = CorpusBytes();
    for (auto _ : state) {
        for (const auto& bytes : files) {
            std::vector<std::uint8_t> copy(bytes);
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalSize(files)));
}

void BM_CopyDocumentLarge(benchmark::State& state) {
    const TEffectLibrary doc = LargeDocument();
    const std::size_t bytes = SaveALEToBytes(doc).size();
    for (auto _ : state) {
        TEffectLibrary copy;
        CopyDocument(copy, doc);
        benchmark::DoNotOptimize(copy.Nodes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_CopyDocumentBaseline(benchmark::State& state) {
    const std::vector<std::uint8_t> file = SaveALEToBytes(LargeDocument());
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(file);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// Loading and saving the large document's file, separately and together, beside copying its bytes,
// with the time per byte of the file.
void BM_LargeLoadSave(benchmark::State& state) {
    const std::vector<std::uint8_t> file = SaveALEToBytes(LargeDocument());
    const bool load = state.range(0) & 1, save = state.range(0) & 2;
    TEffectLibrary loaded;
    LoadALEFromBytes(file, "large.ale", loaded);
    for (auto _ : state) {
        if (load) {
            TEffectLibrary doc;
            LoadALEFromBytes(file, "large.ale", doc);
            benchmark::DoNotOptimize(doc.Nodes.data());
        }
        if (save) benchmark::DoNotOptimize(SaveALEToBytes(loaded));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(file.size()) * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert) ;
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

} // namespace

BENCHMARK(BM_LargeLoadSave)->ArgName("load1_save2")->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusLoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusCopyBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyDocumentLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyDocumentBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
