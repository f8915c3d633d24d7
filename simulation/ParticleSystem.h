#pragma once
// The particle system: a simulation thread that advances every running effect in fixed steps of
// 0.01 s and publishes render records into a triple buffer, which the renderer reads without
// waiting. The simulation works on its own copy of the document, so the user interface never
// writes what a step reads; edits are handed over between steps.

#include "Gizmos.h"
#include "ParticleThread.h"
#include "Random.h"
#include "SharedDocument.h"
#include "SimulationTypes.h"
#include "StepContext.h"
#include "TextureLibrary.h"

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>

namespace sparkloom {

/// Sub-effects whose particles start further sub-effects are bounded by these.
inline constexpr int kMaxSubEffectDepth = 8;
inline constexpr std::size_t kMaxRunningEffects = 1000;
/// Live particles at most, over every running effect and the effects its particles start: an emitter
/// that would go past it gives birth to no more. Far above any real effect; it keeps a runaway
/// frequency or initial count from taking every byte of memory.
inline constexpr std::size_t kDefaultParticleBudget = 2'000'000;
/// Particles one emitter may create in one step.
inline constexpr std::size_t kDefaultBirthsPerEmitterStep = 200'000;
/// A cone emitter's list publishes at most this many of its newest particles.
inline constexpr std::uint32_t kMaxConeParticlesDrawn = 250;

/// The seed of runs that must come out the same every time: the command line's, unless told another,
/// and the preview's timeline.
inline constexpr std::uint32_t kRepeatableSeed = 0;

/// The steps of emitters and particles ask it for births and sub-effects through TStepHost.
class TParticleSystem final : public TStepHost {
public:
    /// Module start: the thread exists from here on, suspended and paused. Without a seed the random
    /// source is seeded from the clock.
    explicit TParticleSystem(std::optional<std::uint32_t> seed = std::nullopt);
    ~TParticleSystem();
    TParticleSystem(const TParticleSystem&) = delete;
    TParticleSystem& operator=(const TParticleSystem&) = delete;

    // Preview operations (user-interface thread).
    TExecutedEffect* CreatePreviewEffect();
    /// Gives the effect the simulation's copy of document and the effect's index in it.
    void SetPreviewEffect(TExecutedEffect* effect, const TEffectLibrary& document, int index);
    /// Hands the edited document to the simulation's copy between two steps. Property edits and nodes
    /// appended at the end show at the next step; when nodes were removed or replaced by other classes
    /// the running effects are cleared and false is returned. version names the store's entry the
    /// document is (0: none, as while a drag shows values not committed); with the change a commit
    /// made from the entry the copy was last brought to, only what the commit changed is copied.
    bool UpdateDocument(const TEffectLibrary& document, std::uint64_t version = 0,
                        const TDocumentChange* change = nullptr);
    /// The simulation's copy of the document as the last update left it (user-interface thread).
    const TEffectLibrary& DocumentCopy() const { return *document_; }
    void QueueStart(TExecutedEffect* effect);
    void ResetEffect(TExecutedEffect* effect);
    void ReleasePreviewEffect(TExecutedEffect* effect);
    void SetPaused(bool pause);
    bool IsPaused() const;
    /// Pauses, and has the simulation thread run exactly one more step and publish it; returns at once.
    /// Published() tells when it is done.
    void RequestStep();
    /// Pauses, and has the simulation thread bring the effect to its state `steps` steps after its
    /// start, as a start with the random source seeded with `seed` gives it (the same particles as a
    /// new system with that seed running the effect that long); returns at once with the request's
    /// number. The thread runs the steps in slices, publishing after each and taking edits between
    /// them; a newer request abandons an older one at the next slice.
    std::uint64_t RequestRunFromStart(TExecutedEffect* effect, std::uint32_t seed, int steps);
    /// The same request without pausing or waking the thread: the next iteration takes it, whoever
    /// runs it (tools and tests that call RunIteration themselves, with the thread never started).
    std::uint64_t QueueRunFromStart(TExecutedEffect* effect, std::uint32_t seed, int steps);
    /// How far the newest run from the start got (any thread may ask, none waits).
    struct TRunProgress {
        std::uint64_t Request = 0; // RequestRunFromStart's number; 0: none taken yet
        int Done = 0;
        int Steps = 0;
        bool Finished() const { return Done >= Steps; }
    };
    TRunProgress RunFromStartProgress() const;
    /// Drops a run from the start asked for or under way (it stops at its next slice).
    void CancelRunFromStart();
    /// Steps of a run from the start per slice.
    static constexpr int kRunSliceSteps = 50;
    /// Iterations published so far (any thread may ask, none waits).
    std::uint64_t Published() const { return published_.load(std::memory_order_acquire); }
    /// Playback speed (0.1 to 4): the thread runs that many 0.01 s steps per 0.01 s of wall time.
    void SetPlaybackSpeed(double speed) { thread_.SetSpeed(speed); }
    double PlaybackSpeed() const { return thread_.Speed(); }
    /// Whether the effect starts again when it has finished (every emitter done, no particle left).
    void SetLooping(TExecutedEffect* effect, bool loop) { effect->Loop.store(loop); }
    /// Whether the effect runs; never waits for a step in progress.
    bool IsRunning(const TExecutedEffect* effect) const;
    void ShutdownSimulation();

