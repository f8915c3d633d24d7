// The simulation's results stay the same through every change made for speed: the render buffers
// `simulate --dump-steps` prints for every example and the first effect of every corpus file are
// compared, by a 64-bit hash, with the ones recorded in tests/data/simulation_output.txt. Set
// SPARKLOOM_RECORD_SIMULATION_OUTPUT=1 to record them anew (only when a change of results is meant).
#include "ALEFile.h"
#include "Commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace sparkloom;
namespace fs = std::filesystem;

namespace {

const fs::path kRecorded = fs::path(SPARKLOOM_TEST_DATA_DIR) / "simulation_output.txt";

std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

/// The effect files to run: the examples, then the corpus, each by its name in its folder.
std::vector<std::pair<std::string, fs::path>> Files() {
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& [label, folder] : {std::pair{"examples", fs::path(SPARKLOOM_EXAMPLES_DIR)},
                                        std::pair{"corpus", fs::path(SPARKLOOM_CORPUS_DIR) / "ale"}}) {
        std::vector<fs::path> found;
        std::error_code ec;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".ale") found.push_back(it->path());
        std::sort(found.begin(), found.end());
        for (const fs::path& f : found) files.emplace_back(std::string(label) + "/" + f.filename().string(), f);
    }
    return files;
}

} // namespace

TEST(CorpusSimulationOutput, DumpedStepsMatchTheRecordedOnes) {
    std::map<std::string, std::string> recorded;
    {
        std::ifstream in(kRecorded);
        std::string key, hash;
        while (in >> key >> hash) recorded[key] = hash;
    }
    const bool record = std::getenv("SPARKLOOM_RECORD_SIMULATION_OUTPUT") != nullptr;
    std::ostringstream lines;
    int compared = 0;
    for (const auto& [name, path] : Files()) {
        TEffectLibrary document;
        if (!LoadALE(path, document).Ok || document.Effects.empty()) continue;
        const std::string effect = document.Effects.front().Name;
        std::string file = path.string(), effectArg = effect;
        std::vector<std::string> args = {"sparkloom-cli", "simulate", file, "--effect", effectArg, "--steps",
                                         "150", "--seed", "11", "--dump-steps", "1,20,75,150"};
        if (name.starts_with("examples/"))
            args.insert(args.end(), {"--txm", (fs::path(SPARKLOOM_EXAMPLES_DIR) / "sparkloom_examples.txm").string()});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        std::ostringstream out, err;
        ASSERT_EQ(cli::Run(static_cast<int>(argv.size()), argv.data(), {out, err}), 0) << name << ": " << err.str();
        std::ostringstream hash;
        hash << std::hex << Fnv1a(out.str());
        const std::string key = name + "#" + effect;
        // Names hold no blanks in these folders; the file's lines are "key hash".
        lines << key << ' ' << hash.str() << '\n';
        if (record) continue;
        const auto found = recorded.find(key);
        if (found == recorded.end()) {
            ADD_FAILURE() << key << " has no recorded output (record with SPARKLOOM_RECORD_SIMULATION_OUTPUT=1)";
            continue;
        }
        EXPECT_EQ(hash.str(), found->second) << key << ": the simulation's results changed";
        ++compared;
    }
    if (record) {
        std::ofstream(kRecorded) << lines.str();
        GTEST_SKIP() << "recorded " << kRecorded;
    }
    EXPECT_GE(compared, 40);
}
