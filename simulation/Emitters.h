#pragma once
// The emitter update: advances an emitter's clock, decides how many particles to create and
// creates them from the emitter's shape, in the space of the appearance it feeds.

#include "StepContext.h"

#include <cstdint>

namespace sparkloom {

/// The cap on live particles an Emitter_MaxParticles value sets: floor(v) as an unsigned 32-bit
/// number, so that a negative maximum wraps round and sets no limit; not a number allows none.
std::uint32_t ParticleCap(float v);

/// The matrix that takes a point of the emitter's shape into the space of the appearance it feeds
/// (the emitter's chain up to their common ancestor, then the appearance's chain back down), or
/// null where that is the identity; scratch holds it when both chains move.
const TMatrix4* BirthMatrix(const TEmitterInstance& emitter, TMatrix4& scratch);

/// Where the origin of the emitter's shape lands in the world: through BirthMatrix into the
/// appearance's space, then through the appearance's World, as a particle born there is drawn.
TVec3 EmitterWorldOrigin(const TEmitterInstance& emitter);

/// Births come from the context's host, within what it grants; each new particle takes its birth step.
void UpdateEmitter(const TStepContext& context, TEmitterInstance& emitter, float dt);

} // namespace sparkloom
