// The particle system with its real thread: pause, resume, reset, restart and shutdown, and the
// user-interface side editing the document, the game parameter and reading buffers while an
// effect plays. Nothing here depends on how fast the thread runs: every wait polls observable
// state with a generous bound, and no test counts the steps of the running thread.
#include "Fixtures.h"
#include "SystemTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace sparkloom;
using namespace sparkloom::systest;
using namespace std::chrono_literals;

namespace {

constexpr auto kWaitLimit = 30s; // generous: sanitizer builds on a busy machine are slow

/// Polls until pred holds or the limit passes; returns whether it held.
template <class Pred> bool WaitFor(Pred pred, std::chrono::milliseconds limit = kWaitLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

/// Waits, drawing as the renderer does, until the live particle count has not changed for half a
/// second, which a running thread (about a hundred steps a second, emitting in nearly every one)
/// never shows.
bool WaitUntilStill(TParticleSystem& sys) {
    std::size_t last = sys.LiveParticleCount();
    int still = 0;
    return WaitFor([&] {
        std::this_thread::sleep_for(10ms);
        sys.AcquireReadBuffer();
        const std::size_t now = sys.LiveParticleCount();
        still = now == last ? still + 1 : 0;
        last = now;
        return still >= 50;
    });
}

/// A cone feeding a basic appearance: `initial` particles at once, then `frequency` a second, living for
/// ever.
struct GrowingDoc {
    TEffectLibrary Doc;
    TFxConeEmitter* Emitter;
    TFxBasicAppearance* Appearance;
    GrowingDoc(int initial, float frequency) {
        Emitter = AddEmitter<TFxConeEmitter>(Doc, "E", initial, frequency);
        Emitter->Emitter.InitLifeSpan.Init(kForever);
        Appearance = AddAppearance(Doc, "A");
        Link(Doc.Effects[static_cast<std::size_t>(AddEffect(Doc, "fx"))], Emitter, Appearance);
    }
};

struct GameParameterGuard {
    ~GameParameterGuard() { GameControlledParameter = 0.0f; }
};

} // namespace

TEST(SystemThread, NothingRunsUntilTheFirstResume) {
    GrowingDoc d(5, 100);
    Preview p(d.Doc);
    EXPECT_TRUE(p.System.IsPaused());
    EXPECT_FALSE(p.System.IsRunning(p.Effect)); // queued, but no iteration has taken the start
    EXPECT_EQ(p.System.LiveParticleCount(), 0u);

    p.System.SetPaused(false);
    EXPECT_FALSE(p.System.IsPaused());
    EXPECT_TRUE(WaitFor([&] { return p.System.IsRunning(p.Effect) && p.System.LiveParticleCount() >= 5; }));
}

TEST(SystemThread, PausingKeepsTheLastCompleteBufferAndResumingContinuesTheRun) {
    GrowingDoc d(0, 100);
    Preview p(d.Doc);
    p.System.SetPaused(false);
    ASSERT_TRUE(WaitFor([&] {
        p.System.AcquireReadBuffer(); // a renderer draws all along
        return p.System.LiveParticleCount() >= 20;
    }));

    p.System.SetPaused(true);
    EXPECT_TRUE(p.System.IsPaused());
    ASSERT_TRUE(WaitUntilStill(p.System));
    const std::size_t paused = p.System.LiveParticleCount();

    int r = 0;
    for (int i = 0; i < 3; ++i) r = p.System.AcquireReadBuffer();
    const auto shown = Records(p.System.Buffer(r), RenderBasic);
    ASSERT_FALSE(shown.empty());
    EXPECT_LE(shown.size(), paused);
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(2ms);
        ASSERT_EQ(p.System.AcquireReadBuffer(), r);
        const auto again = Records(p.System.Buffer(r), RenderBasic);
        ASSERT_EQ(again.size(), shown.size());
        ASSERT_EQ(std::memcmp(again.data(), shown.data(), shown.size() * sizeof(TRenderData)), 0);
    }
    EXPECT_EQ(p.System.LiveParticleCount(), paused);

    // Resumed, the run goes on from where it stopped: its particles are never fewer than before.
    p.System.SetPaused(false);
    EXPECT_FALSE(p.System.IsPaused());
    std::size_t lowest = paused;
    EXPECT_TRUE(WaitFor([&] {
        const std::size_t n = p.System.LiveParticleCount();
        lowest = std::min(lowest, n);
        return n > paused + 10;
    }));
    EXPECT_EQ(lowest, paused);
    EXPECT_TRUE(p.System.IsRunning(p.Effect));
}

