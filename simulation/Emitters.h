#pragma once
// The emitter update: advances an emitter's clock, decides how many particles to create and
// creates them from the emitter's shape, in the space of the appearance it feeds.

#include "StepContext.h"

namespace sparkloom {

/// Births come from the context's host, within what it grants; each new particle takes its birth step.
void UpdateEmitter(const TStepContext& context, TEmitterInstance& emitter, float dt);

} // namespace sparkloom
