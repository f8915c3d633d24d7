// The particle system as a whole, run synchronously one iteration at a time: which emitters run,
// how particles are grouped and published, beams, restart and reset, sub-effects, document edits
// and the triple buffer.
#include "DeepChain.h"
#include "ParticleUpdate.h"
#include "Fixtures.h"
#include "SystemTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

using namespace sparkloom;
using namespace sparkloom::systest;

namespace {

const TNodeTreeElement* FindElement(const TNodeTreeElement* e, const std::string& node) {
    if (e->Node != nullptr && e->Node->Name() == node) return e;
    for (const auto& c : e->Children)
        if (const TNodeTreeElement* found = FindElement(c.get(), node)) return found;
    return nullptr;
}

const TParticelsForTexture* GroupNamed(const TExecutedEffect& fx, const std::string& name) {
    for (const auto& g : fx.Groups)
        if (g.TextureName == name) return &g;
    return nullptr;
}

/// One cone emitter of `initial` particles at once, then `frequency` per second, into a basic appearance.
struct SimpleDoc {
    TEffectLibrary Doc;
    TFxConeEmitter* Emitter;
    TFxBasicAppearance* Appearance;
    SimpleDoc(int initial, float frequency, float life = kForever) {
        Emitter = AddEmitter<TFxConeEmitter>(Doc, "Emitter", initial, frequency);
        Emitter->Emitter.InitLifeSpan.Init(life);
        Appearance = AddAppearance(Doc, "Appearance");
        Link(Doc.Effects[static_cast<std::size_t>(AddEffect(Doc, "fx"))], Emitter, Appearance);
    }
};

std::vector<float> Sizes(const TRenderBuffer& buffer) {
    std::vector<float> sizes;
    for (const auto& r : Records(buffer, RenderBasic)) sizes.push_back(r.Size);
    return sizes;
}

} // namespace

// ---- Emitter instances and texture groups ----

TEST(SystemEffects, UnlinkedEmittersDrawNothingWhileTheirTransformsStillRun) {
    TEffectLibrary doc;
    auto* cone = AddEmitter<TFxConeEmitter>(doc, "Cone", 5, 100);
    cone->Basic.Transform.Enabled = true;
    cone->Basic.Transform.Components[TranslationX].Init(5);
    auto* dustField = AddNode<TFLDustField>(doc, "DustField");
    auto* app = AddAppearance(doc, "App");
    TEffect& effect = doc.Effects[static_cast<std::size_t>(AddEffect(doc, "fx"))];
    AddBelowRoot(effect, cone);   // feeds no appearance
    Link(effect, dustField, app); // linked, but no particle emitter

    Preview p(doc);
    p.Steps(3);
    EXPECT_TRUE(p.System.IsRunning(p.Effect));
    EXPECT_TRUE(p.Effect->Emitters.empty());
    EXPECT_TRUE(p.Effect->Groups.empty());
    EXPECT_EQ(p.System.LiveParticleCount(), 0u);
    EXPECT_EQ(RecordCount(p.Published()), 0u);

    // The running effect works on the simulation's copy of the document: find the node by name.
    const TNodeTreeElement* element = FindElement(p.Effect->NodeTree.get(), cone->Name());
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->Basic, nullptr);
    EXPECT_FLOAT_EQ(element->Basic->NodeTime, 3 * SimulationStep);
    EXPECT_FLOAT_EQ(element->Basic->Local.M[3][0], 5.0f);
}