TEST(SystemThread, ResetWhileRunningEmptiesWhatTheRendererSees) {
    GrowingDoc d(5, 100);
    Preview p(d.Doc);
    p.System.SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return RecordCount(p.System.Buffer(p.System.AcquireReadBuffer())) > 0; }));

    p.System.ResetEffect(p.Effect);
    EXPECT_FALSE(p.System.IsRunning(p.Effect));
    EXPECT_EQ(p.System.LiveParticleCount(), 0u);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(RecordCount(p.System.Buffer(p.System.AcquireReadBuffer())), 0u);
        std::this_thread::sleep_for(1ms);
    }

    p.System.QueueStart(p.Effect);
    EXPECT_TRUE(WaitFor([&] { return p.System.IsRunning(p.Effect) && p.System.LiveParticleCount() > 0; }));
}

TEST(SystemThread, QueueingAgainRestartsTheRunningEffect) {
    // The initial particles are emitted once per run, so their number tells a restart from a
    // continued run however long either has played.
    GrowingDoc d(5, 0);
    Preview p(d.Doc);
    p.System.SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return p.System.LiveParticleCount() == 5; }));

    d.Emitter->Emitter.InitialParticles = 9;
    ASSERT_TRUE(p.System.UpdateDocument(d.Doc));
    p.System.QueueStart(p.Effect);
    EXPECT_TRUE(WaitFor([&] { return p.System.LiveParticleCount() == 9; }));
    EXPECT_TRUE(p.System.IsRunning(p.Effect));
}

TEST(SystemThread, ShutdownEndsTheThreadAndEveryEffect) {
    enum class State { NeverStarted, Running, Paused };
    for (State state : {State::NeverStarted, State::Running, State::Paused}) {
        SCOPED_TRACE(static_cast<int>(state));
        GrowingDoc d(3, 100);
        // Particles that start an effect of their own at their death keep more than one effect running.
        auto* app = AddNode<TFxParticleAppearance>(d.Doc, "OnDeath");
        app->ParticleApp.DeathName = "burst";
        auto* shortLived = AddEmitter<TFxConeEmitter>(d.Doc, "Short", 2, 0);
        shortLived->Emitter.InitLifeSpan.Init(0.05f);
        auto* burstEmitter = AddEmitter<TFxConeEmitter>(d.Doc, "BurstE", 2, 10);
        auto* burstApp = AddAppearance(d.Doc, "BurstA");
        const int burst = AddEffect(d.Doc, "burst");
        Link(d.Doc.Effects[0], shortLived, app);
        Link(d.Doc.Effects[static_cast<std::size_t>(burst)], burstEmitter, burstApp);

        Preview p(d.Doc);
        if (state != State::NeverStarted) {
            p.System.SetPaused(false);
            ASSERT_TRUE(WaitFor([&] { return p.System.RunningEffectCount() > 1; }));
        }
        if (state == State::Paused) p.System.SetPaused(true);

        p.System.ShutdownSimulation();
        EXPECT_EQ(p.System.RunningEffectCount(), 0u);
        EXPECT_EQ(p.System.LiveParticleCount(), 0u);
        p.System.ShutdownSimulation(); // a second call finds nothing to do
        EXPECT_EQ(p.System.RunningEffectCount(), 0u);
    }
}

