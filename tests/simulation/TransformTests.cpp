// Node instance matrices of a running effect: own transforms, the chains to the common ancestor
// and to the top, their reverses, and the effect's placement.

#include "NodeTransforms.h"
#include "StepHarness.h"

#include <string>
#include <vector>

namespace sparkloom::test {
namespace {

using NodeTransformTest = SimulationTest;

constexpr float kTolerance = 1e-5f;

void ExpectMatrixNear(const TMatrix4& actual, const TMatrix4& expected) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual.M[i][j], expected.M[i][j], kTolerance) << "[" << i << "][" << j << "]";
    EXPECT_EQ(actual.IsIdentity, expected.IsIdentity);
}

TMatrix4 Composed(std::initializer_list<std::pair<TTransformComponent, float>> values) {
    TFxNode node;
    SetTransform(node, values);
    return node.Basic.Transform.GetMatrix(0);
}

TEST_F(NodeTransformTest, ReverseNegatesTheTranslationWithoutTurningIt) {
    const TMatrix4 shift = Composed({{TranslationX, 10}});
    ExpectMatrixNear(Reverse(shift), Translation(-10, 0, 0));

    const TMatrix4 turnAndShift = Composed({{RotationY, 90}, {TranslationX, 10}});
    const TMatrix4 reverse = Reverse(turnAndShift);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(reverse.M[i][j], turnAndShift.M[j][i]);
    EXPECT_EQ(reverse.M[3][0], -10);
    EXPECT_EQ(reverse.M[3][1], 0);
    EXPECT_EQ(reverse.M[3][2], 0);
    EXPECT_EQ(reverse.M[3][3], 1);
    EXPECT_FALSE(reverse.IsIdentity);
    // So it is no inverse: the origin, moved and brought back, is not the origin again.
    const TVec3 back = TransformPoint(TransformPoint({0, 0, 0}, turnAndShift), reverse);
    EXPECT_GT(back.Length(), 1);

    EXPECT_EQ(Reverse(Identity4()), Identity4()) << "the flag is copied";
}

TEST_F(NodeTransformTest, DisabledTransformKeepsTheIdentity) {
    DocumentBuilder b;
    auto feed = b.AddFeed();
    SetTransform(feed.Emitter, {{TranslationX, 5}, {RotationZ, 30}, {ScaleY, 3}});
    feed.Emitter.Basic.Transform.Enabled = false;
    feed.Emitter.Emitter.InitialParticles = 1;
    SteppedEffect run(b.Doc);
    run.Step();
    EXPECT_EQ(run.Node("Emitter").Local, Identity4());
    EXPECT_EQ(RenderPosition(*run.Particles().front()), (TVec3{0, 0, 0}));
}

TEST_F(NodeTransformTest, ScaleStretchesOnlyTheDiagonal) {
    // A cube one unit wide; a scale of 2 along X doubles x, but after a turn of 90 degrees about Z
    // the scaled element is near 0 and the turned x axis is not stretched.
    struct Case {
        float rotationZ;
        TVec3 perRandom; // where a particle at x = 1 ends up
    };
    for (const Case& c : {Case{0, {2, 0, 0}}, Case{90, {0, 1, 0}}}) {
        SCOPED_TRACE(c.rotationZ);
        DocumentBuilder b;
        auto feed = b.AddFeed();
        feed.Emitter.Cube.Width.Init(1);
        feed.Emitter.Emitter.InitialParticles = 10;
        SetTransform(feed.Emitter, {{RotationZ, c.rotationZ}, {ScaleX, 2}});
        SteppedEffect run(b.Doc, 4);
        run.Step();
        TRandom reference(4);
        for (const TParticle* p : run.Particles()) {
            const TVec3 expected = c.perRandom * reference.RandSigned();
            EXPECT_VEC3_NEAR(p->Position, expected.X, expected.Y, expected.Z, kTolerance);
        }
    }
}

