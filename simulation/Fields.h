#pragma once
// Fields acting on the particles of one list: gravity changes velocities, air drifts positions,
// turbulence adds random kicks; the other field classes are timed but act on nothing.

#include "Random.h"
#include "SimulationTypes.h"

#include <vector>

namespace sparkloom {

/// What the fields of one list do in one step, worked out once before its particles are visited.
struct TFieldStep {
    std::size_t Records = 0; // approach records filled this step
    TVec3 GravitySum;
    bool Gravity = false;
    bool Drift = false;
    std::size_t RandomRecords = 0; // turbulence: three random numbers per particle each
    /// Turbulence directions drawn ahead for the whole walk, in the order it takes them (or null:
    /// each particle draws its own).
    const TVec3* Kicks = nullptr;
    bool Acts() const { return Gravity || Drift; }
};

/// Advances the clocks of the list's fields, drops expired ones and fills the approach records.
/// Does nothing for a list without particles.
TFieldStep PrepareFields(TParticelPerEmitter& list, float dt);
/// Draws the turbulence directions of a whole walk over the list at once, in the walk's order: the
/// same numbers in the same order as drawing them particle by particle, but in a tight loop whose
/// square roots and divisions overlap. Only for a walk in which nothing else draws.
void DrawKicksAhead(TRandom& random, const TParticelPerEmitter& list, TFieldStep& step,
                    std::vector<TVec3>& kicks);
/// Applies a prepared step to one particle (taking its turbulence directions from Kicks, or drawing them).
void ApplyFieldsTo(TRandom& random, const TParticelPerEmitter& list, TFieldStep& step, TParticle& p,
                   float dt);
/// Both, over every particle of the list, oldest first.
void ApplyFields(TRandom& random, TParticelPerEmitter& list, float dt, bool drawAhead = false);

} // namespace sparkloom