TEST(SystemThread, EditsWhileAnEffectPlaysReachTheSimulationWithoutRaces) {
    test::TempDir dir;
    TEffectLibrary doc;
    auto* emitter = AddEmitter<TFxConeEmitter>(doc, "E", 5, 200);
    emitter->Emitter.InitLifeSpan.Init(0.5f);
    auto* app = AddAppearance(doc, "A", "spark");
    auto* gravity = AddNode<TFxGravityField>(doc, "Gravity");
    gravity->Basic.Lifespan = kForever;
    auto* onDeath = AddNode<TFxParticleAppearance>(doc, "OnDeath");
    onDeath->ParticleApp.DeathName = "burst";
    auto* dying = AddEmitter<TFxConeEmitter>(doc, "Dying", 0, 20);
    dying->Emitter.InitLifeSpan.Init(0.1f);
    auto* burstEmitter = AddEmitter<TFxSphereEmitter>(doc, "BurstE", 4, 0);
    burstEmitter->Basic.Lifespan = 0.05f;
    burstEmitter->Emitter.InitLifeSpan.Init(0.2f);
    auto* burstApp = AddAppearance<TFxPerpAppearance>(doc, "BurstA", "flare");
    {
        const int fx = AddEffect(doc, "fx");
        const int burst = AddEffect(doc, "burst");
        TEffect& e = doc.Effects[static_cast<std::size_t>(fx)];
        TEmitterData* link = Link(e, emitter, app);
        AddFieldLink(link->Appearance, AddBelowRoot(e, gravity));
        Link(e, dying, onDeath);
        Link(doc.Effects[static_cast<std::size_t>(burst)], burstEmitter, burstApp);
    }

    TParticleSystem sys(3);
    ASSERT_TRUE(sys.Textures().AddTextureLibrary(
        TxmBuilder().Plain("spark", "spark image").Plain("flare", "flare image").Save(dir.Path / "fx.txm")));
    TExecutedEffect* fx = sys.CreatePreviewEffect();
    sys.SetPreviewEffect(fx, doc, 0);
    sys.QueueStart(fx);
    sys.SetPaused(false);

    GameParameterGuard guard;
    RecordingUploader uploader;
    // What the renderer does before and after each frame.
    auto draw = [&](auto&& inspect) {
        sys.Textures().UploadPendingTextures(uploader);
        const int r = sys.AcquireReadBuffer();
        for (const auto& slot : sys.Buffer(r))
            for (const auto& kind : slot.Kinds)
                for (std::uint32_t i = 0; i < kind.Count; ++i) inspect(kind.Record(i));
        sys.Textures().DeleteReleasedTextures(r, uploader);
    };

    std::size_t records = 0, notFinite = 0;
    for (int i = 0; i < 300; ++i) {
        app->BasicApp.Size.Init(1.0f + static_cast<float>(i % 5));
        app->BasicApp.Color.Init(static_cast<float>(i % 2), 0.5f, 1.0f);
        app->BasicApp.Alpha.Keys[0].Values = {{0, 1}, {1, static_cast<float>(i % 3) / 3}};
        app->BasicApp.Alpha.Invalidate();
        emitter->Emitter.Frequency.Init(100.0f + static_cast<float>(i % 50));
        gravity->Gravity.Gravity.Init(static_cast<float>(i % 10));
        emitter->Basic.Transform.Enabled = i % 2 == 0;
        emitter->Basic.Transform.Components[RotationZ].Init(static_cast<float>(i));
        ASSERT_TRUE(sys.UpdateDocument(doc));
        GameControlledParameter = static_cast<float>(i % 3) * 0.5f;

        draw([&](const TRenderData& r) {
            ++records;
            notFinite += !AllFinite(r);
        });
        if (i % 60 == 30) sys.QueueStart(fx); // restarts release and revive textures on the thread
        if (i == 200) sys.SetPaused(true);
        if (i == 220) sys.SetPaused(false);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GT(records, 0u);
    EXPECT_EQ(notFinite, 0u);

    // The last edit shows in what the renderer draws.
    app->BasicApp.Size.Init(7);
    ASSERT_TRUE(sys.UpdateDocument(doc));
    EXPECT_TRUE(WaitFor([&] {
        std::size_t edited = 0;
        draw([&](const TRenderData& r) { edited += r.Size == 14.0f; });
        return edited > 0;
    }));
    EXPECT_TRUE(sys.IsRunning(fx));
    EXPECT_EQ(std::count(uploader.Created.begin(), uploader.Created.end(), "spark image"), 1)
        << "restarts revive the texture instead of uploading it again";

    sys.ResetEffect(fx);
    sys.ShutdownSimulation();
}

// The preview asks for the running effect's gizmos every frame (without waiting for a step), and sets
// and republishes the tint of the selection, while the thread steps.
TEST(SystemThread, GizmosAndTheSelectionsTintAreTakenWhileAnEffectPlaysWithoutRaces) {
    GrowingDoc g(20, 200);
    TParticleSystem sys(5);
    TExecutedEffect* fx = sys.CreatePreviewEffect();
    sys.SetPreviewEffect(fx, g.Doc, 0);
    sys.QueueStart(fx);
    sys.SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return sys.IsRunning(fx); }));
    const TEffect& effect = g.Doc.Effects[0];
    const std::int32_t emitter = (*effect.Emitters.begin())->Id;

    auto tinted = [&] {
        std::size_t n = 0;
        const int r = sys.AcquireReadBuffer();
        for (const auto& slot : sys.Buffer(r))
            for (const auto& kind : slot.Kinds)
                for (std::uint32_t i = 0; i < kind.Count; ++i) n += kind.Record(i).Color[2] < 0.9f;
        return n;
    };
    std::size_t taken = 0, skipped = 0;
    for (int i = 0; i < 200; ++i) {
        if (const auto lines = sys.TryRunningGizmos(fx, effect))
            taken += !lines->empty();
        else
            ++skipped;
        if (i % 20 == 0) {
            EXPECT_FALSE(sys.RunningGizmos(fx, effect).empty());
        }
        sys.SetTintedInstances(fx, i % 2 == 0 ? std::vector<std::int32_t>{emitter} : std::vector<std::int32_t>{});
        if (i == 100) sys.SetPaused(true);
        if (i >= 100 && i < 120) sys.Republish();
        if (i == 120) sys.SetPaused(false);
        tinted();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GT(taken, 0u);
    // Tinted from the next publish on, and plain again once the selection is gone.
    sys.SetTintedInstances(fx, {emitter});
    EXPECT_TRUE(WaitFor([&] { return tinted() > 0; }));
    sys.SetTintedInstances(fx, {});
    EXPECT_TRUE(WaitFor([&] { return tinted() == 0; }));
    sys.ResetEffect(fx);
    sys.ShutdownSimulation();
}