    // Renderer (user-interface thread).
    /// Moves to the newest complete buffer unless the thread is writing it; returns its index.
    int AcquireReadBuffer();
    /// Moves to the buffer the last publish filled when no publish is in progress (a paused preview
    /// shows the step it asked for); otherwise as AcquireReadBuffer. Returns its index.
    int AcquireNewestBuffer();
    const TRenderBuffer& Buffer(int index) const { return buffers_[static_cast<std::size_t>(index)]; }
    TTextureCache& Textures() { return textures_; }

    /// One iteration of the thread's loop without its sleep: start queued effects, step every running
    /// effect, publish. Tools and tests call it synchronously, so does "Step" of a paused preview.
    void RunIteration() { RunSteps(1); }
    /// What the thread runs: start queued effects, then steps times step every running effect
    /// (restarting looping ones that finished), then publish once.
    void RunSteps(int steps);
    /// Figures of the last iteration, for a readout; any thread may ask, none waits.
    struct TIterationFigures {
        std::uint64_t Live = 0;  // particles alive after it
        std::uint64_t Drawn = 0; // records published
        double StepSeconds = 0;  // wall time of one step with the publish, averaged over the iteration
    };
    TIterationFigures LastIterationFigures() const;
    /// Where the run's drawn particles are (world positions), or its emitters when no particle is
    /// drawn; empty when the run has neither. Waits for a step in progress.
    std::vector<TVec3> FramingPoints(const TExecutedEffect* run) const;
    /// The gizmos of a run's effect as its last step left it, at the current game parameter (see
    /// BuildGizmos); startedFrom is the user interface's effect that the run plays, which names the
    /// instances. Empty while the run is stopped. Waits for a step in progress.
    std::vector<TGizmoSegment> RunningGizmos(const TExecutedEffect* run, const TEffect& startedFrom,
                                             const TGizmoOptions& options = {}) const;
    /// RunningGizmos without waiting: nothing while a step is in progress.
    std::optional<std::vector<TGizmoSegment>> TryRunningGizmos(const TExecutedEffect* run, const TEffect& startedFrom,
                                                               const TGizmoOptions& options = {}) const;
    /// From the next publish on, the particles of these instances (ids in the run's effect: emitters
    /// and appearances) are drawn tinted, so that the user sees which ones they selected; none for
    /// an empty list.
    void SetTintedInstances(const TExecutedEffect* run, std::vector<std::int32_t> instanceIds);
    /// Publishes the running effects' records again without a step, for a paused view to show a new
    /// tint. Waits for a step in progress.
    void Republish();
    /// The buffer the last publish filled (read it only when no thread runs).
    const TRenderBuffer& LastPublished() const { return buffers_[static_cast<std::size_t>(writeIndex_)]; }
    std::size_t RunningEffectCount() const;
    std::size_t LiveParticleCount() const;