TEST(SystemEffects, AppearancesShareAGroupByTextureNameAndOthersGoToTheDummyGroup) {
    test::TempDir dir;
    TEffectLibrary doc;
    auto* a1 = AddAppearance(doc, "A1", "spark");
    auto* a2 = AddAppearance(doc, "A2", "spark");
    auto* perp = AddAppearance<TFxPerpAppearance>(doc, "Perp", "spark");
    auto* dust = AddNode<TFLDustAppearance>(doc, "Dust");
    auto* mesh = AddNode<TFxMeshAppearance>(doc, "Mesh");
    const int fx = AddEffect(doc, "fx");
    int n = 0;
    for (TFxNode* app : std::initializer_list<TFxNode*>{a1, a2, perp, dust, mesh})
        Link(doc.Effects[static_cast<std::size_t>(fx)],
             AddEmitter<TFxCubeEmitter>(doc, "E" + std::to_string(n++), 3, 0), app);

    Preview p(doc);
    std::string error;
    ASSERT_TRUE(p.System.Textures().AddTextureLibrary(
        TxmBuilder().Plain("spark", "image").Save(dir.Path / "a.txm"), &error))
        << error;
    p.Steps(1);

    ASSERT_EQ(p.Effect->Groups.size(), 2u);
    const TParticelsForTexture* spark = GroupNamed(*p.Effect, "spark");
    const TParticelsForTexture* other = GroupNamed(*p.Effect, "");
    ASSERT_NE(spark, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(spark->Texture, p.System.Textures().Dummy());
    EXPECT_EQ(spark->Lists[RenderBasic].size(), 2u);
    EXPECT_EQ(spark->Lists[RenderPerpendicular].size(), 1u);
    EXPECT_EQ(other->Texture, p.System.Textures().Dummy());
    EXPECT_EQ(other->Lists[RenderBasic].size(), 2u); // dust and mesh
    EXPECT_EQ(p.System.Textures().PendingUploadCount(), 1u);

    // One render entry per texture: the Dummy entry and the spark entry.
    const TRenderBuffer& published = p.Published();
    ASSERT_EQ(published.size(), 2u);
    const auto* sparkSlot = SlotFor(published, spark->Texture);
    const auto* dummySlot = SlotFor(published, p.System.Textures().Dummy());
    ASSERT_NE(sparkSlot, nullptr);
    ASSERT_NE(dummySlot, nullptr);
    EXPECT_EQ(sparkSlot->Kinds[RenderBasic].Count, 6u);
    EXPECT_EQ(sparkSlot->Kinds[RenderPerpendicular].Count, 3u);
    EXPECT_EQ(dummySlot->Kinds[RenderBasic].Count, 3u); // mesh particles live but are not drawn
    EXPECT_EQ(p.System.LiveParticleCount(), 15u);
}

// ---- Publishing ----

TEST(SystemPublish, AParticleIsFreedAndUnpublishedInTheStepItDies) {
    // Born in step 1, aged from step 2 on: 0.05 s old, past its life, in step 6.
    SimpleDoc d(4, 0, 0.045f);
    Preview p(d.Doc);
    const std::pair<int, std::size_t> expected[] = {{1, 4}, {3, 4}, {5, 4}, {6, 0}, {7, 0}};
    int done = 0;
    for (auto [step, count] : expected) {
        p.Steps(step - done);
        done = step;
        SCOPED_TRACE("step " + std::to_string(step));
        EXPECT_EQ(p.System.LiveParticleCount(), count);
        EXPECT_EQ(RecordCount(p.Published()), count);
    }
}

TEST(SystemPublish, AConeListPublishesOnlyItsNewest250) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"FxConeEmitter", kMaxConeParticlesDrawn}, {"FxCubeEmitter", 300}, {"FxSphereEmitter", 300}};
    for (auto [type, drawn] : cases) {
        SCOPED_TRACE(type);
        TEffectLibrary doc;
        auto node = CreateNode(type);
        auto* emitter = static_cast<TBasicEmitter*>(node.get());
        emitter->Basic.Name = "E";
        emitter->Basic.Lifespan = kForever;
        emitter->Emitter.InitialParticles = 300;
        emitter->Emitter.Frequency.Init(0);
        emitter->Emitter.InitLifeSpan.Init(kForever);
        doc.Nodes.push_back(std::move(node));
        Link(doc.Effects[static_cast<std::size_t>(AddEffect(doc, "fx"))], emitter, AddAppearance(doc, "A"));

        Preview p(doc);
        p.Steps(2);
        EXPECT_EQ(p.System.LiveParticleCount(), 300u);
        const auto records = Records(p.Published(), RenderBasic);
        ASSERT_EQ(records.size(), drawn);
        // Newest first: the records are exactly the first `drawn` particles counted from the newest.
        const auto& items = p.Effect->Groups.front().Lists[RenderBasic].front()->Particles.Items;
        ASSERT_GE(items.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const TRenderData expected = RenderDataOf(items[items.size() - 1 - i]);
            ASSERT_EQ(std::memcmp(&records[i], &expected, sizeof(TRenderData)), 0) << "record " << i;
        }
        // The preview's Frame fits what is drawn, not the cone particles past the newest.
        const std::vector<TVec3> framed = p.System.FramingPoints(p.Effect);
        ASSERT_EQ(framed.size(), drawn);
        for (std::size_t i = 0; i < framed.size(); ++i)
            EXPECT_EQ(std::memcmp(&framed[i], &records[i].Position, sizeof(TVec3)), 0) << "point " << i;
    }
}

