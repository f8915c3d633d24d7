#pragma once
// Matrices of the instances of a running effect: each node's own transform, the chain up to the
// common ancestor of an emitter and its appearance, and the chain to the top of the effect.

#include "SimulationTypes.h"

#include <functional>

namespace sparkloom {

/// Transposed rotation block, negated (unrotated) translation; the flag is copied.
TMatrix4 Reverse(const TMatrix4& m);
/// Sets the common ancestors of every emitter instance's emitter and appearance.
void LinkCommonAncestors(TExecutedEffect& effect);
/// Recomputes node times and Local, Relative and World matrices for the effect's current step.
void UpdateTransforms(TExecutedEffect& effect);
/// The same matrices at curve parameter time and game parameter g, composed afresh: for tools that
/// place an effect's instances at a moment of their own choosing, whatever the simulation plays.
void UpdateTransformsAt(TExecutedEffect& effect, float time, float gameParameter);
/// The element's Local times its ancestors' up to the top of the effect, stopping at the first
/// ancestor without a slot: where the simulation puts a field instance (its Relative).
TMatrix4 ChainToTop(const TNodeTreeElement& element);
/// Fills root with one element per instance of the effect's tree, in the tree's order, each holding
/// the slot slotOf gives its instance (or none) and linked back from that slot.
void MirrorInstanceTree(const TEffectTreeNode& tree, TNodeTreeElement& root,
                        const std::function<TBasicNode*(const TNodeListData&)>& slotOf);

} // namespace sparkloom