    /// The particle budget: live particles in all, and births per emitter and step.
    void SetParticleBudget(std::size_t live, std::size_t birthsPerEmitterStep);
    std::size_t ParticleBudget() const { return budget_; }
    std::size_t BirthsPerEmitterStepBudget() const { return birthsPerEmitterStep_; }
    /// Births the budget refused in the last iteration.
    std::uint64_t RefusedBirths() const { return refusedBirths_.load(std::memory_order_relaxed); }
    /// Whether the budget refused births since the last reset of an effect (any thread may ask).
    bool BudgetReached() const { return budgetReached_.load(std::memory_order_relaxed); }
    /// How many of count wanted births the budget allows now; the emitters ask before creating.
    std::uint64_t GrantBirths(std::uint64_t count) override;

    // The simulation thread's steps.
    /// The random source every step draws from (tools and tests follow its sequence).
    TRandom& Random() { return random_; }
    void StartEffect(TExecutedEffect& effect, int index, TEffectLibrary* library, TParticle* parent);
    void StepEffect(TExecutedEffect& effect, float dt);
    void PublishRenderData();

private:
    struct TRunRequest {
        std::uint64_t Number = 0;
        TExecutedEffect* Effect = nullptr;
        std::uint32_t Seed = 0;
        int Steps = 0;
    };
    /// Runs a requested run from the start, if there is one; returns whether there was.
    bool RunRequestedFromStart();
    /// The steps of every running effect and the publish, under the simulation lock.
    void StepAndPublish(int steps, std::chrono::steady_clock::time_point start);
    TParticle* NewParticle(TParticelPerEmitter& list) override;
    TExecutedEffect* SpawnSubEffect(const std::string& name, TEffectLibrary* library, const TVec3& position,
                                    TParticle* parent, TExecutedEffect* spawner) override;
    void ClearEffect(TExecutedEffect& effect);
    void FreeEffect(TExecutedEffect* effect);
    /// Ends what a particle that dies or is cleared away started for its life.
    void EndParticle(TParticle& p);
    void ReleaseFinishedDeathEffects();
    bool RunFinished(const TExecutedEffect& run) const;
    void RestartFinishedLoops();
    TTextureRenderEntry* EntryFor(TParticleTexture* texture);
    void ReleaseEntry(TTextureRenderEntry* entry);

    mutable std::recursive_mutex simulationLock_;
    std::mutex startQueueLock_;
    mutable std::mutex bufferIndexLock_;
    std::mutex renderEntryLock_;

    std::list<std::unique_ptr<TExecutedEffect>> runningEffects_;
    std::list<TExecutedEffect*> startQueue_;
    std::list<std::unique_ptr<TTextureRenderEntry>> renderEntries_;
    std::array<TRenderBuffer, 3> buffers_;
    int writeIndex_ = 1;
    int readIndex_ = 0;
    bool publishing_ = false; // the thread writes buffers_[writeIndex_] (under bufferIndexLock_)
    std::atomic<std::uint64_t> published_{0};

    TTextureCache textures_;
    TTextureRenderEntry* dummyEntry_ = nullptr;
    TRandom random_;
    std::vector<TVec3> kickScratch_;          // turbulence drawn ahead, reused every step
    std::size_t budget_ = kDefaultParticleBudget;
    std::size_t birthsPerEmitterStep_ = kDefaultBirthsPerEmitterStep;
    std::size_t birthsLeft_ = kDefaultParticleBudget; // in this iteration, over every emitter
    std::atomic<std::uint64_t> refusedBirths_{0};
    std::atomic<bool> budgetReached_{false};
    std::atomic<std::uint64_t> figureLive_{0};
    std::atomic<std::uint64_t> figureDrawn_{0};
    std::atomic<double> figureStepSeconds_{0};
    // Runs from the start: asked for and not taken yet, requests made, the newest taken's progress.
    mutable std::mutex runRequestLock_;
    std::optional<TRunRequest> runRequest_;
    std::uint64_t runRequests_ = 0;
    TRunProgress runProgress_;
    std::unique_ptr<TEffectLibrary> document_; // the simulation's own copy
    std::uint64_t documentVersion_ = 0;         // the store's entry the copy equals (0: not known)
    const TExecutedEffect* tintRun_ = nullptr;  // under the simulation lock
    std::vector<std::int32_t> tintIds_;
    TParticleThread thread_;
    bool shutDown_ = false;
};

} // namespace sparkloom
