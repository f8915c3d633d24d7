#pragma once
// One step of one particle: age, death, movement, world position, orientation and the
// appearance's values at the particle's normalized age, written into its render record.

#include "SimulationTypes.h"

namespace sparkloom {

class TParticleSystem;

/// dt is the simulation step, or 0 for the call right after birth.
void UpdateParticle(TParticleSystem& system, TParticle& particle, float dt);
/// The rotation turning +Z onto a direction, as the perpendicular appearance uses it.
TMatrix3 PerpendicularRotation(const TVec3& direction);

} // namespace sparkloom
