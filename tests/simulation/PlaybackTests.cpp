// Playback beyond play and pause: the pacer that turns wall time into steps at a speed (driven by a
// made-up clock), looping runs, iterations of several steps, and single steps of a paused thread.
#include "Fixtures.h"
#include "SystemTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace sparkloom;
using namespace sparkloom::systest;
using namespace std::chrono_literals;

TEST(StepPacer, RunsSpeedTimesTheStepsOfWallTimeAndNeverPilesUpABacklog) {
    struct Case {
        double Speed;
        int TickMs; // how often the thread asks
        int Ticks;
        int Expected; // steps over the ticks, after the one due at once on restart
        int MostPerCall;
    };
    const Case cases[] = {
        {1.0, 10, 100, 100, 1}, {2.0, 10, 100, 200, 2},   {4.0, 10, 100, 400, 4},
        {0.5, 10, 100, 50, 1},  {0.1, 10, 100, 10, 1},    {0.25, 10, 400, 100, 1},
        {2.0, 5, 200, 200, 1},  // asked twice a period, the steps spread out
        {1.0, 50, 20, 20, 1},   // a machine that needs 50 ms an iteration plays slower, no burst
        {4.0, 50, 20, 80, 4},
        {9.0, 10, 100, 400, 4}, // clamped to the fastest offered
    };
    for (const Case& c : cases) {
        TStepPacer pacer(0.01);
        pacer.SetSpeed(c.Speed);
        const auto start = TStepPacer::Clock::time_point{} + 1h;
        pacer.Restart(start);
        EXPECT_EQ(pacer.StepsDue(start), 1) << c.Speed; // a resumed playback moves at once
        int total = 0, most = 0;
        for (int i = 1; i <= c.Ticks; ++i) {
            const int due = pacer.StepsDue(start + std::chrono::milliseconds(i * c.TickMs));
            total += due;
            most = std::max(most, due);
        }
        EXPECT_EQ(total, c.Expected) << "speed " << c.Speed << ", every " << c.TickMs << " ms";
        EXPECT_EQ(most, c.MostPerCall) << "speed " << c.Speed << ", every " << c.TickMs << " ms";
    }
    // A clock that goes back (or stands) owes nothing.
    TStepPacer pacer(0.01);
    const auto start = TStepPacer::Clock::time_point{} + 1h;
    pacer.Restart(start);
    pacer.StepsDue(start);
    EXPECT_EQ(pacer.StepsDue(start - 1s), 0);
    EXPECT_EQ(pacer.StepsDue(start - 1s), 0);
}

TEST(SystemPlayback, SeveralStepsInOneIterationGiveTheSameRunAsOneStepEach) {
    auto build = [] {
        auto doc = std::make_unique<TEffectLibrary>();
        auto* emitter = AddEmitter<TFxConeEmitter>(*doc, "E", 3, 240);
        emitter->Emitter.InitLifeSpan.Init(0.3f);
        Link(doc->Effects[static_cast<std::size_t>(AddEffect(*doc, "fx"))], emitter, AddAppearance(*doc, "A"));
        return doc;
    };
    const auto docA = build(), docB = build();
    Preview one(*docA), batched(*docB);
    one.Steps(40);
    for (int i = 0; i < 10; ++i) batched.System.RunSteps(4);
    EXPECT_EQ(batched.Effect->Steps, 40u);
    const auto a = Records(one.Published(), RenderBasic), b = Records(batched.Published(), RenderBasic);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(TRenderData)), 0);
    const auto figures = batched.System.LastIterationFigures();
    EXPECT_EQ(figures.Live, batched.System.LiveParticleCount());
    EXPECT_EQ(figures.Drawn, b.size());
    EXPECT_GT(figures.StepSeconds, 0.0);
}

TEST(SystemPlayback, ALoopingBurstStartsAgainOnceItsLastParticleIsGone) {
    // Two particles at once, living 0.1 s, from an emitter that lives 0.05 s: finished after step 10
    // or so. Without the loop the run stays empty.
    TEffectLibrary doc;
    auto* emitter = AddEmitter<TFxConeEmitter>(doc, "E", 2, 0);
    emitter->Basic.Lifespan = 0.05f;
    emitter->Emitter.InitLifeSpan.Init(0.1f);
    Link(doc.Effects[static_cast<std::size_t>(AddEffect(doc, "fx"))], emitter, AddAppearance(doc, "A"));

    Preview plain(doc);
    plain.Steps(30);
    EXPECT_EQ(plain.System.LiveParticleCount(), 0u);
    EXPECT_EQ(plain.Effect->Steps, 30u);

    Preview looping(doc);
    looping.System.SetLooping(looping.Effect, true);
    std::uint32_t restarts = 0, last = 0;
    bool emptyFor = false;
    for (int i = 0; i < 60; ++i) {
        looping.Steps(1);
        const std::uint32_t steps = looping.Effect->Steps;
        if (steps < last) ++restarts;
        last = steps;
        const std::size_t live = looping.System.LiveParticleCount();
        // Restarted in the step it finished, so no step publishes an empty finished run.
        if (live == 0 && steps > 1) emptyFor = true;
    }
    EXPECT_GE(restarts, 3u);
    EXPECT_FALSE(emptyFor);
    EXPECT_TRUE(looping.System.IsRunning(looping.Effect));

    // An emitter that never ends never finishes: no restart.
    emitter->Basic.Lifespan = kForever;
    Preview endless(doc);
    endless.System.SetLooping(endless.Effect, true);
    endless.Steps(60);
    EXPECT_EQ(endless.Effect->Steps, 60u);
}

