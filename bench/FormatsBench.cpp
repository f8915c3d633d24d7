// Throughput of reading and writing effect files and of document snapshots, each beside a
// baseline that copies the same bytes, measured in the same run.
#include "ALEFile.h"
#include "AtomicFile.h"
#include "BenchCounters.h"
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

// The corpus's files merged into one document again and again (names made unique) until its file
// holds at least `bytes`: a document of the size of the largest mods, shaped like real files.
std::vector<std::uint8_t> CorpusShapedFile(std::size_t bytes) {
    const auto files = CorpusBytes();
    TEffectLibrary merged;
    for (int round = 0; !files.empty(); ++round) {
        for (std::size_t f = 0; f < files.size(); ++f) {
            TEffectLibrary part;
            if (!LoadALEFromBytes(files[f], "part.ale", part).Ok) continue;
            const std::string suffix = "_" + std::to_string(round) + "_" + std::to_string(f);
            // Instances point at the node objects, so renaming the nodes renames what they use.
            for (auto& node : part.Nodes) {
                node->Basic.Name += suffix;
                merged.Nodes.push_back(std::move(node));
            }
            for (auto& effect : part.Effects) {
                effect.Name += suffix;
                merged.Effects.push_back(std::move(effect));
            }
            merged.NodeLibraryVersion = part.NodeLibraryVersion;
            merged.EffectLibraryVersion = part.EffectLibraryVersion;
        }
        std::vector<std::uint8_t> file = SaveALEToBytes(merged);
        if (file.size() >= bytes) return file;
    }
    return {};
}

// Loading and saving a document's file, separately and together, with the time per byte of the
// file: the generated large document (606 KB) and a 3 MB one merged from the corpus.
void BM_LargeLoadSave(benchmark::State& state) {
    const std::vector<std::uint8_t> file =
        state.range(1) == 0 ? SaveALEToBytes(LargeDocument()) : CorpusShapedFile(std::size_t{3} << 20);
    if (file.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    const bool load = state.range(0) & 1, save = state.range(0) & 2;
    TEffectLibrary loaded;
    LoadALEFromBytes(file, "large.ale", loaded);
    const TLoopClock clock;
    for (auto _ : state) {
        if (load) {
            TEffectLibrary doc;
            LoadALEFromBytes(file, "large.ale", doc);
            benchmark::DoNotOptimize(doc.Nodes.data());
        }
        if (save) benchmark::DoNotOptimize(SaveALEToBytes(loaded));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    state.counters["ns_per_byte"] = clock.NanosecondsPer(static_cast<double>(file.size()) * static_cast<double>(state.iterations()));
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

} // namespace

BENCHMARK(BM_LargeLoadSave)
    ->ArgNames({"load1_save2", "corpus_3mb"})
    ->ArgsProduct({{1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusLoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusCopyBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyDocumentLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyDocumentBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
