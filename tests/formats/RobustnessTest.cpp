// Truncated and mutated copies of real and built files go through every reader: nothing may
// crash, hang or read outside the bytes (the sanitizer build checks the last).
#include "Fixtures.h"
#include "JsonInterchange.h"
#include "TextureLibraryInfo.h"

#include <gtest/gtest.h>

#include <random>

using namespace sparkloom;
using namespace sparkloom::test;

namespace {

Bytes BuiltFile() {
    NodeBlockBuilder b(3);
    b.Type("FxConeEmitter").String(prop::Node_Name.Id, "e").End();
    b.Type("FLBeamAppearance").String(prop::Node_Name.Id, "a").Head(0x8001, prop::BeamApp_DupeFirstParticleAlias.Id).End();
    b.Type("FxRadialField").String(prop::Node_Name.Id, "f").End();
    TEffectLibrary doc;
    TLoadIssues issues;
    ReadNodeLibrary(doc, b.Take(), issues);
    TEffect& fx = doc.Effects.emplace_back();
    EnsureRootInstance(fx);
    auto* e = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes[0].get()));
    auto* a = static_cast<TAppearanceData*>(AddInstance(fx, doc.Nodes[1].get()));
    AddFieldLink(a, AddInstance(fx, doc.Nodes[2].get()));
    e->Appearance = a;
    SetParent(fx, e, a);
    return SaveALEToBytes(doc);
}

// Every reader on one input; the results do not matter, only that each returns.
void ReadAll(const Bytes& bytes) {
    TEffectLibrary doc;
    TALELoadResult r = LoadALEFromBytes(bytes, "mutant.ale", doc);
    if (r.Ok) {
        // What was read must also save and copy.
        TEffectLibrary copy;
        CopyDocument(copy, doc);
        try {
            SaveALEToBytes(copy);
        } catch (const TWriteLimitError&) {
        }
        DocumentToJson(copy);
    }
    TUTFFile utf;
    if (utf.LoadFromBytes(bytes, "mutant.txm")) InspectTextureLibrary(utf);
    TLoadIssues issues;
    ReadNodeLibrary(doc, bytes, issues);
    ReadEffectLibrary(doc, bytes, issues);
}

void Torture(const Bytes& original, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // Truncations at a spread of lengths, the header region densely.
    for (std::size_t n = 0; n < original.size(); n += (n < 64 ? 1 : 1 + original.size() / 97))
        ReadAll(Bytes(original.begin(), original.begin() + n));
    // Byte mutations: single bytes, then words set to extreme values.
    for (int round = 0; round < 100; ++round) {
        Bytes b = original;
        const int edits = 1 + round % 4;
        for (int k = 0; k < edits; ++k) {
            const std::size_t at = rng() % b.size();
            if (round % 3 == 0 && at + 4 <= b.size()) {
                const std::uint32_t words[] = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x10, 0x80, 44};
                const std::uint32_t w = words[rng() % 7];
                for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(w >> (8 * i));
            } else {
                b[at] = static_cast<std::uint8_t>(rng());
            }
        }
        ReadAll(b);
    }
}

} // namespace

TEST(Robustness, BuiltFileSurvivesTruncationAndMutation) {
    const Bytes file = BuiltFile();
    Torture(file, 1);
    // The untouched file still reads cleanly.
    TEffectLibrary doc;
    TALELoadResult r = LoadALEFromBytes(file, "built.ale", doc);
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(r.Issues.empty());
    EXPECT_TRUE(dynamic_cast<TFLBeamAppearance&>(*doc.Nodes[1]).Beam.DupeFirstParticle);
}

TEST(CorpusRobustness, RealFilesSurviveTruncationAndMutation) {
    auto files = CorpusEffectFiles();
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(CorpusDir() / "txm", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        files.push_back(it->path());
    if (files.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
    std::uint32_t seed = 7;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        Bytes bytes = ReadWholeFile(file);
        // Texture libraries are large; their tree and names sit at the front.
        if (bytes.size() > 8192) bytes.resize(8192);
        Torture(bytes, seed++);
    }
    SUCCEED();
}