TEST(SystemPlayback, AStepOfAPausedThreadAdvancesExactlyOneStep) {
    TEffectLibrary doc;
    auto* emitter = AddEmitter<TFxConeEmitter>(doc, "E", 1, 100);
    emitter->Emitter.InitLifeSpan.Init(kForever);
    Link(doc.Effects[static_cast<std::size_t>(AddEffect(doc, "fx"))], emitter, AddAppearance(doc, "A"));
    Preview p(doc);
    auto waitFor = [](auto condition) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!condition() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        return condition();
    };
    // Play, then step: the thread pauses where it stands and takes the step itself.
    p.System.SetPaused(false);
    ASSERT_TRUE(waitFor([&] { return p.Effect->Steps >= 5; }));
    p.System.SetPaused(false); // a second resume signals the wake again
    p.System.RequestStep();
    EXPECT_TRUE(p.System.IsPaused());
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t steps = p.Effect->Steps;
        const std::uint64_t published = p.System.Published();
        p.System.RequestStep();
        ASSERT_TRUE(waitFor([&] { return p.System.Published() == published + 1; }));
        std::this_thread::sleep_for(30ms); // nothing more runs
        EXPECT_EQ(p.Effect->Steps, steps + 1);
        EXPECT_EQ(p.System.Published(), published + 1);
        // The reader gets the buffer that step filled.
        EXPECT_EQ(RecordCount(p.System.Buffer(p.System.AcquireNewestBuffer())), p.System.LiveParticleCount());
    }
    // Resumed, steps asked for during the pause are gone with it.
    p.System.RequestStep();
    p.System.SetPaused(false);
    ASSERT_TRUE(waitFor([&] { return p.Effect->Steps > 40; }));
}

namespace {

std::unique_ptr<TEffectLibrary> RandomSpray() {
    auto doc = std::make_unique<TEffectLibrary>();
    auto* emitter = AddEmitter<TFxSphereEmitter>(*doc, "E", 5, 120);
    emitter->Emitter.InitLifeSpan.Init(0.8f);
    emitter->Emitter.Pressure.Init(3);
    Link(doc->Effects[static_cast<std::size_t>(AddEffect(*doc, "fx"))], emitter, AddAppearance(*doc, "A"));
    return doc;
}

bool SameRecords(const std::vector<TRenderData>& a, const std::vector<TRenderData>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(TRenderData)) == 0);
}

} // namespace

TEST(SystemPlayback, ARunFromTheStartShowsWhatANewSystemWithThatSeedShowsAfterAsManySteps) {
    const auto doc = RandomSpray();
    for (const int steps : {0, 1, TParticleSystem::kRunSliceSteps, 2 * TParticleSystem::kRunSliceSteps + 7}) {
        SCOPED_TRACE(steps);
        // The reference: a new system with seed 0, started and stepped one iteration per step.
        Preview reference(*doc, 0, 0);
        if (steps == 0)
            reference.System.RunSteps(0); // the start alone
        else
            reference.Steps(steps);
        const auto expected = Records(reference.Published(), RenderBasic);
        EXPECT_TRUE(steps == 0 || !expected.empty());
        // A system that played a while with another seed is brought to the same state, twice over.
        Preview scrubbed(*doc, 0, 99);
        scrubbed.Steps(33);
        for (int twice = 0; twice < 2; ++twice) {
            const std::uint64_t request = scrubbed.System.QueueRunFromStart(scrubbed.Effect, 0, steps);
            scrubbed.System.RunIteration(); // what the woken thread would run
            const auto progress = scrubbed.System.RunFromStartProgress();
            EXPECT_EQ(progress.Request, request);
            EXPECT_TRUE(progress.Finished());
            EXPECT_EQ(scrubbed.Effect->Steps, static_cast<std::uint32_t>(steps));
            EXPECT_TRUE(SameRecords(Records(scrubbed.Published(), RenderBasic), expected));
            EXPECT_EQ(scrubbed.System.LiveParticleCount(), reference.System.LiveParticleCount());
        }
    }
}

TEST(SystemPlayback, TheThreadRunsARunFromTheStartInSlicesAndANewerRequestReplacesAnOlder) {
    const auto doc = RandomSpray();
    Preview p(*doc, 0, 5);
    p.System.SetPaused(false);
    auto waitFor = [](auto condition) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!condition() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return p.Effect->Steps > 5; }));
    const int far = 40 * TParticleSystem::kRunSliceSteps;
    const std::uint64_t published = p.System.Published();
    p.System.RequestRunFromStart(p.Effect, 0, far);
    const std::uint64_t newer = p.System.RequestRunFromStart(p.Effect, 0, 123);
    EXPECT_TRUE(p.System.IsPaused());
    ASSERT_TRUE(waitFor([&] {
        const auto progress = p.System.RunFromStartProgress();
        return progress.Request == newer && progress.Finished();
    }));
    std::this_thread::sleep_for(30ms); // paused: nothing more runs
    EXPECT_EQ(p.Effect->Steps, 123u);
    // Three slices of 50, 50 and 23 steps, each published.
    EXPECT_GE(p.System.Published(), published + 3);
    Preview reference(*doc, 0, 0);
    reference.Steps(123);
    EXPECT_TRUE(SameRecords(Records(p.System.Buffer(p.System.AcquireNewestBuffer()), RenderBasic),
                            Records(reference.Published(), RenderBasic)));
    // Play goes on from there.
    p.System.SetPaused(false);
    ASSERT_TRUE(waitFor([&] { return p.Effect->Steps > 130; }));
}
