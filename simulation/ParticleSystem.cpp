// The particle system's life, the preview operations, the thread's iteration and the step of a running
// effect. Starting effects is in EffectStart.cpp, publishing the render records in Publishing.cpp.

#include "ParticleSystem.h"

#include "Emitters.h"
#include "Fields.h"
#include "NodeTransforms.h"
#include "ParticleUpdate.h"

#include <algorithm>
#include <chrono>

namespace sparkloom {

namespace {

// The cast keeps the low 32 bits of the tick count, the part that differs from one start to the
// next.
std::uint32_t ClockSeed() {
    return static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace

// ---- Particle lists ----

TParticle& TParticleList::Add() {
    // The block's address before the growth tells afterwards whether the vector moved. The walk
    // that follows leaves out the last element, since nothing can follow a particle that was only
    // just added; for the very first particle it therefore does nothing.
    const TParticle* before = Items.data();
    Items.push_back(TParticle{});
    // A larger block: every particle moved, and the effects that follow particles with them.
    if (Items.data() != before)
        for (std::size_t i = 0; i + 1 < Items.size(); ++i) FollowParticle(Items[i]);
    // The reference holds only until the list grows into another block or a step closes the gaps
    // left by dead particles.
    return Items.back();
}

// ---- Module life ----

TParticleSystem::TParticleSystem(std::optional<std::uint32_t> seed)
    : random_(seed.value_or(ClockSeed())), document_(std::make_unique<TEffectLibrary>()),
      thread_([this](int steps) { RunSteps(steps); }) {
    auto entry = std::make_unique<TTextureRenderEntry>();
    entry->Texture = textures_.Dummy();
    entry->NameHash = textures_.Dummy()->NameHash;
    // The raw pointer is taken before the move. The list owns the entry, and ReleaseEntry never
    // removes this one, so the pointer stays good as long as the list does.
    dummyEntry_ = entry.get();
    renderEntries_.push_back(std::move(entry));
}

TParticleSystem::~TParticleSystem() {
    ShutdownSimulation();
}

void TParticleSystem::ShutdownSimulation() {
    // A second call returns here, so an explicit shutdown followed by the destructor is fine.
    if (shutDown_) return;
    shutDown_ = true;
    // The thread is ended before the simulation lock is taken: an iteration under way needs that
    // lock to finish, so waiting for the thread while holding it would never end.
    thread_.Terminate();
    // The front is read anew each time because freeing one effect can free others with it, which
    // would upset a plain walk over the list.
    std::lock_guard lock(simulationLock_);
    while (!runningEffects_.empty()) FreeEffect(runningEffects_.front().get());
    // The queue holds bare pointers to effects that are now destroyed. It is locked after the
    // simulation lock, the same order as wherever else both are held; the reverse order could
    // deadlock.
    std::lock_guard queue(startQueueLock_);
    startQueue_.clear();
}

TParticle* TParticleSystem::NewParticle(TParticelPerEmitter& list) {
    return &list.Particles.Add();
}

// Freeing the life effect clears it, which ends its own particles in turn, so a whole chain of
// sub-effects goes with one particle. The pointer is then nulled so that a second call frees
// nothing twice.
void TParticleSystem::EndParticle(TParticle& p) {
    if (p.LifeEffect != nullptr) FreeEffect(p.LifeEffect);
    p.LifeEffect = nullptr;
}

// ---- Preview operations ----

TExecutedEffect* TParticleSystem::CreatePreviewEffect() {
    std::lock_guard lock(simulationLock_);
    // The list owns the effect and the caller borrows it. Its address stays the same until it is
    // released or the system shuts down, whatever is added or removed around it.
    runningEffects_.push_back(std::make_unique<TExecutedEffect>());
    return runningEffects_.back().get();
}

void TParticleSystem::SetPreviewEffect(TExecutedEffect* effect, const TEffectLibrary& document, int index) {
    // Without a version the copy counts as unknown afterwards, so the next update compares the
    // whole document even if it comes with a change.
    UpdateDocument(document);
    std::lock_guard lock(simulationLock_);
    effect->Library = document_.get();
    effect->EffectIndex = index;
}

// Tries the cheapest way first: copy only what the commit names, else assign node by node in
// place, else clear the running effects and copy everything. Only the last returns false, and the
// effects it cleared stay stopped until they are started again.
bool TParticleSystem::UpdateDocument(const TEffectLibrary& document, std::uint64_t version,
                                     const TDocumentChange* change) {
    std::lock_guard lock(simulationLock_);
    // The old version is kept for the test below. With the copy at 7, a change from 7 to 8 handed
    // over as version 8 may take the short way; a change from 6, or a copy at 0, may not.
    const std::uint64_t known = documentVersion_;
    documentVersion_ = version;
    // A commit from the entry the copy is at that replaced no node by another class or name: only the
    // nodes and effects it changed are copied (a property edit of a large document copies one node).
    if (change != nullptr && known != 0 && change->From == known && change->To == version &&
        document.Nodes.size() == document_->Nodes.size()) {
        // Everything is checked before anything is written, so a change that fails the test leaves
        // the copy untouched for the full comparison further down.
        bool edits = true;
        for (std::size_t i : change->Nodes)
            edits = edits && i < document.Nodes.size() && typeid(*document.Nodes[i]) == typeid(*document_->Nodes[i]) &&
                    document.Nodes[i]->Name() == document_->Nodes[i]->Name();
        for (std::size_t i : change->Effects) edits = edits && i < document.Effects.size();
        if (edits) {
            for (std::size_t i : change->Nodes) document_->Nodes[i]->Assign(*document.Nodes[i]);
            document_->Effects.resize(document.Effects.size());
            if (!change->Effects.empty()) {
                // Built over the copy's nodes, after they were assigned, and only when an effect
                // changed, so a pure property edit doesn't pay for it.
                const TNodeNameIndex names = IndexNodesByName(document_->Nodes);
                for (std::size_t i : change->Effects)
                    if (!EffectCopyMatches(document_->Effects[i], document.Effects[i], names))
                        CopyEffect(document_->Effects[i], document.Effects[i], names);
            }
            if (change->CrcMap) document_->CrcMap = document.CrcMap;
            document_->NodeLibraryVersion = document.NodeLibraryVersion;
            document_->EffectLibraryVersion = document.EffectLibraryVersion;
            return true;
        }
    }
    // Running effects point at the copy's nodes. Those stay valid while every node keeps its place and
    // class; nodes appended after them touch nothing that runs.
    const std::size_t kept = document_->Nodes.size();
    // A document with fewer nodes fails at once, which also keeps the index below within both
    // lists. With 5 nodes in the copy and 7 in the document, nodes 0 to 4 are compared and
    // assigned and nodes 5 and 6 are cloned.
    bool sameNodes = document.Nodes.size() >= kept;
    for (std::size_t i = 0; sameNodes && i < kept; ++i)
        sameNodes = typeid(*document.Nodes[i]) == typeid(*document_->Nodes[i]);
    if (!sameNodes) {
        // The effects must let go of the copy's nodes before CopyDocument replaces them, or they
        // would point at destroyed nodes. Stopped effects were already cleared.
        for (auto& e : runningEffects_)
            if (e->Library == document_.get() && !e->Stopped) ClearEffect(*e);
        CopyDocument(*document_, document);
        return false;
    }
    // Assigning in place keeps each node's address, which running effects hold. It comes before
    // the name index is built, so that the index sees renamed and appended nodes.
    for (std::size_t i = 0; i < kept; ++i) document_->Nodes[i]->Assign(*document.Nodes[i]);
    for (std::size_t i = kept; i < document.Nodes.size(); ++i)
        document_->Nodes.push_back(document.Nodes[i]->Clone());
    // One name index for every effect: building it per effect made an edit cost effects x nodes.
    const TNodeNameIndex names = IndexNodesByName(document_->Nodes);
    document_->Effects.resize(document.Effects.size());
    // An edit of node properties leaves every effect as it was: those are compared, not copied again.
    for (std::size_t i = 0; i < document.Effects.size(); ++i)
        if (!EffectCopyMatches(document_->Effects[i], document.Effects[i], names))
            CopyEffect(document_->Effects[i], document.Effects[i], names);
    document_->CrcMap = document.CrcMap;
    document_->NodeLibraryVersion = document.NodeLibraryVersion;
    document_->EffectLibraryVersion = document.EffectLibraryVersion;
    return true;
}

void TParticleSystem::QueueStart(TExecutedEffect* effect) {
    std::lock_guard lock(startQueueLock_);
    // Only the pointer is queued. The effect's index and library are read when an iteration takes
    // it, so both must be set by then. The effect queued last is started first.
    startQueue_.push_front(effect);
}

void TParticleSystem::ResetEffect(TExecutedEffect* effect) {
    std::lock_guard lock(simulationLock_);
    ClearEffect(*effect);
    budgetReached_ = false;
    // All three buffers are emptied, not just the one written next: any of them may still name
    // textures the cleared effect has just released.
    for (auto& buffer : buffers_)
        for (auto& entry : buffer) {
            entry.Texture = nullptr;
            for (auto& kind : entry.Kinds) kind.Count = 0;
        }
}

void TParticleSystem::ReleasePreviewEffect(TExecutedEffect* effect) {
    std::lock_guard lock(simulationLock_);
    {
        // The effect leaves the queue before it is destroyed, as the next iteration would follow
        // the queued pointer. Nothing happens if it wasn't queued.
        std::lock_guard queue(startQueueLock_);
        startQueue_.remove(effect);
    }
    FreeEffect(effect);
}

void TParticleSystem::SetPaused(bool pause) {
    std::lock_guard lock(simulationLock_);
    if (pause) {
        thread_.PauseRequested = 1;
    } else {
        // Steps asked for and not yet taken belong to the pause that ends here.
        thread_.StepsRequested = 0;
        // The pause flag falls before the signal, so that the woken thread already finds itself
        // running.
        thread_.PauseRequested = 0;
        thread_.WakeEvent.Signal();
        thread_.StartOnce();
    }
}

void TParticleSystem::RequestStep() {
    // No lock: the user-interface thread never waits for a step in progress.
    thread_.PauseRequested = 1;
    // A count rather than a flag, so a request made while another step is in progress isn't lost.
    // It is raised before the signal, for the thread to find when it wakes.
    thread_.StepsRequested.fetch_add(1);
    thread_.WakeEvent.Signal();
    thread_.StartOnce();
}

bool TParticleSystem::IsPaused() const {
    return thread_.PauseRequested.load() != 0;
}

bool TParticleSystem::IsRunning(const TExecutedEffect* effect) const {
    // No lock: the frame timer asks at every frame and must never wait for a step.
    return effect != nullptr && !effect->Stopped;
}

std::size_t TParticleSystem::RunningEffectCount() const {
    std::lock_guard lock(simulationLock_);
    return runningEffects_.size();
}

std::size_t TParticleSystem::LiveParticleCount() const {
    // StepAndPublish calls this with the lock already held, which works only because the mutex is
    // recursive.
    std::lock_guard lock(simulationLock_);
    std::size_t n = 0;
    for (const auto& e : runningEffects_)
        for (const auto& g : e->Groups)
            for (const auto& kind : g.Lists)
                for (const auto& list : kind) n += list->Particles.Count();
    return n;
}

void TParticleSystem::SetParticleBudget(std::size_t live, std::size_t birthsPerEmitterStep) {
    // The new live limit counts from the next step, when the births left are worked out again.
    // Lowering it below the present count removes no particle; it only stops births until enough
    // have died.
    std::lock_guard lock(simulationLock_);
    budget_ = live;
    birthsPerEmitterStep_ = birthsPerEmitterStep;
}

std::uint64_t TParticleSystem::GrantBirths(std::uint64_t count) {
    // The smallest of three limits wins: with 500 wanted, 200 allowed per emitter and 120 left
    // over all, 120 are granted and 380 are counted as refused. The emitter limit applies per
    // call, so it is a limit per step only while an emitter asks once in each step. The births
    // left are a plain member, so the caller must hold the simulation lock.
    const std::uint64_t granted =
        std::min<std::uint64_t>({count, birthsPerEmitterStep_, static_cast<std::uint64_t>(birthsLeft_)});
    birthsLeft_ -= static_cast<std::size_t>(granted);
    if (granted < count) {
        refusedBirths_.fetch_add(count - granted, std::memory_order_relaxed);
        budgetReached_.store(true, std::memory_order_relaxed);
    }
    return granted;
}

// ---- The thread's iteration ----

std::uint64_t TParticleSystem::QueueRunFromStart(TExecutedEffect* effect, std::uint32_t seed, int steps) {
    std::lock_guard lock(runRequestLock_);
    // Counting up first makes 1 the first number, which leaves 0 to mean that no run was taken.
    const std::uint64_t number = ++runRequests_;
    // There is one slot, so a newer request replaces one not yet taken. A negative step count
    // becomes 0, which starts the effect and publishes it without stepping.
    runRequest_ = TRunRequest{number, effect, seed, std::max(steps, 0)};
    return number;
}

std::uint64_t TParticleSystem::RequestRunFromStart(TExecutedEffect* effect, std::uint32_t seed, int steps) {
    // The request is stored before the thread is woken, so the iteration that wakes finds it.
    const std::uint64_t number = QueueRunFromStart(effect, seed, steps);
    // The paused thread wakes for one iteration, which takes the request instead of its own steps.
    thread_.PauseRequested = 1;
    thread_.StepsRequested.fetch_add(1);
    thread_.WakeEvent.Signal();
    thread_.StartOnce();
    return number;
}

TParticleSystem::TRunProgress TParticleSystem::RunFromStartProgress() const {
    std::lock_guard lock(runRequestLock_);
    return runProgress_;
}

void TParticleSystem::CancelRunFromStart() {
    std::lock_guard lock(runRequestLock_);
    runRequest_.reset();
    // Progress falls back to request 0, which matches no run, so a run under way sees after its
    // slice that it was cancelled.
    runProgress_ = {};
}

bool TParticleSystem::RunRequestedFromStart() {
    TRunRequest run;
    {
        std::lock_guard lock(runRequestLock_);
        if (!runRequest_) return false;
        // The request is copied out and its slot emptied, so that a newer one can arrive during
        // the run and be noticed between slices.
        run = *runRequest_;
        runRequest_.reset();
    }
    // Steps asked for before the request belong to the state it replaces.
    thread_.StepsRequested = 0;
    {
        std::lock_guard lock(runRequestLock_);
        runProgress_ = {run.Number, 0, run.Steps};
    }
    {
        std::lock_guard lock(simulationLock_);
        ClearEffect(*run.Effect);
        budgetReached_ = false;
        // Seeding comes before the start, so that whatever the start draws already belongs to the
        // repeatable sequence.
        random_.Seed(run.Seed);
        {
            std::lock_guard queue(startQueueLock_);
            // A start still waiting in the queue would otherwise begin the effect again at the
            // next iteration and throw this run away.
            startQueue_.remove(run.Effect);
        }
        StartEffect(*run.Effect, run.Effect->EffectIndex, run.Effect->Library, nullptr);
    }
    int done = 0;
    // The body runs at least once, so a run of 0 steps still publishes the started effect. A run
    // of 120 steps goes in slices of 50, 50 and 20.
    do {
        const int slice = std::min(run.Steps - done, kRunSliceSteps);
        const auto start = std::chrono::steady_clock::now();
        {
            // The lock is held for one slice only; between slices an edit or another waiting call
            // can get in.
            std::lock_guard lock(simulationLock_);
            StepAndPublish(slice, start);
        }
        done += slice;
        std::lock_guard lock(runRequestLock_);
        if (runProgress_.Request != run.Number) break; // cancelled
        runProgress_.Done = done;
        if (runRequest_) break; // a newer request: the next iteration takes it
    } while (done < run.Steps);
    // True even when the run was cut short: the iteration has been used for it, and RunSteps takes
    // no ordinary steps on top.
    return true;
}

void TParticleSystem::RunSteps(int steps) {
    if (RunRequestedFromStart()) return;
    const auto start = std::chrono::steady_clock::now();
    std::lock_guard lock(simulationLock_);
    {
        std::lock_guard queue(startQueueLock_);
        // Queued effects are started under the simulation lock and before the first step, so they
        // take part in all steps of this iteration.
        for (TExecutedEffect* effect : startQueue_)
            StartEffect(*effect, effect->EffectIndex, effect->Library, nullptr);
        startQueue_.clear();
    }
    StepAndPublish(steps, start);
}

// The caller holds the simulation lock. However many steps are taken, the result is published
// once, after the last.
void TParticleSystem::StepAndPublish(int steps, std::chrono::steady_clock::time_point start) {
    std::size_t live = 0;
    for (int step = 0; step < steps; ++step) {
        live = LiveParticleCount();
        // The budget is shared out anew in each step, since deaths make room. The test guards the
        // unsigned subtraction: with a budget of 100 and 150 alive, the difference would wrap to a
        // huge number instead of allowing no births.
        birthsLeft_ = budget_ > live ? budget_ - live : 0;
        refusedBirths_.store(0, std::memory_order_relaxed);
        // A dying particle can free its life effect in the middle of this walk. In a std::list
        // that leaves the iterator of the effect being stepped valid, which a vector would not.
        for (auto it = runningEffects_.begin(); it != runningEffects_.end(); ++it)
            if (!(*it)->Stopped) StepEffect(**it, SimulationStep);
        ReleaseFinishedDeathEffects();
        RestartFinishedLoops();
    }
    PublishRenderData();
    std::uint64_t drawn = 0;
    for (const auto& slot : buffers_[static_cast<std::size_t>(writeIndex_)])
        for (const auto& kind : slot.Kinds) drawn += kind.Count;
    figureLive_.store(LiveParticleCount(), std::memory_order_relaxed);
    figureDrawn_.store(drawn, std::memory_order_relaxed);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With 0 steps the whole time is stored, which avoids dividing by zero.
    figureStepSeconds_.store(steps > 0 ? seconds / steps : seconds, std::memory_order_relaxed);
    // Raised last and with release order: whoever reads the new number through Published() also
    // sees the figures stored above.
    published_.fetch_add(1, std::memory_order_release);
}

TParticleSystem::TIterationFigures TParticleSystem::LastIterationFigures() const {
    return {figureLive_.load(std::memory_order_relaxed), figureDrawn_.load(std::memory_order_relaxed),
            figureStepSeconds_.load(std::memory_order_relaxed)};
}

std::vector<TVec3> TParticleSystem::FramingPoints(const TExecutedEffect* run) const {
    std::lock_guard lock(simulationLock_);
    std::vector<TVec3> points;
    for (const auto& e : runningEffects_) {
        if (e->Run != run || e->Stopped) continue;
        for (const auto& g : e->Groups)
            for (const auto& kind : g.Lists)
                for (const auto& list : kind) {
                    // What publishing draws: newest first, a cone list only its newest few.
                    std::uint32_t taken = 0;
                    const auto& items = list->Particles.Items;
                    // Counting down from the size and reading i - 1 keeps the unsigned index from
                    // wrapping below zero.
                    for (std::size_t i = items.size(); i > 0; --i) {
                        const TParticle& p = items[i - 1];
                        // Skipped particles don't count towards the cone limit, so up to 250
                        // drawable ones are found even when undrawn ones lie between them.
                        if (!p.Drawable || p.Dead) continue;
                        points.push_back(WorldPosition(p));
                        if (list->IsCone && ++taken >= kMaxConeParticlesDrawn) break;
                    }
                }
    }
    if (!points.empty()) return points;
    // Reached only when no particle is drawn, for instance before the first birth; the emitters'
    // origins then stand in.
    for (const auto& e : runningEffects_) {
        if (e->Run != run || e->Stopped) continue;
        for (const auto& emitter : e->Emitters)
            if (emitter.EmitterNode != nullptr && emitter.AppearanceNode != nullptr)
                points.push_back(EmitterWorldOrigin(emitter));
    }
    return points;
}

std::vector<TGizmoSegment> TParticleSystem::RunningGizmos(const TExecutedEffect* run,
                                                          const TEffect& startedFrom,
                                                          const TGizmoOptions& options) const {
    std::lock_guard lock(simulationLock_);
    // Tested under the lock, because a step or an edit may stop the run while this call waits.
    if (run == nullptr || run->Stopped) return {};
    return BuildGizmos(*run, startedFrom, CurrentGameParameter(), options);
}

std::optional<std::vector<TGizmoSegment>> TParticleSystem::TryRunningGizmos(const TExecutedEffect* run,
                                                                           const TEffect& startedFrom,
                                                                           const TGizmoOptions& options) const {
    std::unique_lock lock(simulationLock_, std::try_to_lock);
    // No value means the lock was busy and the caller may ask again later; an empty list means the
    // run has nothing to show.
    if (!lock.owns_lock()) return std::nullopt;
    if (run == nullptr || run->Stopped) return std::vector<TGizmoSegment>{};
    return BuildGizmos(*run, startedFrom, CurrentGameParameter(), options);
}

void TParticleSystem::SetTintedInstances(const TExecutedEffect* run, std::vector<std::int32_t> instanceIds) {
    std::lock_guard lock(simulationLock_);
    // The emptiness test has to come before the move below, which leaves the argument's contents
    // unspecified.
    tintRun_ = instanceIds.empty() ? nullptr : run;
    tintIds_ = std::move(instanceIds);
}

void TParticleSystem::Republish() {
    std::lock_guard lock(simulationLock_);
    PublishRenderData();
    published_.fetch_add(1);
}

bool TParticleSystem::RunFinished(const TExecutedEffect& run) const {
    // A run that hasn't stepped yet never counts as finished. Without this, an effect with neither
    // emitters nor particles would count as finished before its first step.
    if (run.Steps == 0) return false;
    for (const auto& e : runningEffects_) {
        // Sub-effects carry the run they belong to, so the run is finished only when they are done
        // as well.
        if (e->Run != &run || e->Stopped) continue;
        for (const auto& emitter : e->Emitters)
            if (!emitter.Finished) return false;
        for (const auto& g : e->Groups)
            for (const auto& kind : g.Lists)
                for (const auto& list : kind)
                    if (list->Particles.Count() > 0) return false;
    }
    return true;
}

void TParticleSystem::RestartFinishedLoops() {
    // Only effects that are their own run are collected. Restarting one frees the sub-effects of
    // that run but no other collected effect, so these pointers stay valid.
    std::vector<TExecutedEffect*> finished;
    for (const auto& e : runningEffects_)
        if (e->Loop && e->Run == e.get() && !e->Stopped && RunFinished(*e)) finished.push_back(e.get());
    // Starting clears the run, which frees its death effects: the list is walked before.
    for (TExecutedEffect* e : finished) StartEffect(*e, e->EffectIndex, e->Library, e->ParentParticle);
}

// ---- Running effects ----

void TParticleSystem::ReleaseEntry(TTextureRenderEntry* entry) {
    std::lock_guard lock(renderEntryLock_);
    // The entry goes with its last user. The dummy entry stays even at a count of 0, because
    // dummyEntry_ keeps pointing at it.
    if (--entry->RefCount <= 0 && entry != dummyEntry_)
        renderEntries_.remove_if([&](const auto& e) { return e.get() == entry; });
}

// Gives back what a run holds but keeps the object and its place in the list, so pointers to it
// stay good and StartEffect can fill it again.
void TParticleSystem::ClearEffect(TExecutedEffect& effect) {
    for (auto& group : effect.Groups) {
        for (auto& kind : group.Lists)
            for (auto& list : kind) {
                // The particles are ended before the list is emptied, or the effects they started
                // for their lives would run on without them.
                for (TParticle& p : list->Particles.Items) EndParticle(p);
                list->Particles.Items.clear();
            }
        if (group.Texture != textures_.Dummy()) {
            ReleaseEntry(group.Entry);
            textures_.ReleaseTexture(group.Texture, writeIndex_);
        }
    }
    effect.Groups.clear();
    effect.Emitters.clear();
    effect.Nodes.clear();
    // A fresh root replaces the tree, so a cleared effect still has one.
    effect.NodeTree = std::make_unique<TNodeTreeElement>();
    effect.Stopped = true;
    effect.Steps = 0;
    // Effects started for deaths in this run end with it. Freeing them touches no other death
    // effect, so the ones collected stay valid.
    if (effect.Run == &effect) {
        // Collected first and freed afterwards, since FreeEffect takes elements out of the very
        // list being walked.
        std::vector<TExecutedEffect*> ended;
        for (const auto& other : runningEffects_)
            if (other.get() != &effect && other->ForDeath && other->Run == &effect)
                ended.push_back(other.get());
        for (TExecutedEffect* e : ended) FreeEffect(e);
    }
}

void TParticleSystem::FreeEffect(TExecutedEffect* effect) {
    // Clearing comes first because it can remove other effects from the same list, which must not
    // happen inside the remove_if below. Afterwards the pointer is invalid.
    ClearEffect(*effect);
    runningEffects_.remove_if([&](const auto& e) { return e.get() == effect; });
}

void TParticleSystem::ReleaseFinishedDeathEffects() {
    // Effects started for a death have no living particle to end them, so they are freed here once
    // every emitter is finished and no particle is left. Life effects are freed by EndParticle
    // instead.
    std::vector<TExecutedEffect*> done;
    for (const auto& e : runningEffects_) {
        if (!e->ForDeath) continue;
        bool busy = false;
        for (const auto& emitter : e->Emitters) busy = busy || !emitter.Finished;
        for (const auto& g : e->Groups)
            for (const auto& kind : g.Lists)
                for (const auto& list : kind) busy = busy || list->Particles.Count() > 0;
        if (!busy) done.push_back(e.get());
    }
    for (TExecutedEffect* e : done) FreeEffect(e);
}

void TParticleSystem::StepEffect(TExecutedEffect& effect, float dt) {
    const TStepContext context{random_, *this};
    ++effect.Steps;
    // The transforms come before the fields, particles and emitters, which are then handled with
    // this step's node positions.
    UpdateTransforms(effect);
    for (auto& group : effect.Groups)
        for (auto& kind : group.Lists)
            for (auto& list : kind) {
                // The fields act on every particle before any is moved; as neither touches another
                // particle and the update draws no random numbers, both are done in one walk.
                TFieldStep fields = PrepareFields(*list, dt);
                // Only particles of particle appearances start effects of their own (which draw
                // random numbers) during the walk; elsewhere the turbulence is drawn ahead.
                if (list->Emitter->AppearanceKind != TAppearanceKind::Particle)
                    DrawKicksAhead(random_, *list, fields, kickScratch_);
                // Oldest first; the survivors move down over the dead, keeping their order. Nothing
                // in the walk adds particles to this list.
                auto& items = list->Particles.Items;
                const std::size_t count = items.size();
                // The slot the next survivor takes. If particles 1 and 3 of five die, 0 stays, 2
                // moves to 1, 4 moves to 2, and the last two slots are erased.
                std::size_t kept = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    TParticle& p = items[i];
                    if (fields.Acts()) ApplyFieldsTo(random_, *list, fields, p, dt);
                    UpdateParticle(context, p, dt);
                    if (p.Dead) {
                        // Must happen here: the slot is about to be overwritten or erased, and the
                        // pointer to the life effect would be lost with it.
                        EndParticle(p);
                        continue;
                    }
                    if (kept != i) {
                        items[kept] = p;
                        // Effects that follow this particle still point at its old slot and have
                        // to be led to the new one.
                        FollowParticle(items[kept]);
                    }
                    ++kept;
                }
                // The tail holds dead particles and stale copies of moved ones. It is erased
                // without EndParticle, because the life effects of the moved ones now belong to
                // their new slots.
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
            }
    // Emitters come after the particle walk, so that walk first reaches a newborn particle in the
    // next step.
    for (auto& emitter : effect.Emitters)
        if (!emitter.Finished) UpdateEmitter(context, emitter, dt);
}

} // namespace sparkloom
