#pragma once
// Matrices of the instances of a running effect: each node's own transform, the chain up to the
// common ancestor of an emitter and its appearance, and the chain to the top of the effect.

#include "SimulationTypes.h"

namespace sparkloom {

/// Transposed rotation block, negated (unrotated) translation; the flag is copied.
TMatrix4 Reverse(const TMatrix4& m);
/// Sets the common ancestors of every emitter instance's emitter and appearance.
void LinkCommonAncestors(TExecutedEffect& effect);
/// Recomputes node times and Local, Relative and World matrices for the effect's current step.
void UpdateTransforms(TExecutedEffect& effect);

} // namespace sparkloom
