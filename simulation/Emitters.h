#pragma once
// The emitter update: advances an emitter's clock, decides how many particles to create and
// creates them from the emitter's shape, in the space of the appearance it feeds.

#include "SimulationTypes.h"

namespace sparkloom {

class TParticleSystem;

void UpdateEmitter(TParticleSystem& system, TEmitterInstance& emitter, float dt);

} // namespace sparkloom