TEST(SystemPublish, WithNothingDrawnThePreviewFramesTheEmittersWhereTheyAre) {
    // The emitter sits below a moved and turned plain node and is moved itself: framing takes the
    // place its particles would be born at, not the origin.
    TEffectLibrary doc;
    auto* emitter = AddEmitter<TFxCubeEmitter>(doc, "E", 0, 0);
    emitter->Cube.Width.Init(0);
    emitter->Cube.Height.Init(0);
    emitter->Cube.Depth.Init(0);
    emitter->Basic.Transform.Components[TranslationX].Init(2);
    emitter->Basic.Transform.Enabled = true;
    auto* holder = AddNode<TFxNode>(doc, "Holder");
    holder->Basic.Transform.Components[TranslationY].Init(5);
    holder->Basic.Transform.Components[RotationZ].Init(90);
    holder->Basic.Transform.Enabled = true;
    TEffect& effect = doc.Effects[static_cast<std::size_t>(AddEffect(doc, "fx"))];
    TEmitterData* e = Link(effect, emitter, AddAppearance(doc, "A"));
    TNodeListData* h = AddBelowRoot(effect, holder);
    ASSERT_TRUE(SetParent(effect, h, e));

    Preview p(doc);
    p.Steps(1);
    const std::vector<TVec3> framed = p.System.FramingPoints(p.Effect);
    ASSERT_EQ(framed.size(), 1u);
    EXPECT_NEAR(framed[0].X, 0, 1e-5f);
    EXPECT_NEAR(framed[0].Y, 7, 1e-5f);
    EXPECT_NEAR(framed[0].Z, 0, 1e-5f);
}

// ---- Beams ----

namespace {

void ExpectTakesFrom(const TRenderData& r, const TRenderData& n) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.Row2[i], n.Position[i]);
        EXPECT_EQ(r.NextColor[i], n.Color[i]);
        EXPECT_EQ(r.Row1[i], n.Row0[i]);
    }
    EXPECT_EQ(r.NextColor[3], n.Alpha);
    EXPECT_EQ(r.NextSize[0], n.Size);
    EXPECT_EQ(r.NextSize[1], n.Aspect);
    EXPECT_EQ(r.NextSize[2], n.Width);
}

/// A beam whose colour, alpha, scale and width change with age, so neighbours differ.
struct BeamDoc {
    TEffectLibrary Doc;
    TFxConeEmitter* Emitter;
    BeamDoc(float frequency) {
        Emitter = AddEmitter<TFxConeEmitter>(Doc, "E", 0, frequency);
        Emitter->Cone.MaxRadius.Init(0);
        Emitter->Emitter.InitLifeSpan.Init(1);
        auto* beam = AddAppearance<TFLBeamAppearance>(Doc, "Beam");
        beam->BasicApp.Color.Keys[0].Values = {{0, {1, 0, 0}}, {1, {0, 0, 1}}};
        beam->BasicApp.Alpha.Keys[0].Values = {{0, 1}, {1, 0}};
        beam->Rect.Scale.Keys[0].Values = {{0, 1}, {1, 3}};
        beam->Rect.Width.Keys[0].Values = {{0, 2}, {1, 4}};
        Link(Doc.Effects[static_cast<std::size_t>(AddEffect(Doc, "fx"))], Emitter, beam);
    }
};

} // namespace

TEST(SystemBeams, EachRecordTakesItsNewerNeighbourAndTheNewestItself) {
    BeamDoc d(100);
    Preview p(d.Doc);
    p.Steps(30);
    const auto r = Records(p.Published(), RenderBeam);
    ASSERT_GE(r.size(), 5u);
    EXPECT_EQ(r[0].Newest, 1.0f);
    ExpectTakesFrom(r[0], r[0]);
    bool differ = false;
    for (std::size_t i = 1; i < r.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(r[i].Newest, 0.0f);
        ExpectTakesFrom(r[i], r[i - 1]);
        differ = differ || r[i].Color[0] != r[i - 1].Color[0];
    }
    EXPECT_TRUE(differ) << "neighbours must differ for the test to tell them apart";
}

