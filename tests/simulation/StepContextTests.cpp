// The emitter and particle steps driven with a host of the test's own in place of the particle
// system: what they ask of it for births and sub-effects, and that every number they draw comes from
// the random source they are handed.

#include "Emitters.h"
#include "NodeTransforms.h"
#include "ParticleUpdate.h"
#include "StepHarness.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace sparkloom::test {
namespace {

using StepContextTest = SimulationTest;

/// Grants births up to Allow in all, takes particles from the list's pool and starts no sub-effect;
/// records what the steps asked.
class RecordingHost final : public TStepHost {
public:
    struct Spawn {
        std::string Name;
        TEffectLibrary* Library;
        TVec3 Position;
        TParticle* Parent;
        TExecutedEffect* Spawner;
    };

    std::uint64_t GrantBirths(std::uint64_t count) override {
        Asked.push_back(count);
        const std::uint64_t granted = std::min(count, Allow);
        Allow -= granted;
        return granted;
    }
    TParticle* NewParticle(TParticelPerEmitter& list) override {
        ++Created;
        return &list.Particles.Add();
    }
    TExecutedEffect* SpawnSubEffect(const std::string& name, TEffectLibrary* library, const TVec3& position,
                                    TParticle* parent, TExecutedEffect* spawner) override {
        Spawns.push_back({name, library, position, parent, spawner});
        return nullptr;
    }

    std::uint64_t Allow = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> Asked;
    int Created = 0;
    std::vector<Spawn> Spawns;
};

/// Effect 0 of the document started (its instances and matrices set up) but not yet stepped.
class StartedEffect {
public:
    explicit StartedEffect(const TEffectLibrary& doc) : System(1) {
        Fx = System.CreatePreviewEffect();
        System.SetPreviewEffect(Fx, doc, 0);
        System.StartEffect(*Fx, Fx->EffectIndex, Fx->Library, nullptr);
        UpdateTransforms(*Fx);
    }
    TEmitterInstance& Emitter() { return Fx->Emitters.front(); }

    TParticleSystem System;
    TExecutedEffect* Fx = nullptr;
};

TEST_F(StepContextTest, AnEmitterCreatesWhatItsHostGrantsAndDrawsOnlyFromTheContextsRandomSource) {
    DocumentBuilder b;
    auto feed = b.AddFeed<TFxSphereEmitter>();
    feed.Emitter.Emitter.InitialParticles = 7;
    feed.Emitter.Sphere.MinRadius.Init(0);
    feed.Emitter.Sphere.MaxRadius.Init(2);
    StartedEffect fx(b.Doc);
    ASSERT_EQ(fx.Fx->Emitters.size(), 1u);

    RecordingHost host;
    host.Allow = 4;
    TRandom random(5);
    UpdateEmitter({random, host}, fx.Emitter(), SimulationStep);

    // The emitter asks once for all it wants and creates only what was granted, each through the host.
    EXPECT_EQ(host.Asked, std::vector<std::uint64_t>{7});
    EXPECT_EQ(host.Created, 4);
    const auto born = SteppedEffect::Particles(fx.Emitter());
    ASSERT_EQ(born.size(), 4u);
    for (const TParticle* p : born) {
        EXPECT_EQ(p->Emitter, &fx.Emitter());
        EXPECT_LE(p->Position.Length(), 2.0f + 1e-5f);
    }
    EXPECT_TRUE(host.Spawns.empty()); // a basic appearance starts no effects

    // A sphere's shape takes four numbers a particle: the four granted births took sixteen from the
    // context's source, the refused ones none, and the system's own source gave nothing.
    TRandom reference(5);
    for (int i = 0; i < 16; ++i) reference.Next1000();
    EXPECT_EQ(random.Next1000(), reference.Next1000());
    EXPECT_EQ(fx.System.Random().Next1000(), TRandom(1).Next1000());
}

TEST_F(StepContextTest, AParticleAsksItsHostForItsLifeEffectAtBirthAndItsDeathEffectWhenItDies) {
    DocumentBuilder b;
    auto feed = b.AddFeed<TFxCubeEmitter, TFxParticleAppearance>();
    feed.Emitter.Emitter.InitialParticles = 1;
    feed.Emitter.Emitter.InitLifeSpan.Init(2 * SimulationStep);
    feed.Appearance.ParticleApp.LifeName = "Trail";
    feed.Appearance.ParticleApp.DeathName = "Burst";
    StartedEffect fx(b.Doc);

    RecordingHost host;
    TRandom random(5);
    const TStepContext context{random, host};
    UpdateEmitter(context, fx.Emitter(), SimulationStep);
    const auto born = SteppedEffect::Particles(fx.Emitter());
    ASSERT_EQ(born.size(), 1u);
    TParticle& p = *born.front();

    // Born: the life effect follows the particle.
    ASSERT_EQ(host.Spawns.size(), 1u);
    EXPECT_EQ(host.Spawns[0].Name, "Trail");
    EXPECT_EQ(host.Spawns[0].Parent, &p);
    EXPECT_EQ(host.Spawns[0].Spawner, fx.Fx);
    EXPECT_EQ(host.Spawns[0].Library, fx.Fx->Library);

    p.Position = {1, 2, 3};
    UpdateParticle(context, p, SimulationStep);
    EXPECT_FALSE(p.Dead);
    EXPECT_EQ(host.Spawns.size(), 1u);

    // Dying: the death effect stands on its own where the particle died.
    UpdateParticle(context, p, SimulationStep);
    EXPECT_TRUE(p.Dead);
    ASSERT_EQ(host.Spawns.size(), 2u);
    EXPECT_EQ(host.Spawns[1].Name, "Burst");
    EXPECT_EQ(host.Spawns[1].Parent, nullptr);
    EXPECT_EQ(host.Spawns[1].Position, (TVec3{1, 2, 3}));
    EXPECT_EQ(host.Spawns[1].Spawner, fx.Fx);

    // A dead particle asks nothing more.
    UpdateParticle(context, p, SimulationStep);
    EXPECT_EQ(host.Spawns.size(), 2u);
}

} // namespace
} // namespace sparkloom::test