TEST_F(NodeTransformTest, EmitterAndAppearanceBelowOneParent) {
    DocumentBuilder b;
    auto feed = b.AddFeed();
    TNodeListData* parent = b.AddPlain("Parent");
    SetTransform(*parent->Node, {{TranslationX, 100}});
    SetTransform(feed.Emitter, {{TranslationX, 1}});
    SetTransform(feed.Appearance, {{TranslationY, 2}});
    b.Parent(parent, feed.EmitterInstance);
    b.Parent(parent, feed.AppearanceInstance);
    SteppedEffect run(b.Doc);
    run.Step();
    const TBasicNode& emitter = run.Node("Emitter");
    const TBasicNode& appearance = run.Node("Appearance");
    EXPECT_EQ(emitter.CommonAncestor, run.Element("Parent"));
    EXPECT_EQ(appearance.CommonAncestor, run.Element("Parent"));
    EXPECT_EQ(emitter.Relative, emitter.Local);
    EXPECT_EQ(appearance.Relative, appearance.Local);
    ExpectMatrixNear(appearance.World, Translation(100, 2, 0));
    ExpectMatrixNear(appearance.ReverseWorld, Translation(-100, -2, 0));
}

TEST_F(NodeTransformTest, AppearanceBelowItsEmitter) {
    DocumentBuilder b;
    auto feed = b.AddFeed();
    TNodeListData* middle = b.AddPlain("Middle");
    SetTransform(feed.Emitter, {{TranslationX, 1}});
    SetTransform(*middle->Node, {{TranslationZ, 4}});
    SetTransform(feed.Appearance, {{TranslationY, 3}});
    b.Parent(feed.EmitterInstance, middle);
    b.Parent(middle, feed.AppearanceInstance);
    SteppedEffect run(b.Doc);
    run.Step();
    const TBasicNode& emitter = run.Node("Emitter");
    const TBasicNode& appearance = run.Node("Appearance");
    EXPECT_EQ(emitter.CommonAncestor, run.Element("Emitter"));
    EXPECT_EQ(appearance.CommonAncestor, run.Element("Emitter"));
    EXPECT_EQ(emitter.Relative, Identity4());
    EXPECT_EQ(emitter.ReverseRelative, Identity4());
    ExpectMatrixNear(appearance.Relative, Translation(0, 3, 4));
    ExpectMatrixNear(appearance.World, Translation(1, 3, 4));
}

TEST_F(NodeTransformTest, EmitterBelowItsAppearance) {
    // The appearance is the common ancestor of both; the chain from it up to itself is empty.
    DocumentBuilder b;
    auto feed = b.AddFeed();
    SetTransform(feed.Appearance, {{TranslationX, 5}});
    SetTransform(feed.Emitter, {{TranslationX, 1}});
    b.Parent(feed.AppearanceInstance, feed.EmitterInstance);
    SteppedEffect run(b.Doc);
    run.Step();
    const TBasicNode& emitter = run.Node("Emitter");
    const TBasicNode& appearance = run.Node("Appearance");
    EXPECT_EQ(emitter.CommonAncestor, run.Element("Appearance"));
    EXPECT_EQ(appearance.CommonAncestor, run.Element("Appearance"));
    EXPECT_EQ(emitter.Relative, emitter.Local);
    EXPECT_EQ(appearance.Relative, Identity4());
    EXPECT_EQ(appearance.ReverseRelative, Identity4());
    ExpectMatrixNear(appearance.World, Translation(5, 0, 0));
}

TEST_F(NodeTransformTest, ChainThroughAnAncestorClearsTheIdentityFlag) {
    // Nothing is transformed; only the parent makes the difference.
    for (bool withParent : {false, true}) {
        SCOPED_TRACE(withParent);
        DocumentBuilder b;
        auto feed = b.AddFeed();
        if (withParent) b.Parent(b.AddPlain("Parent"), feed.AppearanceInstance);
        SteppedEffect run(b.Doc);
        run.Step();
        const TBasicNode& appearance = run.Node("Appearance");
        EXPECT_EQ(appearance.World.IsIdentity, !withParent);
        EXPECT_EQ(appearance.World.M, Identity4().M);
    }
}

