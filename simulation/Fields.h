#pragma once
// Fields acting on the particles of one list: gravity changes velocities, air drifts positions,
// turbulence adds random kicks; the other field classes are timed but act on nothing.

#include "SimulationTypes.h"

namespace sparkloom {

class TParticleSystem;

void ApplyFields(TParticleSystem& system, TParticelPerEmitter& list, float dt);

} // namespace sparkloom
