// The step of one particle: ageing and death, movement, orientation, and the render columns each
// appearance class writes.

#include "ParticleUpdate.h"
#include "StepHarness.h"
#include "TextureLibrary.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

namespace sparkloom::test {
namespace {

using ParticleUpdateTest = SimulationTest;

// Most tests build a small document with one emitter and one appearance, run it for a number of
// steps and check the particle list, the published count or the record from RenderDataOf. The
// numbers rest on a step of 0.01 s and on a particle having age 0 in the step it is born, so n
// steps leave it n - 1 steps old. The tests of FrameLookup and PerpendicularRotation call those
// functions directly. The tolerance absorbs float rounding in positions and directions; results
// that must be exact are compared without it.
constexpr float kTolerance = 1e-5f;

// Checks both sides of the boundary. With a life of 4 steps the particle is 0.03 s old and
// published after step 4; in step 5 its age reaches 0.04 s and it leaves the list in that same
// step.
TEST_F(ParticleUpdateTest, ParticleDiesInTheStepItsAgeReachesItsLife) {
    for (int lifeSteps : {1, 2, 4, 8}) {
        SCOPED_TRACE(lifeSteps);
        DocumentBuilder b;
        auto feed = b.AddFeed();
        feed.Emitter.Emitter.InitialParticles = 1;
        // The step counts are powers of two, so this product is exact and adds no rounding of its
        // own to a life that is compared with the age right at the boundary.
        feed.Emitter.Emitter.InitLifeSpan.Init(0.01f * static_cast<float>(lifeSteps));
        SteppedEffect run(b.Doc);
        run.Step(lifeSteps); // born in the first step, then lifeSteps - 1 steps old
        ASSERT_EQ(run.Particles().size(), 1u);
        EXPECT_NEAR(run.Particles().front()->Age, 0.01f * static_cast<float>(lifeSteps - 1), 1e-7f);
        EXPECT_EQ(run.PublishedCount(), 1u);
        run.Step();
        EXPECT_TRUE(run.Particles().empty());
        EXPECT_EQ(run.PublishedCount(), 0u);
    }
}

// Death at birth differs from death by ageing: the particles stay in the list for the step they
// are born in, marked Dead and not published, and are gone after the next step. Code that walks
// the list therefore has to expect dead entries.
TEST_F(ParticleUpdateTest, ParticleWithoutLifeDiesAtBirthUnpublished) {
    DocumentBuilder b;
    auto feed = b.AddFeed();
    feed.Emitter.Emitter.InitialParticles = 3;
    feed.Emitter.Emitter.InitLifeSpan.Init(0);
    SteppedEffect run(b.Doc);
    run.Step();
    const auto particles = run.Particles();
    ASSERT_EQ(particles.size(), 3u);
    for (const TParticle* p : particles) EXPECT_TRUE(p->Dead);
    EXPECT_EQ(run.PublishedCount(), 0u);
    run.Step();
    EXPECT_TRUE(run.Particles().empty());
}

// Dividing an age by infinity gives 0, which would hold every animated value at its start, so an
// endless life needs a parameter of its own. The second half runs on past the parameter's end at 1
// and checks that the particle survives.
TEST_F(ParticleUpdateTest, EndlessLifeEvaluatesTheAppearanceAtTheAge) {
    // Alpha goes from 0 to 1 over the parameter 0..1. An endless life uses the age in seconds as
    // the parameter; any other life the age divided by the life.
    struct Case {
        float life;
        float alphaAtHalfASecond;
    };
    for (const Case& c : {Case{std::numeric_limits<float>::infinity(), 0.5f}, Case{100, 0.005f}}) {
        SCOPED_TRACE(c.life);
        DocumentBuilder b;
        auto feed = b.AddFeed();
        feed.Emitter.Emitter.InitialParticles = 1;
        feed.Emitter.Emitter.InitLifeSpan.Init(c.life);
        feed.Appearance.BasicApp.Alpha.Init(0);
        feed.Appearance.BasicApp.Alpha.Keys[0].AddValue(1, 1);
        SteppedEffect run(b.Doc);
        // Born in step 1 and aged by the other 50, the particle is 0.5 s old. The endless life
        // gives parameter 0.5, the life of 100 gives 0.5 / 100 = 0.005, and alpha equals the
        // parameter.
        run.Step(51);
        ASSERT_EQ(run.Particles().size(), 1u);
        EXPECT_NEAR(RenderDataOf(*run.Particles().front()).Alpha, c.alphaAtHalfASecond, 1e-5f);
    }
    DocumentBuilder b;
    auto feed = b.AddFeed();
    feed.Emitter.Emitter.InitialParticles = 1;
    feed.Emitter.Emitter.InitLifeSpan.Init(std::numeric_limits<float>::infinity());
    SteppedEffect run(b.Doc);
    run.Step(1000);
    ASSERT_EQ(run.Particles().size(), 1u) << "an endless particle never dies";
    EXPECT_FALSE(run.Particles().front()->Dead);
}

// Runs the same emitter with both appearances, so the basic one shows the movement that the beam
// holds back. Linked turns true for the beam alone, once newer particles have been born.
TEST_F(ParticleUpdateTest, BeamParticleMovesOnlyOnceANewerOneExists) {
    for (bool beam : {false, true}) {
        SCOPED_TRACE(beam ? "beam" : "basic");
        DocumentBuilder b;
        TBasicEmitter* emitter =
            beam ? static_cast<TBasicEmitter*>(&b.AddFeed<TFxCubeEmitter, TFLBeamAppearance>().Emitter)
                 : &b.AddFeed<TFxCubeEmitter, TFxBasicAppearance>().Emitter;
        emitter->Emitter.InitialParticles = 1;
        emitter->Emitter.Pressure.Init(10);
        SteppedEffect run(b.Doc);
        run.Step(5);
        // The oldest particle, found again after each step: births may move the list's particles.
        auto first = [&]() -> TParticle& { return *run.Particles().front(); };
        // Four moves follow the birth step, each 10 units per second x 0.01 s = 0.1, which makes
        // 0.4 for the basic particle. The beam's particle is still at its origin.
        EXPECT_NEAR(first().Position.Y, beam ? 0.0f : 0.4f, kTolerance);
        EXPECT_FALSE(first().Linked);

        run.Emitter().Emitter->Emitter.Frequency.Init(1000); // newer particles from the next step
        run.Step();
        EXPECT_EQ(first().Linked, beam);
        // The height is taken after the linking step, so the check covers one full step of a
        // linked particle and does not depend on whether the beam already moved in the step that
        // linked it.
        const float y = first().Position.Y;
        run.Step();
        EXPECT_NEAR(first().Position.Y - y, 0.1f, kTolerance);
    }
}

// Eight cases over six appearance classes: MotionBlur and CenteredRectangle use the classes of
// Basic and Rectangle with one flag set.
enum class AppearanceKind {
    Basic,
    MotionBlur,
    Oriented,
    Perpendicular,
    Rectangle,
    CenteredRectangle,
    Beam,
    Dust
};

// The values all differ, so a render column filled from the wrong property shows up as a wrong
// number.
void Configure(TBasicAppearanceProperties& app) {
    app.Size.Init(3);
    app.HToVAspect.Init(0.5f);
    app.Rotate.Init(30);
    app.Alpha.Init(0.25f);
    app.Color.Init(0.1f, 0.2f, 0.3f);
    app.TexFrame.Init(0.7f); // the dummy texture has no frames: the whole image all the same
}

void Configure(TRectangularAppearanceProperties& rect) {
    rect.Scale.Init(2);
    rect.Length.Init(7);
    rect.Width.Init(4);
}

// Adds one feed of the given kind with the shared test values. The returned emitter outlives the
// local feed, so callers can go on setting its properties before they start the run.
TBasicEmitter& AddAppearance(DocumentBuilder& b, AppearanceKind kind) {
    switch (kind) {
    case AppearanceKind::Basic:
    case AppearanceKind::MotionBlur: {
        auto feed = b.AddFeed<TFxCubeEmitter, TFxBasicAppearance>();
        Configure(feed.Appearance.BasicApp);
        feed.Appearance.BasicApp.MotionBlur = kind == AppearanceKind::MotionBlur;
        return feed.Emitter;
    }
    case AppearanceKind::Oriented: {
        auto feed = b.AddFeed<TFxCubeEmitter, TFxOrientedAppearance>();
        Configure(feed.Appearance.BasicApp);
        // The oriented case expects the same columns as the basic one, so this 9 must not turn up
        // in any of them.
        feed.Appearance.Oriented.Width.Init(9);
        return feed.Emitter;
    }
    case AppearanceKind::Perpendicular: {
        auto feed = b.AddFeed<TFxCubeEmitter, TFxPerpAppearance>();
        Configure(feed.Appearance.BasicApp);
        Configure(feed.Appearance.Rect);
        return feed.Emitter;
    }
    case AppearanceKind::Rectangle:
    case AppearanceKind::CenteredRectangle: {
        auto feed = b.AddFeed<TFxCubeEmitter, TFxRectangularAppearance>();
        Configure(feed.Appearance.BasicApp);
        Configure(feed.Appearance.Rect);
        feed.Appearance.Rect.CenterOnPos = kind == AppearanceKind::CenteredRectangle;
        return feed.Emitter;
    }
    case AppearanceKind::Beam: {
        auto feed = b.AddFeed<TFxCubeEmitter, TFLBeamAppearance>();
        Configure(feed.Appearance.BasicApp);
        Configure(feed.Appearance.Rect);
        return feed.Emitter;
    }
    // Every other kind returns from its own case, so only Dust reaches the code after the switch.
    // A new enumerator without a case would be built as dust too.
    case AppearanceKind::Dust:
        break;
    }
    auto feed = b.AddFeed<TFxCubeEmitter, TFLDustAppearance>();
    Configure(feed.Appearance.BasicApp);
    return feed.Emitter;
}

// The same column means different things by class. Size is twice the property for basic (2 x 3 =
// 6) but the property itself for perpendicular (3). Rotation is the negated angle, except for
// rectangles, where it is 1 normally and 0 when centred on the position. For the beam, frequency x
// age is 50 x 0.01 = 0.5.
TEST_F(ParticleUpdateTest, RenderColumnsFollowTheAppearanceClass) {
    struct Case {
        const char* name;
        AppearanceKind kind;
        float size, aspect, width, rotation;
    };
    // Frequency 50 with one initial particle: the particle of step 1 (born with that frequency) is
    // still alone after step 2, 0.01 s old.
    const Case cases[] = {
        {"basic", AppearanceKind::Basic, 6, 0.5f, 0, -30},
        {"basic with motion blur", AppearanceKind::MotionBlur, 6, 0.5f, 1, -30},
        {"oriented (basic properties only)", AppearanceKind::Oriented, 6, 0.5f, 0, -30},
        {"perpendicular", AppearanceKind::Perpendicular, 3, 0.5f, 0, -30},
        {"rectangle", AppearanceKind::Rectangle, 4, 7, 4, 1},
        {"rectangle centred on the position", AppearanceKind::CenteredRectangle, 4, 7, 4, 0},
        {"beam, not linked: frequency x age", AppearanceKind::Beam, 4, 0.5f, 2, -30},
        {"dust, with its own record", AppearanceKind::Dust, 6, 0.5f, 0, -30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentBuilder b;
        TBasicEmitter& emitter = AddAppearance(b, c.kind);
        emitter.Emitter.InitialParticles = 1;
        emitter.Emitter.Frequency.Init(50);
        emitter.Emitter.Pressure.Init(10);
        SteppedEffect run(b.Doc);
        run.Step(2);
        const auto particles = run.Particles();
        ASSERT_EQ(particles.size(), 1u);
        const TParticle& p = *particles.front();
        const TRenderData r = RenderDataOf(p);
        EXPECT_FLOAT_EQ(r.Size, c.size);
        EXPECT_FLOAT_EQ(r.Aspect, c.aspect);
        EXPECT_FLOAT_EQ(r.Width, c.width);
        EXPECT_FLOAT_EQ(r.Rotation, c.rotation);
        EXPECT_FLOAT_EQ(r.Alpha, 0.25f);
        EXPECT_FLOAT_EQ(r.Color[0], 0.1f);
        EXPECT_FLOAT_EQ(r.Color[1], 0.2f);
        EXPECT_FLOAT_EQ(r.Color[2], 0.3f);
        EXPECT_EQ(r.Frame, (TTexCoords{0, 0, 1, 1}));
        // One step at 10 units per second; the beam particle waits for a newer one.
        EXPECT_VEC3_NEAR(RenderPosition(p), 0, c.kind == AppearanceKind::Beam ? 0.0f : 0.1f, 0, kTolerance);
        if (c.kind == AppearanceKind::MotionBlur) {
            // Row1 holds the velocity in units per second, 10 along +Y, not the 0.1 moved in one
            // step.
            EXPECT_VEC3_NEAR((TVec3{r.Row1[0], r.Row1[1], r.Row1[2]}), 0, 10, 0, 0);
        }
        EXPECT_EQ(run.PublishedCount(), 1u);
    }
}

// The index is f x (frames - 1), rounded with ties to even and held within the frames. With 5
// frames, 0.625 gives 2.5 and picks 2, while 0.875 gives 3.5 and picks 4. With 3 frames, 1.5 gives
// 3 and is held at 2; a negative f or one that is not a number picks 0.
TEST_F(ParticleUpdateTest, FrameLookupRoundsToEvenWithinTheFrames) {
    auto texture = [](std::size_t frames) {
        TParticleTexture t;
        // The first coordinate is the frame's own index, so the coordinates returned tell which
        // frame was chosen.
        for (std::size_t i = 0; i < frames; ++i) t.Frames.push_back({static_cast<float>(i), 0, 0.25f, 1});
        t.HasFrames = frames > 0;
        return t;
    };
    struct Case {
        std::size_t frames;
        float f;
        float column; // the index of the frame chosen
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {3, 0.25f, 0}, {3, 0.5f, 1}, {3, 0.75f, 2}, {3, 1.0f, 2},   {3, 0, 0},      {3, -0.5f, 0},
        {3, 1.5f, 2},  {3, nan, 0},  {2, 0.5f, 0},  {5, 0.625f, 2}, {5, 0.875f, 4}, {1, 0.9f, 0},
    };
    for (const Case& c : cases) {
        const TParticleTexture t = texture(c.frames);
        EXPECT_EQ(FrameLookup(&t, c.f), (TTexCoords{c.column, 0, 0.25f, 1}))
            << c.frames << " frames, " << c.f;
    }
    // Without frames, or without a texture at all, the whole image is used whatever f is, even
    // outside 0..1.
    const TParticleTexture none = texture(0);
    for (float f : {0.0f, 0.5f, 3.0f}) {
        EXPECT_EQ(FrameLookup(&none, f), (TTexCoords{0, 0, 1, 1})) << f;
        EXPECT_EQ(FrameLookup(nullptr, f), (TTexCoords{0, 0, 1, 1})) << f;
    }
}

TVec3 Row(const TMatrix3& m, int i) {
    return {m[i][0], m[i][1], m[i][2]};
}

TEST_F(ParticleUpdateTest, PerpendicularRotationTurnsZOntoTheDirection) {
    // Gives the diagonal direction unit length, like the other directions in the list.
    const float s = 1 / std::sqrt(3.0f);
    for (const TVec3& d : {TVec3{0, 1, 0}, TVec3{1, 0, 0}, TVec3{-1, 0, 0}, TVec3{0.6f, 0, 0.8f},
                           TVec3{0, -0.6f, -0.8f}, TVec3{s, s, s}}) {
        SCOPED_TRACE(testing::Message() << d.X << ", " << d.Y << ", " << d.Z);
        const TMatrix3 r = PerpendicularRotation(d);
        // Row vectors: +Z times R is the third row.
        EXPECT_VEC3_NEAR(Row(r, 2), d.X, d.Y, d.Z, kTolerance);
        // The second factor is r transposed, written out by hand. The product is the identity only
        // if the rows have unit length and are at right angles, so the rotation neither scales nor
        // skews.
        const TMatrix3 rrt = Multiply3(
            r, {{{r[0][0], r[1][0], r[2][0]}, {r[0][1], r[1][1], r[2][1]}, {r[0][2], r[1][2], r[2][2]}}});
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(rrt[i][j], i == j ? 1 : 0, kTolerance);
    }
    // No axis to turn about: along +Z, along -Z (not flipped), and a Z that is not a number.
    for (const TVec3& d :
         {TVec3{0, 0, 1}, TVec3{0, 0, -1}, TVec3{0.6f, 0, std::numeric_limits<float>::quiet_NaN()}}) {
        // The identity is compared exactly. For a direction along -Z this means the third row
        // still points along +Z, opposite to the direction.
        EXPECT_EQ(PerpendicularRotation(d), Identity3()) << d.X << ", " << d.Z;
    }
}

// The basic class puts its direction in Row0; the perpendicular one has it in Row2, the row that
// +Z turns into. A column left in the appearance's space would read (1, 0, 0) here instead of (0,
// 1, 0).
TEST_F(ParticleUpdateTest, OrientationColumnsGoThroughTheAppearancesWorld) {
    // The appearance sits below a parent turned 90 degrees about Z; the cone emits along world +Y.
    // In the appearance's space the particle moves along +X, and its drawn direction is +Y again.
    for (bool perpendicular : {false, true}) {
        SCOPED_TRACE(perpendicular ? "perpendicular" : "basic");
        DocumentBuilder b;
        TFxConeEmitter* cone = nullptr;
        TAppearanceData* appearance = nullptr;
        if (perpendicular) {
            auto feed = b.AddFeed<TFxConeEmitter, TFxPerpAppearance>();
            cone = &feed.Emitter, appearance = feed.AppearanceInstance;
        } else {
            auto feed = b.AddFeed<TFxConeEmitter, TFxBasicAppearance>();
            cone = &feed.Emitter, appearance = feed.AppearanceInstance;
        }
        // Equal minimum and maximum radii fix the birth distance at 1, which the position check
        // below relies on.
        cone->Cone.MinRadius.Init(1);
        cone->Cone.MaxRadius.Init(1);
        cone->Emitter.InitialParticles = 1;
        cone->Emitter.Pressure.Init(10);
        TNodeListData* parent = b.AddPlain("Parent");
        SetTransform(*parent->Node, {{RotationZ, 90}});
        b.Parent(parent, appearance);
        SteppedEffect run(b.Doc);
        run.Step(2);
        const TParticle& p = *run.Particles().front();
        EXPECT_VEC3_NEAR(p.Direction, 1, 0, 0, kTolerance);
        const TRenderData r = RenderDataOf(p);
        const TVec3 drawn =
            perpendicular ? TVec3{r.Row2[0], r.Row2[1], r.Row2[2]} : TVec3{r.Row0[0], r.Row0[1], r.Row0[2]};
        EXPECT_VEC3_NEAR(drawn, 0, 1, 0, kTolerance);
        // Cone radius 1, then one step at 10 units per second.
        EXPECT_VEC3_NEAR(RenderPosition(p), 0, 1.1f, 0, kTolerance);
    }
}

// Gives one writer a long mixed sequence and compares each record with a fresh one from
// RenderDataOf. Values kept from a particle of another age would show as a difference.
TEST_F(ParticleUpdateTest, OneWriterGivesEveryParticleTheRecordOfItsOwnAge) {
    // The writer reuses the appearance's values while particles share their age; in any order each
    // record must be the one a writer of its own gives.
    for (AppearanceKind kind : {AppearanceKind::Basic, AppearanceKind::Perpendicular, AppearanceKind::Rectangle,
                                AppearanceKind::Beam}) {
        SCOPED_TRACE(static_cast<int>(kind));
        DocumentBuilder b;
        TBasicEmitter& emitter = AddAppearance(b, kind);
        emitter.Emitter.Frequency.Init(300); // three a step, each step's of one age
        emitter.Emitter.Pressure.Init(10);
        // Replaces the constant values with ramps over the parameter 0..1, such as size from 1 to
        // 5. With constants, every age would give the same values and a wrong reuse could not be
        // seen. Nodes of other types fail the casts and stay as they are.
        for (auto& node : b.Doc.Nodes) {
            if (auto* app = dynamic_cast<TFxBasicAppearance*>(node.get())) {
                app->BasicApp.Size.Keys[0].Values = {{0, 1}, {1, 5}};
                app->BasicApp.Alpha.Keys[0].Values = {{0, 1}, {1, 0}};
            }
            if (auto* rect = dynamic_cast<TFxRectangularAppearance*>(node.get())) {
                rect->Rect.Scale.Keys[0].Values = {{0, 2}, {1, 9}};
                rect->Rect.Width.Keys[0].Values = {{0, 3}, {1, 1}};
            }
        }
        SteppedEffect run(b.Doc);
        run.Step(6);
        const auto particles = run.Particles();
        ASSERT_GE(particles.size(), 12u);
        std::vector<const TParticle*> order(particles.begin(), particles.end());
        // In list order (ages in runs), then every other one, then back to front.
        for (std::size_t i = 0; i < particles.size(); i += 2) order.push_back(particles[i]);
        order.insert(order.end(), particles.rbegin(), particles.rend());
        TParticleRecordWriter writer(*particles.front()->Emitter);
        std::set<float> sizes;
        for (std::size_t i = 0; i < order.size(); ++i) {
            TRenderData shared;
            writer.Write(*order[i], shared);
            const TRenderData own = RenderDataOf(*order[i]);
            // Compares every byte, so even a difference in the last bit of a float fails, and so
            // does a column that only one of the two paths fills in.
            ASSERT_EQ(std::memcmp(&shared, &own, sizeof own), 0) << "record " << i;
            sizes.insert(own.Size);
        }
        // Guards the test itself: if the sizes did not vary with age, the comparisons above would
        // pass even with stale values.
        EXPECT_GE(sizes.size(), 4u) << "the particles' ages give them different sizes";
    }
}

} // namespace
} // namespace sparkloom::test
