#pragma once
// What the emitter and particle steps reach beyond the records they step: the random source and
// the system's births and sub-effects. The system that runs the steps hands them this, so that the
// steps never call back up into it (and a test can stand in for it).

#include "Random.h"
#include "SimulationTypes.h"

#include <cstdint>
#include <string>

namespace sparkloom {

/// Births and sub-effects, as the system that runs the steps grants them.
class TStepHost {
public:
    /// How many of count wanted births the particle budget allows now; the emitters ask before
    /// creating and create no more than this.
    virtual std::uint64_t GrantBirths(std::uint64_t count) = 0;
    /// A cleared particle added to the list as its newest (the list's other particles may move).
    virtual TParticle* NewParticle(TParticelPerEmitter& list) = 0;
    /// Starts the effect of this name from the library at position, as a sub-effect of the spawner's
    /// run. With a parent the effect follows that particle and ends with it; without one (a death
    /// effect) it runs until it is done. Null when there is no such effect or the limits refuse it.
    virtual TExecutedEffect* SpawnSubEffect(const std::string& name, TEffectLibrary* library,
                                            const TVec3& position, TParticle* parent,
                                            TExecutedEffect* spawner) = 0;

protected:
    TStepHost() = default;
    TStepHost(const TStepHost&) = default;
    TStepHost& operator=(const TStepHost&) = default;
    ~TStepHost() = default;
};

/// Everything a step of an emitter or a particle reaches outside its own records. Every random
/// number of a step comes from Random, in the order the step takes them.
struct TStepContext {
    TRandom& Random;
    TStepHost& Host;
};

} // namespace sparkloom