TEST(SystemPublish, PublishingFromTheWalkEqualsPublishingFromTheLists) {
    // A step's walk remembers its survivors for publishing; publishing once more without a step
    // follows the lists' links instead. Births, deaths, a cone's limit and beam neighbours: the
    // records must be the same, byte for byte.
    for (float frequency : {100.0f, 40000.0f}) {
        SCOPED_TRACE(frequency);
        BeamDoc d(frequency);
        d.Emitter->Emitter.InitLifeSpan = StepCurve(10, 0.05f, 0.3f, 0.02f);
        Preview p(d.Doc);
        p.Steps(45);
        const auto walked = Records(p.Published(), RenderBeam);
        p.System.PublishRenderData();
        const auto linked = Records(p.Published(), RenderBeam);
        ASSERT_FALSE(walked.empty());
        ASSERT_EQ(walked.size(), linked.size());
        EXPECT_EQ(std::memcmp(walked.data(), linked.data(), walked.size() * sizeof(TRenderData)), 0);
    }
}

TEST(SystemBeams, ANewerNeighbourThatDiedAtBirthIsNotTakenFrom) {
    BeamDoc d(1000);
    // Particles born after 0.1 s get a life of 0 and die in their birth call.
    d.Emitter->Emitter.InitLifeSpan = StepCurve(10, 0.1f, 0, 0.005f);
    Preview p(d.Doc);
    p.Steps(20);

    const auto& items = p.Effect->Groups.front().Lists[RenderBeam].front()->Particles.Items;
    ASSERT_FALSE(items.empty());
    ASSERT_TRUE(items.back().Dead) << "the scenario needs particles that died at birth in this step";
    std::size_t alive = 0;
    for (const TParticle& q : items) alive += !q.Dead;

    const auto r = Records(p.Published(), RenderBeam);
    ASSERT_EQ(r.size(), alive);
    ASSERT_GE(r.size(), 2u);
    ExpectTakesFrom(r[0], r[0]);
    EXPECT_EQ(r[0].Newest, 1.0f);
    for (std::size_t i = 1; i < r.size(); ++i) ExpectTakesFrom(r[i], r[i - 1]);
}

// ---- Restart and reset ----

TEST(SystemRestart, QueueingARunningEffectAgainRestartsItAtTheNextIteration) {
    SimpleDoc d(7, 50);
    Preview p(d.Doc);
    p.Steps(50);
    const std::size_t before = p.System.LiveParticleCount();
    ASSERT_GT(before, 17u);

    p.System.QueueStart(p.Effect);
    EXPECT_EQ(p.System.LiveParticleCount(), before);
    EXPECT_EQ(p.Effect->Steps, 50u);

    p.Steps(1);
    EXPECT_TRUE(p.System.IsRunning(p.Effect));
    EXPECT_EQ(p.Effect->Steps, 1u);
    EXPECT_EQ(p.System.LiveParticleCount(), 7u); // the old particles are gone, only the first step's remain
    EXPECT_EQ(RecordCount(p.Published()), 7u);
}

TEST(SystemRestart, ResetStopsTheEffectAndEmptiesEveryBuffer) {
    SimpleDoc d(5, 100);
    Preview p(d.Doc);
    for (int i = 0; i < 6; ++i) {
        p.Steps(1);
        p.System.AcquireReadBuffer(); // every buffer gets filled
    }
    for (int i = 0; i < 3; ++i) ASSERT_GT(RecordCount(p.System.Buffer(i)), 0u) << "buffer " << i;

    p.System.ResetEffect(p.Effect);
    EXPECT_FALSE(p.System.IsRunning(p.Effect));
    EXPECT_EQ(p.System.LiveParticleCount(), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RecordCount(p.System.Buffer(i)), 0u) << "buffer " << i;

    // A stopped effect is neither stepped nor drawn, and does not start again by itself.
    p.Steps(5);
    EXPECT_FALSE(p.System.IsRunning(p.Effect));
    EXPECT_EQ(p.Effect->Steps, 0u);
    EXPECT_EQ(RecordCount(p.Published()), 0u);
    EXPECT_EQ(p.System.RunningEffectCount(), 1u);
}

