// Emitter updates: how many particles a step creates, and where and how they start.

#include "StepHarness.h"

#include <cmath>
#include <string>
#include <vector>

namespace sparkloom::test {
namespace {

using EmitterTest = SimulationTest;

// This allows for rounding where a test recomputes a value in a different order from the
// simulation. Where both sides perform the same float operations, the tests use EXPECT_EQ instead.
constexpr float kTolerance = 1e-5f;

// Counts the particles in the list now, whereas Spawned is a running total of births, so a
// per-step figure from Spawned needs a subtraction.
std::uint32_t Living(SteppedEffect& run) {
    return run.Emitter().List->Particles.Count();
}

// Replays the accumulator beside the run, with a second generator on the same seed. At frequency
// 100 each step adds 1.0. Creating n particles removes n plus up to 0.25, so the count falls
// slightly behind the nominal rate.
TEST_F(EmitterTest, FrequencyFillsAnAccumulatorThatTheJitterDrainsFaster) {
    DocumentBuilder b;
    b.AddFeed().Emitter.Emitter.Frequency.Init(100);
    SteppedEffect run(b.Doc, 7);
    // A cube of size 0 draws no random numbers: the jitter takes every draw.
    TRandom reference(7);
    double accumulator = 0;
    std::vector<int> created;
    for (int step = 1; step <= 100; ++step) {
        // The emitter is first read after step 1, so the count before that step is taken as 0.
        const int before = step == 1 ? 0 : run.Emitter().Spawned;
        run.Step();
        created.push_back(run.Emitter().Spawned - before);
        // The product is rounded to float before it is widened, which gives exactly 1.0.
        // Multiplying in double would give about 0.99999998, so two steps would stay below 2 and
        // the floor would yield 1 instead of 2.
        accumulator += static_cast<double>(SimulationStep * 100.0f);
        int expected = 0;
        if (accumulator > 1.0) {
            expected = static_cast<int>(std::floor(accumulator));
            // The reference draws only in steps that create something. A draw in an idle step
            // would shift every later jitter value and break the comparison from there on.
            accumulator -= expected + 0.25 * reference.Rand01();
        }
        EXPECT_EQ(created.back(), expected) << "step " << step;
    }
    // The first step reaches exactly 1.0, which is not enough; the second makes up for it.
    EXPECT_EQ(created[0], 0);
    EXPECT_EQ(created[1], 2);
    int total = 0;
    for (int n : created) total += n;
    // With the largest jitter, a particle created alone costs 1.25, so 100 units still yield about
    // 100 / 1.25 = 80. Without jitter the total would come to 100.
    EXPECT_GT(total, 80);
    EXPECT_LT(total, 100);
}

TEST_F(EmitterTest, MaxParticlesAndInitialParticles) {
    struct Case {
        const char* name;
        float maxParticles;
        int initial;
        std::uint32_t afterFirstStep;
    };
    // Frequency 1000 asks for 10 particles in the first step, so a cap of 5 really cuts the
    // number. Initial particles are added after that cut: 5 + 3 = 8.
    const Case cases[] = {
        {"cap 5", 5, 0, 5},
        {"cap 5.9 is floored", 5.9f, 0, 5},
        {"initial particles come on top of the cap", 5, 3, 8},
        {"cap 0 still creates the initial particles", 0, 10, 10},
        {"cap 0 alone", 0, 0, 0},
        {"negative initial particles add nothing", 5, -4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentBuilder b;
        TBasicEmitterProperties& e = b.AddFeed().Emitter.Emitter;
        e.Frequency.Init(1000);
        e.MaxParticles.Init(c.maxParticles);
        e.InitialParticles = c.initial;
        SteppedEffect run(b.Doc);
        run.Step();
        EXPECT_EQ(Living(run), c.afterFirstStep);
        // The list is at or above the cap from then on (the particles outlive the run).
        run.Step(20);
        // With the cap at 5.9 the list holds 5, which is below 5.9 but not below 5. Staying at 5
        // shows that the floored cap is also the one the list is compared with.
        EXPECT_EQ(Living(run), c.afterFirstStep);
    }
}

// The cap has two roles: a list that has reached it gets no new particles, and below it the cap
// bounds the births of a single step. The list can therefore overshoot, here to 3 + 5 = 8, and
// then stays there.
TEST_F(EmitterTest, CapLimitsEachStepNotTheList) {
    DocumentBuilder b;
    TBasicEmitterProperties& e = b.AddFeed().Emitter.Emitter;
    e.Frequency.Init(1000);
    // A cap of 0 holds back the frequency in the first step, so the 3 living particles are exactly
    // the initial ones.
    e.MaxParticles.Init(0);
    e.InitialParticles = 3;
    SteppedEffect run(b.Doc);
    run.Step();
    ASSERT_EQ(Living(run), 3u);
    // With 3 living and a cap of 5, one step may still create 5 (not 5 - 3).
    run.Emitter().Emitter->Emitter.MaxParticles.Init(5);
    run.Step();
    EXPECT_EQ(Living(run), 8u);
    run.Step();
    EXPECT_EQ(Living(run), 8u);
}

// Compares running totals with those of a run whose cap is too high to matter. Both use seed 3, so
// their jitter is the same and the totals must match step by step. The value -1e10 also covers a
// cap that does not fit in a 32-bit integer.
TEST_F(EmitterTest, NegativeMaxParticlesSetsNoLimit) {
    auto spawnedPerStep = [](float maxParticles) {
        DocumentBuilder b;
        TBasicEmitterProperties& e = b.AddFeed().Emitter.Emitter;
        e.Frequency.Init(1000);
        e.MaxParticles.Init(maxParticles);
        SteppedEffect run(b.Doc, 3);
        std::vector<int> spawned;
        for (int i = 0; i < 20; ++i) {
            run.Step();
            spawned.push_back(run.Emitter().Spawned);
        }
        return spawned;
    };
    const std::vector<int> unlimited = spawnedPerStep(1e9f);
    ASSERT_EQ(unlimited.front(), 10);
    for (float negative : {-1.0f, -5.5f, -1e10f}) {
        EXPECT_EQ(spawnedPerStep(negative), unlimited) << negative;
    }
}

TEST_F(EmitterTest, EmitterFinishesWhenItsTimeReachesItsLifespan) {
    struct Case {
        float lifespan;
        int finishingStep;
        std::uint32_t particlesLeft; // the initial particles of step 1, when it is not the last
    };
    // Lifespan 0 ends the emitter in its first step, before even the initial particles are
    // created. With 0.04 the time reaches the lifespan in step 4, and the 5 particles born in step
    // 1 remain.
    for (const Case& c : {Case{0, 1, 0}, Case{0.04f, 4, 5}}) {
        SCOPED_TRACE(c.lifespan);
        DocumentBuilder b;
        auto feed = b.AddFeed();
        feed.Emitter.Basic.Lifespan = c.lifespan;
        feed.Emitter.Emitter.InitialParticles = 5;
        SteppedEffect run(b.Doc);
        // For lifespan 0 this runs no steps, so the check that the emitter is still running is
        // skipped.
        run.Step(c.finishingStep - 1);
        if (c.finishingStep > 1) {
            EXPECT_FALSE(run.Emitter().Finished);
        }
        run.Step();
        EXPECT_TRUE(run.Emitter().Finished);
        run.Step(10);
        EXPECT_EQ(run.Emitter().Steps, static_cast<std::uint32_t>(c.finishingStep))
            << "updated after finishing";
        EXPECT_EQ(Living(run), c.particlesLeft);
    }
}

TEST_F(EmitterTest, CubeDrawsOneNumberPerNonZeroDimension) {
    struct Case {
        float width, height, depth;
    };
    for (const Case& c : {Case{2, 0, 0}, Case{0, 3, 0}, Case{0, 0, 4}, Case{2, 0, 4}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth);
        DocumentBuilder b;
        auto feed = b.AddFeed();
        feed.Emitter.Cube.Width.Init(c.width);
        feed.Emitter.Cube.Height.Init(c.height);
        feed.Emitter.Cube.Depth.Init(c.depth);
        feed.Emitter.Emitter.InitialParticles = 40;
        SteppedEffect run(b.Doc, 11);
        run.Step();
        TRandom reference(11);
        // A dimension of 0 must not touch the generator. A 2 x 0 x 4 cube takes two numbers per
        // particle, X then Z, so one extra draw for Y would shift all that follow.
        auto component = [&](float size) { return size != 0 ? size * reference.RandSigned() : 0.0f; };
        const auto particles = run.Particles();
        ASSERT_EQ(particles.size(), 40u);
        for (const TParticle* p : particles) {
            // The declarators are evaluated left to right, which fixes the draw order as X, Y, Z.
            // As function arguments the calls would have no guaranteed order.
            const float x = component(c.width), y = component(c.height), z = component(c.depth);
            EXPECT_EQ(p->Position, (TVec3{x, y, z}));
            EXPECT_GE(p->Position.X, -c.width / 2);
            // The signed draw is not symmetric: it runs from -0.5 to 0.499, so a width of 2 gives
            // -1 to 0.998.
            EXPECT_LE(p->Position.X, 0.499f * c.width);
            EXPECT_EQ(p->Direction, (TVec3{0, 1, 0}));
        }
        // Nothing else was drawn: both sources are at the same place.
        EXPECT_EQ(run.System.Random().Next1000(), reference.Next1000());
    }
}

TEST_F(EmitterTest, SpherePlacesParticlesAlongUnitDirections) {
    struct Case {
        float minRadius, maxRadius;
    };
    for (const Case& c : {Case{0.5f, 2}, Case{3, 1}}) {
        SCOPED_TRACE(testing::Message() << c.minRadius << ".." << c.maxRadius);
        DocumentBuilder b;
        auto feed = b.AddFeed<TFxSphereEmitter>();
        feed.Emitter.Sphere.MinRadius.Init(c.minRadius);
        feed.Emitter.Sphere.MaxRadius.Init(c.maxRadius);
        feed.Emitter.Emitter.Pressure.Init(5);
        feed.Emitter.Emitter.InitialParticles = 20;
        SteppedEffect run(b.Doc, 5);
        run.Step();
        TRandom reference(5);
        const float sub = 0.01f / 20;
        int i = 0;
        for (const TParticle* p : run.Particles()) {
            // Braces guarantee left-to-right evaluation, so the three draws land in X, Y and Z in
            // the order the simulation takes them.
            TVec3 d{reference.RandSigned(), reference.RandSigned(), reference.RandSigned()};
            d = d * (1 / d.Length());
            float r = reference.Rand01() * c.maxRadius;
            // The minimum is a floor on the drawn radius, not the start of its range. For 0.5..2,
            // a draw of 0.1 gives 0.2 and is raised to 0.5. For 3..1 every draw falls below 3, so
            // all particles start at radius 3.
            if (c.minRadius > r) r = c.minRadius;
            EXPECT_NEAR(p->Direction.Length(), 1, kTolerance);
            EXPECT_VEC3_NEAR(p->Direction, d.X, d.Y, d.Z, kTolerance);
            EXPECT_VEC3_NEAR(p->Velocity, 5 * d.X, 5 * d.Y, 5 * d.Z, kTolerance);
            // Particle i also moves ahead by i shares of the step: 0.01 / 20 x 5 = 0.0025 units
            // each, so the last one is 0.0475 further out.
            const TVec3 start = d * r + d * (5 * (i * sub));
            EXPECT_VEC3_NEAR(p->Position, start.X, start.Y, start.Z, kTolerance);
            ++i;
        }
        EXPECT_EQ(i, 20);
        EXPECT_EQ(run.System.Random().Next1000(), reference.Next1000());
    }
}

TEST_F(EmitterTest, ConeWithoutSpreadEmitsAlongItsAxis) {
    struct Case {
        float minRadius, maxRadius, pressure;
    };
    // Reversed bounds are swapped for a cone, unlike a sphere: both 1..3 and 3..1 draw up to 3 and
    // raise the result to at least 1.
    for (const Case& c : {Case{1, 3, 10}, Case{3, 1, 10}, Case{1, 3, -10}}) {
        SCOPED_TRACE(testing::Message() << c.minRadius << ".." << c.maxRadius << " pressure " << c.pressure);
        DocumentBuilder b;
        auto feed = b.AddFeed<TFxConeEmitter>();
        feed.Emitter.Cone.MinRadius.Init(c.minRadius);
        feed.Emitter.Cone.MaxRadius.Init(c.maxRadius);
        feed.Emitter.Emitter.Pressure.Init(c.pressure);
        feed.Emitter.Emitter.InitialParticles = 8;
        SteppedEffect run(b.Doc, 9);
        run.Step();
        TRandom reference(9);
        const float sign = c.pressure < 0 ? -1.0f : 1.0f;
        const float sub = 0.01f / 8;
        int i = 0;
        for (const TParticle* p : run.Particles()) {
            // Radius, spread and azimuth, in that order.
            float r = reference.Rand01() * 3;
            if (r < 1) r = 1;
            // Spread and azimuth are drawn even when the spread is 0, so both numbers must be
            // discarded to keep the reference in step.
            reference.Rand01();
            reference.Rand01();
            EXPECT_FLOAT_EQ(p->Position.X, 0);
            EXPECT_FLOAT_EQ(p->Position.Z, 0);
            EXPECT_NEAR(p->Position.Y, r + c.pressure * (i * sub), kTolerance);
            // Negative pressure flips the direction but not the side the particle starts on: it
            // begins at +r on the Y axis and moves back towards the apex.
            EXPECT_EQ(p->Direction, (TVec3{0, sign, 0}));
            EXPECT_EQ(p->Velocity, (TVec3{0, c.pressure, 0}));
            ++i;
        }
        EXPECT_EQ(i, 8);
        EXPECT_EQ(run.System.Random().Next1000(), reference.Next1000());
    }
}

TEST_F(EmitterTest, PressureDecidesWhetherTheDirectionIsTransformed) {
    // The emitter is turned 90 degrees about Z, so its +Y axis points along -X.
    enum Shape { Cube, Cone, Sphere };
    struct Case {
        const char* name;
        Shape shape;
        float pressure;
        TVec3 direction, velocity;
    };
    // Without pressure, each shape reports an untransformed +Y and no velocity, even the sphere,
    // whose directions are otherwise random. With pressure, the turned direction is used.
    const Case cases[] = {
        {"cube, no pressure", Cube, 0, {0, 1, 0}, {0, 0, 0}},
        {"cube, pressure", Cube, 10, {-1, 0, 0}, {-10, 0, 0}},
        {"cone, no pressure", Cone, 0, {0, 1, 0}, {0, 0, 0}},
        {"cone, pressure", Cone, 10, {-1, 0, 0}, {-10, 0, 0}},
        {"cone, negative pressure", Cone, -10, {1, 0, 0}, {10, 0, 0}},
        {"sphere, no pressure", Sphere, 0, {0, 1, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentBuilder b;
        // The casts give the branches one common pointer type. The feed itself is a temporary, but
        // its Emitter member is a reference, so the pointer does not point into the temporary.
        TBasicEmitter* emitter =
            c.shape == Cube   ? static_cast<TBasicEmitter*>(&b.AddFeed<TFxCubeEmitter>().Emitter)
            : c.shape == Cone ? static_cast<TBasicEmitter*>(&b.AddFeed<TFxConeEmitter>().Emitter)
                              : &b.AddFeed<TFxSphereEmitter>().Emitter;
        SetTransform(*emitter, {{RotationZ, 90}});
        emitter->Emitter.Pressure.Init(c.pressure);
        emitter->Emitter.InitialParticles = 1;
        SteppedEffect run(b.Doc);
        run.Step();
        ASSERT_EQ(Living(run), 1u);
        const TParticle& p = *run.Particles().front();
        EXPECT_VEC3_NEAR(p.Direction, c.direction.X, c.direction.Y, c.direction.Z, kTolerance);
        EXPECT_VEC3_NEAR(p.Velocity, c.velocity.X, c.velocity.Y, c.velocity.Z, kTolerance);
        // This has to be a copy, because p refers to the live particle and its position changes
        // during the next five steps.
        const TVec3 start = p.Position;
        run.Step(5);
        const TVec3 expected = start + c.velocity * 0.05f;
        EXPECT_VEC3_NEAR(p.Position, expected.X, expected.Y, expected.Z, kTolerance);
    }
}

TEST_F(EmitterTest, ParticlesOfOneStepAreSpreadAlongTheirPath) {
    DocumentBuilder b;
    auto feed = b.AddFeed();
    feed.Emitter.Emitter.Pressure.Init(10);
    feed.Emitter.Emitter.InitialParticles = 4;
    SteppedEffect run(b.Doc);
    run.Step();
    const auto particles = run.Particles();
    ASSERT_EQ(particles.size(), 4u);
    // Each particle is a quarter step ahead of the one before: 0.0025 s x 10 = 0.025. The last
    // stops at 0.075, one share short of the full step's 0.1.
    const float expectedY[] = {0, 0.025f, 0.05f, 0.075f};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_VEC3_NEAR(particles[i]->Position, 0, expectedY[i], 0, 1e-6f);
        EXPECT_EQ(particles[i]->Velocity, (TVec3{0, 10, 0}));
    }
}

} // namespace
} // namespace sparkloom::test
