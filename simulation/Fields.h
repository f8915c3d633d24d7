#pragma once
// Fields acting on the particles of one list: gravity changes velocities, air drifts positions,
// turbulence adds random kicks; the other field classes are timed but act on nothing.

#include "SimulationTypes.h"

namespace sparkloom {

class TParticleSystem;

/// What the fields of one list do in one step, worked out once before its particles are visited.
struct TFieldStep {
    std::size_t Records = 0; // approach records filled this step
    TVec3 GravitySum;
    bool Gravity = false;
    bool Drift = false;
    bool Acts() const { return Gravity || Drift; }
};

/// Advances the clocks of the list's fields, drops expired ones and fills the approach records.
/// Does nothing for a list without particles.
TFieldStep PrepareFields(TParticelPerEmitter& list, float dt);
/// Applies a prepared step to one particle (drawing the turbulence random numbers).
void ApplyFieldsTo(TParticleSystem& system, const TParticelPerEmitter& list, const TFieldStep& step, TParticle& p,
                   float dt);
/// Both, over every particle of the list, oldest first.
void ApplyFields(TParticleSystem& system, TParticelPerEmitter& list, float dt);

} // namespace sparkloom