// ---- Sub-effects ----

namespace {

/// An effect "self" whose particles start "self" again, for their life or at their death.
struct SelfStartingDoc {
    TEffectLibrary Doc;
    SelfStartingDoc(bool atDeath, int initial, float life) {
        auto* emitter = AddEmitter<TFxConeEmitter>(Doc, "E", initial, 0);
        emitter->Emitter.InitLifeSpan.Init(life);
        auto* app = AddNode<TFxParticleAppearance>(Doc, "Sub");
        (atDeath ? app->ParticleApp.DeathName : app->ParticleApp.LifeName) = "self";
        Link(Doc.Effects[static_cast<std::size_t>(AddEffect(Doc, "self"))], emitter, app);
    }
};

/// Root effect "fx" whose two particles die in step 6 and start "burst", whose emitter lives
/// `burstLifespan` seconds.
struct DeathBurstDoc {
    TEffectLibrary Doc;
    explicit DeathBurstDoc(float burstLifespan) {
        auto* emitter = AddEmitter<TFxConeEmitter>(Doc, "E", 2, 0);
        emitter->Emitter.InitLifeSpan.Init(0.045f);
        auto* app = AddNode<TFxParticleAppearance>(Doc, "OnDeath");
        app->ParticleApp.DeathName = "burst";
        auto* burstEmitter = AddEmitter<TFxConeEmitter>(Doc, "BurstE", 2, 0);
        burstEmitter->Basic.Lifespan = burstLifespan;
        burstEmitter->Emitter.InitLifeSpan.Init(0.045f);
        auto* burstApp = AddAppearance(Doc, "BurstApp");
        const int fx = AddEffect(Doc, "fx");
        const int burst = AddEffect(Doc, "burst");
        Link(Doc.Effects[static_cast<std::size_t>(fx)], emitter, app);
        Link(Doc.Effects[static_cast<std::size_t>(burst)], burstEmitter, burstApp);
    }
};

} // namespace

TEST(SystemSubEffects, SelfStartingEffectsAreBoundedInDepthAndNumber) {
    struct Case {
        const char* Name;
        bool AtDeath;
        int Initial;
        std::size_t Effects;
    };
    const Case cases[] = {
        {"life chain", false, 1, kMaxSubEffectDepth + 1},
        {"death chain", true, 1, kMaxSubEffectDepth + 1},
        {"life tree", false, 3, kMaxRunningEffects},
        {"death tree", true, 3, kMaxRunningEffects},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SelfStartingDoc d(c.AtDeath, c.Initial, c.AtDeath ? 0.0f : 1.0f);
        Preview p(d.Doc);
        p.Steps(1); // sub-effects are stepped in the step that starts them
        EXPECT_EQ(p.System.RunningEffectCount(), c.Effects);
        p.Steps(2);
        EXPECT_LE(p.System.RunningEffectCount(), kMaxRunningEffects);

        // Every sub-effect belongs to the preview run and ends with it.
        p.System.ResetEffect(p.Effect);
        EXPECT_EQ(p.System.RunningEffectCount(), 1u);
        EXPECT_EQ(p.System.LiveParticleCount(), 0u);
    }
}

TEST(SystemSubEffects, TheParticleBudgetHoldsAcrossSubEffects) {
    // Each particle starts the effect again: one step starts hundreds of effects, each with its births.
    SelfStartingDoc d(false, 40, 1.0f);
    Preview p(d.Doc);
    p.System.SetParticleBudget(3000, 1000);
    for (int i = 0; i < 5; ++i) {
        p.Steps(1);
        EXPECT_LE(p.System.LiveParticleCount(), 3000u);
    }
    EXPECT_TRUE(p.System.BudgetReached());
}

TEST(SystemSubEffects, LifeEffectsEndWithTheirParticle) {
    SelfStartingDoc d(false, 1, 0.045f);
    Preview p(d.Doc);
    p.Steps(1);
    ASSERT_EQ(p.System.RunningEffectCount(), kMaxSubEffectDepth + 1);
    p.Steps(5);
    EXPECT_EQ(p.System.RunningEffectCount(), 1u);
    EXPECT_EQ(p.System.LiveParticleCount(), 0u);
}

