// The effect templates the editor adds to a document (sparkloom_templates.ale with its texture library
// sparkloom_templates.txm, built into the examples folder): each template is there, needs nothing from
// outside the two files, and shows at once when played.
#include "ALEFile.h"
#include "ParticleSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace sparkloom;
namespace fs = std::filesystem;

namespace {

const fs::path kTemplates = fs::path(SPARKLOOM_EXAMPLES_DIR) / "sparkloom_templates.ale";
const fs::path kTextures = fs::path(SPARKLOOM_EXAMPLES_DIR) / "sparkloom_templates.txm";

/// The templates the editor offers, and whether each plays on (emitters that never stop) or ends by
/// itself like a one-shot.
const struct {
    const char* Name;
    bool Endless;
} kOffered[] = {
    {"Fountain", true}, {"Burst", false}, {"Engine Trail", true}, {"Smoke", true}, {"Explosion", false},
};

class Templates : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kTemplates) || !fs::exists(kTextures))
            GTEST_SKIP() << "the templates are not built (examples off or stb missing): " << kTemplates;
        const TALELoadResult loaded = LoadALE(kTemplates, Doc);
        ASSERT_TRUE(loaded.Ok) << loaded.Error;
        for (const auto& issue : loaded.Issues) ADD_FAILURE() << kTemplates << ": " << issue.Message;
    }

    const TEffect* Find(const std::string& name) const {
        auto found = std::find_if(Doc.Effects.begin(), Doc.Effects.end(),
                                  [&](const TEffect& e) { return e.Name == name; });
        return found == Doc.Effects.end() ? nullptr : &*found;
    }

    TEffectLibrary Doc;
};

/// The effects an effect's particle appearances start, by name.
std::vector<std::string> SubEffectNames(const TEffect& effect) {
    std::vector<std::string> names;
    for (const auto& a : effect.Appearances)
        if (auto* p = dynamic_cast<const TFxParticleAppearance*>(a->Node))
            for (const std::string& name : {p->ParticleApp.LifeName, p->ParticleApp.DeathName})
                if (!name.empty()) names.push_back(name);
    return names;
}

/// The published records drawn with a texture from the libraries, and the largest alpha among them.
struct TDrawn {
    std::size_t Records = 0;
    std::size_t Untextured = 0;
    float MaxAlpha = 0;
};

TDrawn Drawn(TParticleSystem& system) {
    TDrawn drawn;
    for (const TSortedParticleRenderBuffer& entry : system.LastPublished())
        for (const TParticleRenderBuffer& kind : entry.Kinds)
            for (std::uint32_t i = 0; i < kind.Count; ++i) {
                ++drawn.Records;
                if (entry.Texture == nullptr || entry.Texture == system.Textures().Dummy()) ++drawn.Untextured;
                drawn.MaxAlpha = std::max(drawn.MaxAlpha, kind.Record(i).Alpha);
            }
    return drawn;
}

} // namespace

TEST_F(Templates, EveryOfferedTemplateIsThereAndEveryOtherEffectIsOneTheyStart) {
    std::set<std::string> reached;
    std::vector<std::string> pending;
    for (const auto& offered : kOffered) {
        EXPECT_NE(Find(offered.Name), nullptr) << offered.Name;
        pending.push_back(offered.Name);
    }
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        if (!reached.insert(name).second) continue;
        const TEffect* effect = Find(name);
        if (effect == nullptr) {
            ADD_FAILURE() << "no effect \"" << name << "\", which a template starts";
            continue;
        }
        for (const std::string& sub : SubEffectNames(*effect)) pending.push_back(sub);
    }
    // A chooser that lists the effects no other one starts shows exactly the offered templates.
    for (const TEffect& effect : Doc.Effects) EXPECT_TRUE(reached.contains(effect.Name)) << effect.Name;
}

TEST_F(Templates, EveryInstanceButTheRootHasItsNodeInTheFile) {
    for (const TEffect& effect : Doc.Effects) {
        const TNodeListData* root = effect.Tree->FirstChild != nullptr ? effect.Tree->FirstChild->Data : nullptr;
        ASSERT_NE(root, nullptr) << effect.Name;
        EXPECT_EQ(root->Node, nullptr) << effect.Name << ": the first instance is the root instance";
        for (const TNodeListData* instance : effect.AllInstances()) {
            if (instance == root) continue;
            EXPECT_NE(instance->Node, nullptr) << effect.Name << ": instance " << instance->Id << " has no node";
        }
        // Every emitter feeds an appearance, so none of them stands there doing nothing.
        for (const auto& e : effect.Emitters)
            EXPECT_NE(e->Appearance, nullptr) << effect.Name << ": " << e->Node->Name() << " feeds nothing";
    }
}

TEST_F(Templates, EveryTextureTheAppearancesNameIsInTheTemplatesLibrary) {
    TTextureCache textures;
    std::string error;
    ASSERT_TRUE(textures.AddTextureLibrary(kTextures, &error)) << error;
    std::size_t named = 0;
    for (const TEffect& effect : Doc.Effects)
        for (const auto& a : effect.Appearances) {
            const TBasicAppearanceProperties* app = nullptr;
            if (auto* basic = dynamic_cast<const TFxBasicAppearance*>(a->Node)) app = &basic->BasicApp;
            if (auto* dust = dynamic_cast<const TFLDustAppearance*>(a->Node)) app = &dust->BasicApp;
            if (app == nullptr) continue;
            ++named;
            EXPECT_TRUE(textures.HasTexture(app->TexName))
                << effect.Name << ": " << a->Node->Name() << " names \"" << app->TexName << "\"";
        }
    EXPECT_GT(named, 0u);
}

TEST_F(Templates, EachShowsAtOnceAndEndsOnlyWhenItIsAOneShot) {
    for (const auto& offered : kOffered) {
        SCOPED_TRACE(offered.Name);
        const TEffect* effect = Find(offered.Name);
        ASSERT_NE(effect, nullptr);
        TParticleSystem system(kRepeatableSeed);
        ASSERT_TRUE(system.Textures().AddTextureLibrary(kTextures));
        TExecutedEffect* run = system.CreatePreviewEffect();
        system.SetPreviewEffect(run, Doc, static_cast<int>(effect - Doc.Effects.data()));
        system.QueueStart(run);
        // Half a second and a second in, particles drawn with their textures are plainly visible.
        for (int step = 1; step <= 100; ++step) {
            system.RunIteration();
            if (step != 50 && step != 100) continue;
            const TDrawn drawn = Drawn(system);
            EXPECT_GT(drawn.Records, 0u) << "step " << step;
            EXPECT_EQ(drawn.Untextured, 0u) << "step " << step;
            EXPECT_GE(drawn.MaxAlpha, 0.1f) << "step " << step;
        }
        // Ten seconds in, an endless template still plays; a one-shot has ended, every emitter
        // included, so that the preview's loop starts it again.
        system.RunSteps(900);
        if (offered.Endless) {
            EXPECT_GT(Drawn(system).Records, 0u);
        } else {
            EXPECT_EQ(system.LiveParticleCount(), 0u);
            for (const TEmitterInstance& emitter : run->Emitters)
                EXPECT_TRUE(emitter.Finished) << emitter.Emitter->Name() << " still runs";
        }
    }
}
