#pragma once
// The edits the effect structure windows make: linking instances, adding library nodes where they
// fit, removing what a tree shows, moving instances in the instance tree, reordering appearances,
// and scaling the size-like properties of nodes. Each returns whether it changed anything, so that
// a window records a history entry only for a real change.

#include "ALELibrary.h"

#include <cstddef>
#include <vector>

namespace sparkloom {

/// Where an instance or a library node is dropped or added in the effect nodes tree.
enum class TLinkTarget {
    Emitters,           // the "Emitters" category
    Miscellaneous,      // the "Miscellaneous" category
    EmitterInstance,    // an emitter instance
    AppearanceInstance, // an appearance instance
    EmptySpace,         // no item under the pointer
    None                // an instance nothing can be added to (a field, another instance)
};

/// The target an instance item stands for.
TLinkTarget LinkTargetOf(const TNodeListData& instance);
/// Whether a library node of the family may be added at the target: the categories take their own
/// families (Miscellaneous: neither emitter, appearance nor field), an emitter instance takes
/// appearances, an appearance instance fields, empty space emitters and other nodes.
bool NodeFitsTarget(TLinkTarget target, TNodeFamily family);

/// Whether the instance is one of the effect's. Every edit below refuses (changes nothing for) an
/// instance of another effect.
bool BelongsTo(const TEffect& effect, const TNodeListData* instance);
/// Whether LinkExisting(effect, parent, element) would change anything: parent an emitter that does
/// not feed the appearance element yet, or an appearance that does not list the field element yet;
/// both of the effect. Dropping element onto parent in the effect nodes tree links by the same rule.
bool CanLink(const TEffect& effect, const TNodeListData& parent, const TNodeListData& element);
/// Whether AddNodesAt would add an instance of any of the nodes.
bool CanAddNodesAt(const TEffect& effect, TLinkTarget target, const TNodeListData* targetInstance,
                   const std::vector<TFxNode*>& nodes);

/// The emitter feeds no appearance any more: the one it fed is deleted with its unshared fields when
/// no other emitter feeds it, else only unlinked.
void ReleaseAppearance(TEffect& effect, TEmitterData& emitter);
/// The emitter feeds the appearance. An appearance it fed before is deleted with its unshared fields
/// when no other emitter feeds it, else only unlinked. False when it already fed this appearance.
bool LinkAppearance(TEffect& effect, TEmitterData& emitter, TAppearanceData& appearance);
/// An instance dragged onto another in the effect nodes tree: an appearance onto an emitter links it
/// (LinkAppearance), a field onto an appearance that does not list it yet is added to its fields.
/// Anything else changes nothing.
bool LinkDroppedInstance(TEffect& effect, TNodeListData& dragged, TNodeListData& target);
/// A new instance of node (null when parent is not of the effect), linked to parent when it fits there: an appearance below an emitter becomes
/// its appearance (the one it fed released first, as ReleaseAppearance does, so that the new instance
/// may take a freed id), a field below an appearance joins its fields.
TNodeListData* AddLinkedInstance(TEffect& effect, TFxNode& node, TNodeListData* parent);
/// Library nodes dropped at a target, in the given order: the categories and empty space add an
/// instance of every fitting node; an emitter instance takes the first appearance only (replacing its
/// appearance); an appearance instance links a new instance of every field. Returns how many
/// instances were added.
int AddNodesAt(TEffect& effect, TLinkTarget target, TNodeListData* targetInstance,
               const std::vector<TFxNode*>& nodes);
/// An existing instance linked to parent: an appearance to an emitter (LinkAppearance), a field to an
/// appearance not listing it yet. False when nothing changed.
bool LinkExisting(TEffect& effect, TNodeListData& parent, TNodeListData& element);
/// Removes what the effect nodes tree shows (never the root instance): an instance linked at most once goes with its links
/// (RemoveInstanceWithLinks); one linked more often only loses the link to shownParent, the instance
/// it is shown under.
void RemoveShownInstance(TEffect& effect, TNodeListData& instance, TNodeListData* shownParent);

/// Whether AttachToRoot, DetachEntirely or MoveInTree would move anything.
bool WouldAttachToRoot(const TEffect& effect, const std::vector<TNodeListData*>& instances);
bool WouldDetachEntirely(const TEffect& effect, const std::vector<TNodeListData*>& instances);
bool WouldMoveInTree(const TEffect& effect, const TNodeListData& moved, const TNodeListData* newParent);

/// Hangs every instance with a node that is not yet directly below the root instance under it, in
/// the given order (each becoming the root's first child); creates the root instance first when the
/// effect has none and something is to be attached. False when nothing moved.
bool AttachToRoot(TEffect& effect, const std::vector<TNodeListData*>& instances);
/// Moves every instance with a node that hangs below another instance (the root instance included)
/// to the top level; the root instance stays first there. False when nothing moved.
bool DetachEntirely(TEffect& effect, const std::vector<TNodeListData*>& instances);
/// Moves an instance with its subtree below newParent (null: the top level, the root instance staying
/// first), as its first child. Refused (false) for the root instance, for newParent being the instance
/// or inside its subtree, and when the instance is already where it would go.
bool MoveInTree(TEffect& effect, TNodeListData& moved, TNodeListData* newParent);

/// Moves the selected appearances (in their render order) as one block next to target: after it when
/// the first selected one lies before target, else before it; their relative order stays. False when
/// target is selected, is no appearance of the effect, or nothing is selected.
bool MoveAppearances(TEffect& effect, const std::vector<TAppearanceData*>& selected, TAppearanceData& target);

/// Multiplies the size-like properties of the node by factor in single precision: the translation of
/// its transform (when in force), basic appearance size, rectangular length, width and scale, oriented width and
/// height, mesh particle transform translation, emitter pressure, cone, cube and sphere extents,
/// collide field width and height, radial field radius. Float animations scale their values, curves
/// their key values and point values (not times, tangents or loop modes). Returns how many of the
/// values it multiplied it spoilt: finite before and infinite or not a number after (a product beyond
/// the largest single, an infinite factor), or infinite before and not a number after (a factor of 0).
/// Values that were not a number, or infinite and stay so, do not count.
std::size_t ScaleNode(TFxNode& node, float factor);

} // namespace sparkloom