TEST(SystemSubEffects, DeathEffectsAreReleasedOnceFinished) {
    DeathBurstDoc d(0.095f);
    Preview p(d.Doc);
    p.Steps(6); // the two particles die and start one burst each
    EXPECT_EQ(p.System.RunningEffectCount(), 3u);
    EXPECT_EQ(RecordCount(p.Published()), 4u);
    p.Steps(25);
    EXPECT_EQ(p.System.RunningEffectCount(), 1u);
    EXPECT_TRUE(p.System.IsRunning(p.Effect)); // the preview effect itself never stops by itself
}

TEST(SystemSubEffects, DeathEffectsEndWithTheRunThatStartedThem) {
    DeathBurstDoc d(kForever);
    Preview p(d.Doc);
    p.Steps(30);
    EXPECT_EQ(p.System.RunningEffectCount(), 3u); // never finished, so still there

    p.System.QueueStart(p.Effect);
    p.Steps(1);
    EXPECT_EQ(p.System.RunningEffectCount(), 1u);
    p.Steps(10);
    EXPECT_EQ(p.System.RunningEffectCount(), 3u);
    p.System.ResetEffect(p.Effect);
    EXPECT_EQ(p.System.RunningEffectCount(), 1u);
}

TEST(SystemEffects, AChainHundredsOfThousandsDeepStartsStepsAndEnds) {
    // The running effect mirrors the instance tree; building, updating and freeing that mirror must
    // not recurse.
    SimpleDoc d(3, 0);
    auto* link = AddNode<TFxNode>(d.Doc, "link");
    sparkloom::test::HangChain(d.Doc.Effects[0], link, 150'000, 100);
    Preview p(d.Doc);
    p.Steps(3);
    EXPECT_EQ(p.System.LiveParticleCount(), 3u);
    p.System.ResetEffect(p.Effect);
    p.System.QueueStart(p.Effect);
    p.Steps(1);
    EXPECT_EQ(p.System.LiveParticleCount(), 3u);
}

// ---- Particle budget ----

TEST(SystemBudget, RunawayEmittersStopAtTheBudget) {
    struct Case {
        const char* Name;
        int Initial;
        float Frequency;
        std::vector<std::size_t> Live; // after each step
    };
    // Live budget 1000, 300 births per emitter and step; MaxParticles -1 is no limit at all.
    const Case cases[] = {
        {"frequency 1e9", 0, 1e9f, {300, 600, 900, 1000, 1000}},
        {"initial 2^31-1", std::numeric_limits<std::int32_t>::max(), 0, {300, 300, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TEffectLibrary doc;
        auto* emitter = AddEmitter<TFxConeEmitter>(doc, "E", c.Initial, c.Frequency);
        emitter->Emitter.MaxParticles.Init(-1);
        auto* app = AddAppearance(doc, "A");
        Link(doc.Effects[static_cast<std::size_t>(AddEffect(doc, "fx"))], emitter, app);
        Preview p(doc);
        p.System.SetParticleBudget(1000, 300);
        for (std::size_t step = 0; step < c.Live.size(); ++step) {
            p.Steps(1);
            EXPECT_EQ(p.System.LiveParticleCount(), c.Live[step]);
            if (step == 0) {
                EXPECT_GT(p.System.RefusedBirths(), 0u);
            }
        }
        EXPECT_TRUE(p.System.BudgetReached());
        p.System.ResetEffect(p.Effect);
        EXPECT_FALSE(p.System.BudgetReached());
    }
}

TEST(SystemBudget, BelowTheBudgetEveryStepIsTheSame) {
    // A budget just above what the effect ever holds changes no number and no order.
    auto run = [](std::size_t budget, std::size_t perStep) {
        SimpleDoc d(5, 200);
        Preview p(d.Doc);
        p.System.SetParticleBudget(budget, perStep);
        std::vector<std::uint8_t> bytes;
        std::size_t peak = 0;
        for (int i = 0; i < 60; ++i) {
            p.Steps(1);
            peak = std::max(peak, p.System.LiveParticleCount());
            for (const TRenderData& r : Records(p.Published(), 0)) {
                const auto* b = reinterpret_cast<const std::uint8_t*>(&r);
                bytes.insert(bytes.end(), b, b + sizeof r);
            }
        }
        EXPECT_FALSE(p.System.BudgetReached());
        return std::pair{bytes, peak};
    };
    const auto [unbounded, peak] =
        run(std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max());
    ASSERT_GT(peak, 50u);
    EXPECT_EQ(run(peak, 10).first, unbounded); // no step creates more than ten here
}

// ---- Document edits ----

TEST(SystemDocument, PropertyEditsShowAtTheNextStepOnceHandedOver) {
    SimpleDoc d(5, 0);
    Preview p(d.Doc);
    p.Steps(2);
    EXPECT_EQ(Sizes(p.Published()), std::vector<float>(5, 2.0f));

    d.Appearance->BasicApp.Size.Init(3);
    p.Steps(1);
    EXPECT_EQ(Sizes(p.Published()), std::vector<float>(5, 2.0f)) << "the simulation works on its own copy";

    EXPECT_TRUE(p.System.UpdateDocument(d.Doc));
    EXPECT_EQ(Sizes(p.Published()), std::vector<float>(5, 2.0f));
    p.Steps(1);
    EXPECT_EQ(Sizes(p.Published()), std::vector<float>(5, 6.0f));
    EXPECT_TRUE(p.System.IsRunning(p.Effect));
    EXPECT_EQ(p.Effect->Steps, 4u); // not restarted
}

TEST(SystemDocument, NodesAppendedAtTheEndKeepTheEffectRunning) {
    // Adding or duplicating a node in the library appends it: nothing that runs points at it.
    const std::pair<const char*, void (*)(TEffectLibrary&)> changes[] = {
        {"added", [](TEffectLibrary& doc) { AddNode<TFxGravityField>(doc, "Added"); }},
        {"duplicated",
         [](TEffectLibrary& doc) {
             auto copy = doc.Nodes.front()->Clone();
             copy->Basic.Name += " (1)";
             doc.Nodes.push_back(std::move(copy));
         }},
    };
    for (auto [name, change] : changes) {
        SCOPED_TRACE(name);
        SimpleDoc d(5, 0);
        Preview p(d.Doc);
        p.Steps(3);
        change(d.Doc);
        d.Appearance->BasicApp.Size.Init(4);
        EXPECT_TRUE(p.System.UpdateDocument(d.Doc));
        EXPECT_TRUE(p.System.IsRunning(p.Effect));
        p.Steps(1);
        EXPECT_EQ(Sizes(p.Published()), std::vector<float>(5, 8.0f));
        EXPECT_EQ(p.Effect->Steps, 4u); // not restarted

        // The appended node is part of the copy: a later edit that uses it still runs.
        EXPECT_TRUE(p.System.UpdateDocument(d.Doc));
        p.Steps(1);
        EXPECT_EQ(p.System.LiveParticleCount(), 5u);
    }
}

TEST(SystemDocument, ChangedNodesStopTheRunningEffects) {
    const std::pair<const char*, void (*)(TEffectLibrary&)> changes[] = {
        {"removed", [](TEffectLibrary& doc) { doc.Nodes.pop_back(); }},
        {"other class", [](TEffectLibrary& doc) { doc.Nodes.back() = std::make_unique<TFxAirField>(); }},
    };
    for (auto [name, change] : changes) {
        SCOPED_TRACE(name);
        SimpleDoc d(5, 0);
        AddNode<TFxGravityField>(d.Doc, "Spare"); // in no effect
        Preview p(d.Doc);
        p.Steps(3);
        ASSERT_EQ(p.System.LiveParticleCount(), 5u);

        change(d.Doc);
        d.Appearance->BasicApp.Size.Init(4);
        EXPECT_FALSE(p.System.UpdateDocument(d.Doc));
        EXPECT_FALSE(p.System.IsRunning(p.Effect));
        EXPECT_EQ(p.System.LiveParticleCount(), 0u);
        p.Steps(1);
        EXPECT_EQ(RecordCount(p.Published()), 0u);

        // The next start plays the new document.
        p.System.QueueStart(p.Effect);
        p.Steps(1);
        EXPECT_EQ(Sizes(p.Published()), std::vector<float>(5, 8.0f));
    }
}

// ---- Triple buffer ----

TEST(SystemTripleBuffer, TheRendererNeverGetsTheBufferBeingWritten) {
    SimpleDoc d(3, 100, 1.0f);
    Preview p(d.Doc);
    std::mt19937 rng(11);
    int acquired = 0;
    for (int i = 0; i < 3000; ++i) {
        // Runs of publishes and of acquisitions of random length, as a slow or fast renderer makes them.
        const unsigned run = 1 + rng() % 4;
        const bool publish = rng() % 2 == 0;
        for (unsigned k = 0; k < run; ++k) {
            if (publish) {
                p.System.RunIteration();
            } else {
                const int r = p.System.AcquireReadBuffer();
                ASSERT_GE(r, 0);
                ASSERT_LT(r, 3);
                ASSERT_NE(&p.System.Buffer(r), &p.Published()) << "iteration " << i;
                ++acquired;
            }
        }
    }
    EXPECT_GT(acquired, 1000);
}

TEST(SystemTripleBuffer, DrawingAfterEveryPublishShowsThePublishBefore) {
    SimpleDoc d(0, 100);
    Preview p(d.Doc);
    p.Steps(1);
    p.System.AcquireReadBuffer();
    for (int i = 0; i < 30; ++i) {
        const TRenderBuffer* previous = &p.Published();
        const std::size_t count = RecordCount(*previous);
        p.Steps(1);
        const int r = p.System.AcquireReadBuffer();
        ASSERT_EQ(&p.System.Buffer(r), previous) << "step " << i;
        EXPECT_EQ(RecordCount(p.System.Buffer(r)), count);
    }
    EXPECT_GT(RecordCount(p.Published()), 0u);
}

TEST(SystemPublish, ARenderBufferKeepsItsRecordsAsItGrowsOntoPagesOfItsOwnAndBack) {
    // From records on the heap to blocks of pages and on, as a buffer grows with the live particles.
    TParticleRenderBuffer buffer;
    const std::size_t large = 3 * kPagesFrom / sizeof(TRenderData);
    auto record = [](std::size_t i) {
        TRenderData r{};
        r.Size = static_cast<float>(i);
        r.Frame.Column = static_cast<float>(i) + 0.5f;
        return r;
    };
    for (const std::size_t size : {std::size_t{10}, kPagesFrom / sizeof(TRenderData), large, 2 * large}) {
        const std::size_t written = buffer.Capacity();
        buffer.Reserve(size);
        for (std::size_t i = written; i < size; ++i) buffer.Put(i, record(i));
        for (std::size_t i = 0; i < size; ++i) {
            const TRenderData r = buffer.Record(i);
            ASSERT_EQ(r.Size, static_cast<float>(i)) << size;
            ASSERT_EQ(r.Frame.Column, static_cast<float>(i) + 0.5f) << size;
        }
    }
    decltype(buffer.Data) small(buffer.Data.begin(), buffer.Data.begin() + 5 * buffer.RecordBytes);
    buffer.Data.swap(small); // the large block is given back whole
    buffer.Data.shrink_to_fit();
    EXPECT_EQ(buffer.Record(4).Size, 4.0f);
}

TEST(SystemPublish, EachKindKeepsThePartOfTheRecordItWritesAndReadsTheRestAsZeros) {
    TRenderData full;
    float values[32];
    for (int i = 0; i < 32; ++i) values[i] = static_cast<float>(i + 1);
    std::memcpy(&full, values, sizeof full);
    // The fields after Row1 up to the frame: Row2 (perpendicular), then the beam's neighbour fields.
    const std::size_t row2 = offsetof(TRenderData, Row2) / 4, frame = offsetof(TRenderData, Frame) / 4;
    for (int kind = 0; kind < kRenderKinds; ++kind) {
        TParticleRenderBuffer buffer(kind);
        buffer.Reserve(3);
        for (std::size_t i = 0; i < 3; ++i) buffer.Put(i, full);
        const std::size_t kept = kind == RenderBeam ? frame : kind == RenderPerpendicular ? row2 + 3 : row2;
        for (std::size_t i = 0; i < 3; ++i) {
            const TRenderData r = buffer.Record(i);
            float read[32];
            std::memcpy(read, &r, sizeof read);
            for (std::size_t f = 0; f < 32; ++f)
                EXPECT_EQ(read[f], f < kept || f >= frame ? values[f] : 0.0f) << "kind " << kind << " float " << f;
        }
        EXPECT_EQ(buffer.Data.size(), 3 * buffer.RecordBytes);
        EXPECT_EQ(buffer.RecordBytes, 4 * (kept + 4)) << "kind " << kind;
    }
}
