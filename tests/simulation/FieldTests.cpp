// Fields acting on particle lists: gravity on velocities, air on positions, turbulence as random
// kicks, the inert classes, and the field clocks.

#include "Fields.h"
#include "StepHarness.h"

#include <string>
#include <vector>

namespace sparkloom::test {
namespace {

using FieldTest = SimulationTest;

constexpr float kTolerance = 1e-5f;

/// Particles standing still at the origin (a cube of size 0, no pressure), acted on by fields.
struct FieldScene {
    DocumentBuilder Builder;
    EmitterFeed<TFxCubeEmitter, TFxBasicAppearance> Feed = Builder.AddFeed();
    explicit FieldScene(int particles = 3) { Feed.Emitter.Emitter.InitialParticles = particles; }

    template <class T> T& Field(const std::string& name) {
        T& field = Builder.Node<T>(name);
        Builder.AddField(field, Feed.AppearanceInstance);
        return field;
    }
};

TFxAirField& Air(FieldScene& scene, const std::string& name, float magnitude, float approach) {
    auto& air = scene.Field<TFxAirField>(name);
    air.Air.Magnitude.Init(magnitude);
    air.Air.Approach.Init(approach);
    return air;
}

TEST_F(FieldTest, GravityFieldsAddToTheVelocityEveryStep) {
    struct Case {
        std::vector<float> gravities;
        float perStep;
    };
    for (const Case& c : {Case{{10}, -0.1f}, Case{{10, 5}, -0.15f}}) {
        SCOPED_TRACE(c.gravities.size());
        FieldScene scene;
        for (std::size_t i = 0; i < c.gravities.size(); ++i)
            scene.Field<TFxGravityField>("Gravity" + std::to_string(i)).Gravity.Gravity.Init(c.gravities[i]);
        SteppedEffect run(scene.Builder.Doc);
        run.Step(); // birth
        for (int step = 1; step <= 100; ++step) {
            run.Step();
            for (const TParticle* p : run.Particles()) {
                EXPECT_VEC3_NEAR(p->Velocity, 0, c.perStep * step, 0, 1e-4f);
            }
        }
        // One second of gravity 10 (plus 5): falling at 10 (15) units per second.
        EXPECT_NEAR(run.Particles().front()->Velocity.Y, c.perStep * 100, 1e-3f);
    }
}

TEST_F(FieldTest, FieldDirectionsComeFromDifferentTransformsByClass) {
    // Turning a field 90 degrees about Z points its +Y along -X. Gravity follows only the field's
    // own transform; air follows the field's whole chain of transforms.
    struct Case {
        const char* name;
        bool gravity;
        bool ownRotation;
        bool parentRotation;
        TVec3 perStep;
    };
    const Case cases[] = {
        {"gravity, unturned", true, false, false, {0, -0.1f, 0}},
        {"gravity, turned itself", true, true, false, {0.1f, 0, 0}},
        {"gravity below a turned parent", true, false, true, {0, -0.1f, 0}},
        {"air, unturned", false, false, false, {0, 0.05f, 0}},
        {"air, turned itself", false, true, false, {-0.05f, 0, 0}},
        {"air below a turned parent", false, false, true, {-0.05f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldScene scene(1);
        TFxNode* field = nullptr;
        if (c.gravity) {
            auto& g = scene.Field<TFxGravityField>("Field");
            g.Gravity.Gravity.Init(10);
            field = &g;
        } else {
            field = &Air(scene, "Field", 5, 100); // full strength from the first step
        }
        if (c.ownRotation) SetTransform(*field, {{RotationZ, 90}});
        if (c.parentRotation) {
            TNodeListData* parent = scene.Builder.AddPlain("Parent");
            SetTransform(*parent->Node, {{RotationZ, 90}});
            scene.Builder.Parent(parent, scene.Builder.Effect().Fields.begin()->get());
        }
        SteppedEffect run(scene.Builder.Doc);
        run.Step();
        TParticle& p = *run.Particles().front();
        TVec3 before = c.gravity ? p.Velocity : p.Position;
        for (int step = 0; step < 3; ++step) {
            run.Step();
            const TVec3 now = c.gravity ? p.Velocity : p.Position;
            EXPECT_VEC3_NEAR(now, before.X + c.perStep.X, before.Y + c.perStep.Y, before.Z + c.perStep.Z,
                             kTolerance);
            before = now;
        }
    }
}

TEST_F(FieldTest, AirDriftRampsInWithTheParticlesAge) {
    // Magnitude 5, approach 10: rate 0.3, so 0.3, 0.6, 0.9 and then all of 5 x 0.01 per step.
    FieldScene scene(1);
    Air(scene, "Air", 5, 10);
    SteppedEffect run(scene.Builder.Doc);
    run.Step();
    TParticle& p = *run.Particles().front();
    float y = p.Position.Y;
    for (float drift : {0.015f, 0.03f, 0.045f, 0.05f, 0.05f, 0.05f}) {
        run.Step();
        EXPECT_NEAR(p.Position.Y - y, drift, 1e-6f);
        EXPECT_EQ(p.Velocity, (TVec3{0, 0, 0})) << "air moves positions, not velocities";
        y = p.Position.Y;
    }
}

TEST_F(FieldTest, ApproachRecordsKeepTheirFieldsOrder) {
    // A radial field takes a record that does nothing; the air field after it still drifts.
    FieldScene scene(1);
    scene.Field<TFxRadialField>("Radial");
    scene.Field<TFxGravityField>("Gravity").Gravity.Gravity.Init(0);
    scene.Field<TFxCollideField>("Collide");
    Air(scene, "Air", 5, 100);
    scene.Field<TFLBeamField>("Beam");
    SteppedEffect run(scene.Builder.Doc);
    run.Step();
    TParticelPerEmitter& list = *run.Emitter().List;
    EXPECT_EQ(list.Fields.size(), 5u);
    EXPECT_EQ(list.ApproachValues.size(), 2u) << "one record per air, radial or turbulence field";
    TParticle& p = *run.Particles().front();
    run.Step(4);
    EXPECT_VEC3_NEAR(p.Position, 0, 0.2f, 0, kTolerance);
    EXPECT_EQ(p.Velocity, (TVec3{0, 0, 0}));
}

TEST_F(FieldTest, FieldsWithoutEffectLeaveParticlesAlone) {
    struct Case {
        const char* name;
        float approach, magnitude;
        bool turned;
    };
    const Case cases[] = {
        {"turbulence with approach 0", 0, 10, false},
        {"turbulence turned 90 degrees about Z", 1, 10, true},
        {"turbulence with magnitude 0", 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldScene scene;
        scene.Feed.Emitter.Emitter.Pressure.Init(10);
        auto& turbulence = scene.Field<TFxTurbulenceField>("Turbulence");
        turbulence.Turbulence.Approach.Init(c.approach);
        turbulence.Turbulence.Magnitude.Init(c.magnitude);
        if (c.turned) SetTransform(turbulence, {{RotationZ, 90}});
        SteppedEffect run(scene.Builder.Doc);
        run.Step(11);
        for (const TParticle* p : run.Particles()) {
            EXPECT_VEC3_NEAR(p->Velocity, 0, 10, 0, kTolerance);
        }
    }
    // The inert classes, for comparison with a list without fields.
    for (const std::string inert : {"Radial", "Collide", "Beam"}) {
        SCOPED_TRACE(inert);
        FieldScene scene;
        scene.Feed.Emitter.Emitter.Pressure.Init(10);
        if (inert == "Radial") scene.Field<TFxRadialField>(inert);
        if (inert == "Collide") scene.Field<TFxCollideField>(inert);
        if (inert == "Beam") scene.Field<TFLBeamField>(inert);
        SteppedEffect run(scene.Builder.Doc);
        run.Step(11);
        ASSERT_EQ(run.Emitter().List->Fields.size(), 1u);
        for (const TParticle* p : run.Particles()) {
            EXPECT_EQ(p->Velocity, (TVec3{0, 10, 0}));
        }
    }
}

TEST_F(FieldTest, TurbulenceKicksHaveTheFieldsSize) {
    // Approach 100 gives the full kick at once: magnitude 10 x 0.1, times the step, along a random
    // unit direction drawn for each particle, oldest first.
    FieldScene scene(4);
    auto& turbulence = scene.Field<TFxTurbulenceField>("Turbulence");
    turbulence.Turbulence.Approach.Init(100);
    turbulence.Turbulence.Magnitude.Init(10);
    SteppedEffect run(scene.Builder.Doc, 21);
    run.Step(2);
    TRandom reference(21); // the cube of size 0 and the lack of frequency draw nothing
    for (const TParticle* p : run.Particles()) {
        const int r1 = reference.Next1000(), r2 = reference.Next1000(), r3 = reference.Next1000();
        TVec3 u{static_cast<float>(r1 - 500), static_cast<float>(r2 - 500), static_cast<float>(r3 - 500)};
        u = u * (0.01f / u.Length());
        EXPECT_VEC3_NEAR(p->Velocity, u.X, u.Y, u.Z, 1e-7f);
        EXPECT_NEAR(p->Velocity.Length(), 0.01f, 1e-7f);
    }
    EXPECT_EQ(run.System.Random().Next1000(), reference.Next1000());
}

TEST_F(FieldTest, TurbulenceDrawnAheadEqualsTurbulenceDrawnParticleByParticle) {
    // Two turbulence fields around an air field: the walk takes six numbers per particle, and
    // drawing them all first must give the very same velocities, positions and random state.
    FieldScene scene(50);
    for (const char* name : {"T1", "T2"}) {
        auto& t = scene.Field<TFxTurbulenceField>(name);
        t.Turbulence.Approach.Init(0.4f);
        t.Turbulence.Magnitude.Init(7);
    }
    Air(scene, "Air", 3, 0.5f);
    SteppedEffect inline_(scene.Builder.Doc, 8), ahead(scene.Builder.Doc, 8);
    inline_.Step(1);
    ahead.Step(1);
    for (int step = 0; step < 5; ++step) {
        ApplyFields(inline_.System.Random(), *inline_.Emitter().List, 0.01f, false);
        ApplyFields(ahead.System.Random(), *ahead.Emitter().List, 0.01f, true);
    }
    const auto a = inline_.Particles(), b = ahead.Particles();
    ASSERT_EQ(a.size(), 50u);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->Velocity, b[i]->Velocity) << i;
        EXPECT_EQ(a[i]->Position, b[i]->Position) << i;
    }
    EXPECT_EQ(inline_.System.Random().Next1000(), ahead.System.Random().Next1000());
}

TEST_F(FieldTest, FieldStopsAfterItsLifespan) {
    // Lifespan 1 s: 100 steps with particles, then the field leaves the list.
    FieldScene scene(1);
    Air(scene, "Air", 1, 100).Basic.Lifespan = 1;
    SteppedEffect run(scene.Builder.Doc);
    run.Step(); // birth; the fields act from the next step on
    TParticle& p = *run.Particles().front();
    run.Step(100);
    EXPECT_NEAR(p.Position.Y, 1.0f, 1e-4f);
    EXPECT_EQ(run.Emitter().List->Fields.size(), 1u);
    run.Step();
    EXPECT_TRUE(run.Emitter().List->Fields.empty());
    run.Step(20);
    EXPECT_NEAR(p.Position.Y, 1.0f, 1e-4f);
}

TEST_F(FieldTest, FieldClocksRunOnlyWhileTheirListHasParticles) {
    FieldScene scene(0);
    Air(scene, "Air", 1, 100).Basic.Lifespan = 0.05f;
    SteppedEffect run(scene.Builder.Doc);
    run.Step(20);
    TParticelPerEmitter& list = *run.Emitter().List;
    ASSERT_EQ(list.Particles.Count(), 0u);
    ASSERT_EQ(list.Fields.size(), 1u) << "a field of an empty list never expires";
    EXPECT_EQ(list.Fields.front().Steps, 0);
    EXPECT_EQ(list.Fields.front().Time, 0.0f);

    run.Emitter().Emitter->Emitter.Frequency.Init(1000);
    run.Step(); // particles are born
    ASSERT_GT(list.Particles.Count(), 0u);
    EXPECT_EQ(list.Fields.front().Steps, 0);
    run.Step();
    EXPECT_EQ(list.Fields.front().Steps, 1);
    EXPECT_NEAR(list.Particles.Oldest()->Position.Y, 0.01f, 1e-6f) << "the field still acts after 22 steps";
}

} // namespace
} // namespace sparkloom::test