TEST_F(NodeTransformTest, NewParticlesStartAtTheEmitterWhereverTheAppearanceIs) {
    // Translations only, so every reverse is a true inverse: a particle of a cube of size 0 is
    // drawn where the emitter is in the effect.
    struct Place {
        const char* name;
        const char* parent; // none: the top of the effect
        TVec3 shift;
    };
    struct Case {
        const char* name;
        std::vector<Place> places; // parents before children; "Emitter" and "Appearance" included
        TVec3 emitterInEffect;
    };
    const Case cases[] = {
        {"siblings at the top",
         {{"Emitter", nullptr, {1, 2, 3}}, {"Appearance", nullptr, {5, 0, 0}}},
         {1, 2, 3}},
        {"siblings below one parent",
         {{"P", nullptr, {100, 0, 0}}, {"Emitter", "P", {1, 0, 0}}, {"Appearance", "P", {0, 2, 0}}},
         {101, 0, 0}},
        {"appearance below its emitter",
         {{"P", nullptr, {100, 0, 0}}, {"Emitter", "P", {1, 0, 0}}, {"Appearance", "Emitter", {0, 3, 0}}},
         {101, 0, 0}},
        {"appearance two levels below its emitter",
         {{"Emitter", nullptr, {1, 0, 0}}, {"M", "Emitter", {0, 0, 4}}, {"Appearance", "M", {0, 3, 0}}},
         {1, 0, 0}},
        {"emitter below its appearance",
         {{"Appearance", nullptr, {5, 0, 0}}, {"Emitter", "Appearance", {1, 0, 0}}},
         {6, 0, 0}},
        {"emitter below its appearance below a parent",
         {{"P", nullptr, {100, 0, 0}}, {"Appearance", "P", {5, 0, 0}}, {"Emitter", "Appearance", {1, 0, 0}}},
         {106, 0, 0}},
        {"cousins",
         {{"P", nullptr, {100, 0, 0}},
          {"Q", "P", {0, 10, 0}},
          {"Emitter", "Q", {1, 0, 0}},
          {"Appearance", "P", {0, 0, 5}}},
         {101, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentBuilder b;
        auto feed = b.AddFeed();
        feed.Emitter.Emitter.InitialParticles = 1;
        std::vector<std::pair<std::string, TNodeListData*>> instances = {
            {"Emitter", feed.EmitterInstance}, {"Appearance", feed.AppearanceInstance}};
        auto instance = [&](const std::string& name) -> TNodeListData* {
            for (auto& [n, i] : instances)
                if (n == name) return i;
            instances.emplace_back(name, b.AddPlain(name));
            return instances.back().second;
        };
        for (const Place& place : c.places) {
            TNodeListData* i = instance(place.name);
            SetTransform(*i->Node, {{TranslationX, place.shift.X},
                                    {TranslationY, place.shift.Y},
                                    {TranslationZ, place.shift.Z}});
            if (place.parent != nullptr) b.Parent(instance(place.parent), i);
        }
        SteppedEffect run(b.Doc);
        run.Step();
        ASSERT_EQ(run.Particles().size(), 1u);
        const TVec3 e = c.emitterInEffect;
        EXPECT_VEC3_NEAR(RenderPosition(*run.Particles().front()), e.X, e.Y, e.Z, kTolerance);
    }
}

TEST_F(NodeTransformTest, InstanceWithoutNodeBelowTheTopKeepsTheIdentity) {
    // The root instance carries the effect's placement; a second instance without a node (a node
    // name that was not found) hangs below it and holds the emitter and its appearance.
    DocumentBuilder b;
    auto feed = b.AddFeed();
    feed.Emitter.Emitter.InitialParticles = 1;
    TEffect& effect = b.Effect();
    TNodeListData* root = b.Root();
    TNodeListData* lost = CreateInstance(effect, nullptr, NextInstanceId(effect));
    b.Parent(root, lost);
    b.Parent(lost, feed.EmitterInstance);
    b.Parent(lost, feed.AppearanceInstance);
    SteppedEffect run(b.Doc);
    run.Fx->BaseTransform = Translation(7, 0, 0);
    run.Step(3);

    const TNodeTreeElement* rootElement = nullptr;
    for (auto& child : run.Fx->NodeTree->Children)
        if (child->Node == nullptr) rootElement = child.get();
    ASSERT_NE(rootElement, nullptr);
    ASSERT_EQ(rootElement->Children.size(), 1u);
    const TNodeTreeElement* lostElement = rootElement->Children.front().get();
    ASSERT_EQ(lostElement->Node, nullptr);
    ASSERT_NE(lostElement->Basic, nullptr);
    EXPECT_EQ(rootElement->Basic->Local, Translation(7, 0, 0));
    EXPECT_EQ(lostElement->Basic->Local, Identity4());
    EXPECT_VEC3_NEAR(RenderPosition(*run.Particles().front()), 7, 0, 0, kTolerance);
}

// The first effect's particles, sent up at 10 units per second, start "Trail" for their lives. Trail's
// emitter, below Trail's root instance, leaves one particle that stands still in Trail's space, so it
// is drawn wherever its parent particle is. Returns the first effect's emitter.
TBasicEmitter& AddParticlesWithTrails(DocumentBuilder& b) {
    auto main = b.AddFeed<TFxCubeEmitter, TFxParticleAppearance>();
    main.Emitter.Emitter.Pressure.Init(10);
    main.Appearance.ParticleApp.LifeName = "Trail";
    b.AddEffect("Trail");
    auto trail = b.AddFeed("Trail", 1);
    trail.Emitter.Emitter.InitialParticles = 1;
    b.Parent(b.Root(1), trail.EmitterInstance, 1);
    b.Parent(b.Root(1), trail.AppearanceInstance, 1);
    return main.Emitter;
}

/// The element of a running effect's root instance, or null.
const TNodeTreeElement* RootElement(const TExecutedEffect& effect) {
    for (auto& child : effect.NodeTree->Children)
        if (child->Node == nullptr) return child.get();
    return nullptr;
}

TEST_F(NodeTransformTest, LifeEffectFollowsItsParticle) {
    DocumentBuilder b;
    AddParticlesWithTrails(b).Emitter.InitialParticles = 1;

    SteppedEffect run(b.Doc);
    run.Step();
    TParticle& parent = *run.Particles().front();
    ASSERT_NE(parent.LifeEffect, nullptr);
    const TExecutedEffect& life = *parent.LifeEffect;
    const TNodeTreeElement* root = RootElement(life);
    ASSERT_NE(root, nullptr);
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        if (step > 1) run.Step();
        const TEmitterInstance& e = life.Emitters.front();
        ASSERT_EQ(e.List->Particles.Count(), 1u);
        const TVec3 at = parent.Position;
        EXPECT_NEAR(at.Y, 0.1f * static_cast<float>(step - 1), kTolerance);
        // The root's placement is re-read every step; at the origin it is the flagged identity.
        TMatrix4 placement = Translation(at.X, at.Y, at.Z);
        placement.IsIdentity = step == 1;
        EXPECT_EQ(root->Basic->Local, placement);
        EXPECT_VEC3_NEAR(RenderPosition(*e.List->Particles.Oldest()), at.X, at.Y, at.Z, kTolerance);
    }
}

TEST_F(NodeTransformTest, LifeEffectsFollowTheirParticlesAsTheListMovesThem) {
    // Particles of 0.05 s, three born every step: each step the oldest die and the others move down
    // over them, and the growing list moves every particle at once to a larger block now and then.
    DocumentBuilder b;
    TBasicEmitter& main = AddParticlesWithTrails(b);
    main.Emitter.Frequency.Init(300);
    main.Emitter.InitLifeSpan.Init(0.05f);

    SteppedEffect run(b.Doc);
    for (int step = 1; step <= 40; ++step) {
        SCOPED_TRACE(step);
        run.Step();
        const auto particles = run.Particles();
        ASSERT_FALSE(particles.empty());
        // One running effect for the preview and one for each living particle: the dead ones' ended.
        EXPECT_EQ(run.System.RunningEffectCount(), 1 + particles.size());
        for (TParticle* p : particles) {
            ASSERT_NE(p->LifeEffect, nullptr);
            ASSERT_EQ(p->LifeEffect->ParentParticle, p);
            const TNodeTreeElement* root = RootElement(*p->LifeEffect);
            ASSERT_NE(root, nullptr);
            // Placed where its particle is after this step's move.
            const TMatrix4& local = root->Basic->Local;
            EXPECT_VEC3_NEAR((TVec3{local.M[3][0], local.M[3][1], local.M[3][2]}), p->Position.X, p->Position.Y,
                             p->Position.Z, kTolerance);
        }
    }
}

} // namespace
} // namespace sparkloom::test
