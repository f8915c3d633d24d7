/*
 * Edits how the instances of an effect hang together (which appearance an emitter feeds, which
 * fields an appearance uses, where an instance sits in the tree, the render order of appearances)
 * and scales the sizes stored in a node. Links and tree positions are separate: an emitter's
 * Appearance and an appearance's Fields hold the links, while TreeNode holds the position.
 * CanLink, CanAddNodesAt and the Would functions answer without changing anything, and the
 * matching editing functions ask the same tests before they touch the effect. Scaling needs no
 * effect: it runs from ScaleNode down to single key values and passes back how many of them were
 * lost.
 */
#include "EffectEditing.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace sparkloom {

namespace {

// The family decides the cast, so an instance of the Emitter family must really be a TEmitterData.
// The pointer is dereferenced and must not be null; null comes back only for another family.
TEmitterData* AsEmitter(TNodeListData* instance) {
    return FamilyOf(*instance) == TNodeFamily::Emitter ? static_cast<TEmitterData*>(instance) : nullptr;
}

TAppearanceData* AsAppearance(TNodeListData* instance) {
    return FamilyOf(*instance) == TNodeFamily::Appearance ? static_cast<TAppearanceData*>(instance) : nullptr;
}

bool IsField(const TNodeListData& instance) {
    return FamilyOf(instance) == TNodeFamily::Field;
}

/// The two links a window can make between existing instances: emitter to appearance and appearance
/// to field, whichever way round the pair comes.
bool Link(TEffect& effect, TNodeListData& parent, TNodeListData& element) {
    // An emitter paired with something other than an appearance falls through to the next test,
    // fails there too and ends at false. The field branch does not look for an existing link
    // itself; LinkExisting has CanLink do that first.
    if (TEmitterData* emitter = AsEmitter(&parent))
        if (TAppearanceData* appearance = AsAppearance(&element))
            return LinkAppearance(effect, *emitter, *appearance);
    if (TAppearanceData* appearance = AsAppearance(&parent))
        if (IsField(element)) return AddFieldLink(appearance, &element);
    return false;
}

// An instance counts as top level both with no parent at all and directly below the effect's own
// tree node. TreeNode is read without a test, so the instance must have one.
bool IsTopLevel(const TEffect& effect, const TNodeListData& instance) {
    const TEffectTreeNode* parent = instance.TreeNode->Parent;
    return parent == nullptr || parent == effect.Tree.get();
}

/// The effect's instances, for asking of many whether they belong to it.
using TInstanceSet = std::unordered_set<const TNodeListData*>;
// Built once per operation, so that a long selection costs one lookup per instance instead of a
// search through the effect's lists each time.
TInstanceSet InstancesOf(const TEffect& effect) {
    const std::vector<TNodeListData*> all = effect.AllInstances();
    return {all.begin(), all.end()};
}

/// An instance AttachToRoot moves: one of the effect with a node, not yet directly below root.
bool AttachesToRoot(const TInstanceSet& own, const TNodeListData* instance, const TNodeListData* root) {
    // Membership is tested first because it only compares addresses: a pointer that is not one of
    // the effect's instances is turned away before anything is read through it. Without a root, an
    // instance of the effect that has a node qualifies wherever it sits, since AttachToRoot will
    // create the root.
    return own.contains(instance) && instance->Node != nullptr &&
           (root == nullptr || instance->TreeNode->Parent != root->TreeNode.get());
}

/// An instance DetachEntirely moves: one of the effect with a node, below another instance.
bool Detaches(const TEffect& effect, const TInstanceSet& own, const TNodeListData* instance) {
    return own.contains(instance) && instance->Node != nullptr && !IsTopLevel(effect, *instance);
}

bool AnyAttachesToRoot(const TEffect& effect, const TInstanceSet& own, const std::vector<TNodeListData*>& instances) {
    const TNodeListData* root = FindRootInstance(effect);
    return std::any_of(instances.begin(), instances.end(),
                       [&](const TNodeListData* i) { return AttachesToRoot(own, i, root); });
}

// ---- Scaling ----

// Whether the product lost what the value was: a finite value that overflowed or met an infinite
// factor, or a value that became not a number (infinity times 0).
bool Multiply(float& value, float factor) {
    // The product is stored even when it is lost. With factor 2, 3e38 overflows to infinity and
    // counts as one loss, while a value that was already infinite stays so and counts as none; a
    // value that was not a number before is not counted either.
    const float before = value;
    value *= factor;
    return (std::isfinite(before) && !std::isfinite(value)) || (!std::isnan(before) && std::isnan(value));
}

std::size_t Scale(TFloatAnimation& animation, float factor) {
    std::size_t lost = 0;
    for (auto& key : animation.Keys)
        for (auto& value : key.Values) lost += Multiply(value.Value, factor);
    animation.Invalidate();
    return lost;
}

// Tangents are slopes of the shape, not sizes: only values change.
std::size_t Scale(TCurveAnimation& curve, float factor) {
    std::size_t lost = 0;
    for (auto& key : curve.Keys) {
        // The key's value and the first entry of each point's Value take the same factor, so they
        // keep their proportion to each other.
        lost += Multiply(key.Value, factor);
        for (auto& point : key.Points) lost += Multiply(point.Value[0], factor);
    }
    curve.Invalidate();
    return lost;
}

std::size_t ScaleTranslation(TTransformAnimation& transform, float factor) {
    // A transform not in force holds the identity, and is saved as nothing: there is nothing to scale.
    if (!transform.Enabled) return 0;
    std::size_t lost = 0;
    for (int component : {TranslationX, TranslationY, TranslationZ})
        lost += Scale(transform.Components[component], factor);
    // Scale has already invalidated each component it changed; the transform that holds them is
    // invalidated as well, once all three are done.
    transform.Invalidate();
    return lost;
}

// Scales the named fields of the record that nodes of class TNode hold in member record; a node of
// another class keeps its values.
template <class TNode, class TRecord, class... TFields>
std::size_t ScaleRecord(TFxNode& node, float factor, TRecord TNode::*record, TFields TRecord::*... fields) {
    // The cast also succeeds for classes derived from TNode, so one node can be scaled by several
    // of ScaleNode's calls, each for a different record. The fold then picks the Scale overload
    // that fits each field's type and sums the losses.
    auto* typed = dynamic_cast<TNode*>(&node);
    if (typed == nullptr) return 0;
    std::size_t lost = 0;
    ((lost += Scale(typed->*record.*fields, factor)), ...);
    return lost;
}

} // namespace

// The family picks the one list to search. Unlike a lookup in TInstanceSet, this reads the
// instance before searching, so the pointer must be null or point to a live instance, even one of
// another effect.
bool BelongsTo(const TEffect& effect, const TNodeListData* instance) {
    if (instance == nullptr) return false;
    switch (FamilyOf(*instance)) {
    case TNodeFamily::Emitter: return effect.Emitters.IndexOf(static_cast<const TEmitterData*>(instance)) >= 0;
    case TNodeFamily::Appearance:
        return effect.Appearances.IndexOf(static_cast<const TAppearanceData*>(instance)) >= 0;
    case TNodeFamily::Field: return effect.Fields.IndexOf(instance) >= 0;
    case TNodeFamily::Other: break;
    }
    return effect.Others.IndexOf(instance) >= 0;
}

bool CanLink(const TEffect& effect, const TNodeListData& parent, const TNodeListData& element) {
    if (!BelongsTo(effect, &parent) || !BelongsTo(effect, &element)) return false;
    // Refusing the appearance the emitter already feeds also protects LinkAppearance, which
    // releases the present appearance before it sets the new one: if both were the same and had no
    // other link, it would be removed and then linked to.
    if (FamilyOf(parent) == TNodeFamily::Emitter && FamilyOf(element) == TNodeFamily::Appearance)
        return static_cast<const TEmitterData&>(parent).Appearance != &element;
    if (FamilyOf(parent) == TNodeFamily::Appearance && IsField(element)) {
        const auto& fields = static_cast<const TAppearanceData&>(parent).Fields;
        return std::find(fields.begin(), fields.end(), &element) == fields.end();
    }
    return false;
}

bool CanAddNodesAt(const TEffect& effect, TLinkTarget target, const TNodeListData* targetInstance,
                   const std::vector<TFxNode*>& nodes) {
    // The target instance matters only for these two targets and may be null for the others. For
    // them it must belong to the effect and be of the family the target names.
    const bool onInstance =
        target == TLinkTarget::EmitterInstance || target == TLinkTarget::AppearanceInstance;
    if (onInstance && (!BelongsTo(effect, targetInstance) || LinkTargetOf(*targetInstance) != target))
        return false;
    // One fitting node is enough; AddNodesAt passes over the rest. An empty list, or one of null
    // pointers, gives false.
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const TFxNode* node) { return node != nullptr && NodeFitsTarget(target, node->Family()); });
}

bool WouldAttachToRoot(const TEffect& effect, const std::vector<TNodeListData*>& instances) {
    return AnyAttachesToRoot(effect, InstancesOf(effect), instances);
}

bool WouldDetachEntirely(const TEffect& effect, const std::vector<TNodeListData*>& instances) {
    const TInstanceSet own = InstancesOf(effect);
    return std::any_of(instances.begin(), instances.end(),
                       [&](const TNodeListData* i) { return Detaches(effect, own, i); });
}

bool WouldMoveInTree(const TEffect& effect, const TNodeListData& moved, const TNodeListData* newParent) {
    if (!BelongsTo(effect, &moved) || moved.Node == nullptr) return false;
    if (newParent != nullptr && !BelongsTo(effect, newParent)) return false;
    const TEffectTreeNode* target = newParent != nullptr ? newParent->TreeNode.get() : effect.Tree.get();
    const TEffectTreeNode* node = moved.TreeNode.get();
    // An instance can go neither below itself nor below one of its own descendants, which would
    // close a loop in the tree.
    if (target == node || node->IsAncestorOf(target)) return false;
    // A moved instance becomes its new parent's first child; at the top level the root instance
    // comes back before it. Already there, nothing would change.
    const TNodeListData* root = FindRootInstance(effect);
    const TEffectTreeNode* before = target == effect.Tree.get() && root != nullptr &&
                                            root->TreeNode->Parent == effect.Tree.get()
                                        ? root->TreeNode.get()
                                        : nullptr;
    // With the top level holding root, A, B in that order, moving A to the top level changes
    // nothing, as its Prev is the root and nothing precedes the root; moving B there does, as its
    // Prev is A. Below another parent, before is null, so only the first child is already in
    // place.
    return !(node->Parent == target && node->Prev == before && (before == nullptr || before->Prev == nullptr));
}

TLinkTarget LinkTargetOf(const TNodeListData& instance) {
    switch (FamilyOf(instance)) {
    case TNodeFamily::Emitter:
        return TLinkTarget::EmitterInstance;
    case TNodeFamily::Appearance:
        return TLinkTarget::AppearanceInstance;
    default:
        return TLinkTarget::None;
    }
}

// Appearances and fields fit only on an instance that can link to them, so neither can be dropped
// on empty space. None accepts no family.
bool NodeFitsTarget(TLinkTarget target, TNodeFamily family) {
    switch (target) {
    case TLinkTarget::Emitters:
        return family == TNodeFamily::Emitter;
    case TLinkTarget::Miscellaneous:
        return family == TNodeFamily::Other;
    case TLinkTarget::EmitterInstance:
        return family == TNodeFamily::Appearance;
    case TLinkTarget::AppearanceInstance:
        return family == TNodeFamily::Field;
    case TLinkTarget::EmptySpace:
        return family == TNodeFamily::Emitter || family == TNodeFamily::Other;
    case TLinkTarget::None:
        break;
    }
    return false;
}

// The emitter still holds its link when LinkCount is asked, so a count below 2 means no other link
// keeps the appearance. It may be removed from the effect here, so callers must not go on using a
// pointer to it.
void ReleaseAppearance(TEffect& effect, TEmitterData& emitter) {
    TAppearanceData* previous = emitter.Appearance;
    if (previous == nullptr || !BelongsTo(effect, &emitter)) return;
    // An appearance nothing else feeds would only linger unseen in the nodes tree.
    if (LinkCount(effect, previous) < 2)
        RemoveInstanceWithLinks(effect, previous);
    else
        emitter.Appearance = nullptr;
}

bool LinkAppearance(TEffect& effect, TEmitterData& emitter, TAppearanceData& appearance) {
    // Tested before the release, so that a refused link leaves the emitter with the appearance it
    // had.
    if (!CanLink(effect, emitter, appearance)) return false;
    ReleaseAppearance(effect, emitter);
    emitter.Appearance = &appearance;
    return true;
}

bool LinkDroppedInstance(TEffect& effect, TNodeListData& dragged, TNodeListData& target) {
    // The instance dropped on takes the parent's part: an appearance is dropped on an emitter, a
    // field on an appearance.
    return LinkExisting(effect, target, dragged);
}

TNodeListData* AddLinkedInstance(TEffect& effect, TFxNode& node, TNodeListData* parent) {
    if (parent != nullptr && !BelongsTo(effect, parent)) return nullptr;
    // The appearance an emitter fed goes before the new one comes, so that the new instance can take
    // the id it leaves free.
    if (TEmitterData* emitter = parent != nullptr ? AsEmitter(parent) : nullptr)
        if (node.Family() == TNodeFamily::Appearance) ReleaseAppearance(effect, *emitter);
    TNodeListData* instance = AddInstance(effect, &node);
    // The result is not looked at: an instance whose family does not link to the parent stays in
    // the effect unlinked and is still returned. AddNodesAt filters out such nodes beforehand.
    if (parent != nullptr) Link(effect, *parent, *instance);
    return instance;
}

int AddNodesAt(TEffect& effect, TLinkTarget target, TNodeListData* targetInstance,
               const std::vector<TFxNode*>& nodes) {
    if (!CanAddNodesAt(effect, target, targetInstance, nodes)) return 0;
    const bool onInstance =
        target == TLinkTarget::EmitterInstance || target == TLinkTarget::AppearanceInstance;
    int added = 0;
    // Dropping a field and then two appearances on an emitter instance skips the field, adds the
    // first appearance, stops and returns 1.
    for (TFxNode* node : nodes) {
        if (node == nullptr || !NodeFitsTarget(target, node->Family())) continue;
        AddLinkedInstance(effect, *node, onInstance ? targetInstance : nullptr);
        ++added;
        // An emitter feeds one appearance: a second would at once replace the first.
        if (target == TLinkTarget::EmitterInstance) break;
    }
    return added;
}

bool LinkExisting(TEffect& effect, TNodeListData& parent, TNodeListData& element) {
    return CanLink(effect, parent, element) && Link(effect, parent, element);
}

void RemoveShownInstance(TEffect& effect, TNodeListData& instance, TNodeListData* shownParent) {
    // The root instance is shown nowhere and hangs every instance the file puts at the top level.
    if (!BelongsTo(effect, &instance) || instance.Node == nullptr) return;
    if (shownParent != nullptr && !BelongsTo(effect, shownParent)) shownParent = nullptr;
    // An instance with several links can be shown under several parents, and removing it in one
    // place cuts just that link. Fed by emitters A and B and removed under A, it stays with B;
    // removed there too, it leaves the effect.
    if (LinkCount(effect, &instance) < 2) {
        RemoveInstanceWithLinks(effect, &instance);
        return;
    }
    // With two or more links and no valid parent, nothing says which link is meant, so all of them
    // stay.
    if (shownParent == nullptr) return;
    if (TEmitterData* emitter = AsEmitter(shownParent)) {
        if (emitter->Appearance == &instance) emitter->Appearance = nullptr;
    } else if (TAppearanceData* appearance = AsAppearance(shownParent)) {
        RemoveFieldLink(appearance, &instance);
    }
}

bool AttachToRoot(TEffect& effect, const std::vector<TNodeListData*>& instances) {
    const TInstanceSet own = InstancesOf(effect);
    // Asked before EnsureRootInstance, so that a call with nothing to move does not leave a new
    // root behind.
    if (!AnyAttachesToRoot(effect, own, instances)) return false;
    EnsureRootInstance(effect);
    TNodeListData* root = FindRootInstance(effect);
    bool moved = false;
    // Each instance is tested again at its turn, against the root that now exists, so one listed
    // twice is passed over once it hangs below the root. The set was taken before a new root could
    // be made, so such a root is not in it.
    for (TNodeListData* instance : instances)
        if (AttachesToRoot(own, instance, root) && SetParent(effect, root, instance)) moved = true;
    return moved;
}

bool DetachEntirely(TEffect& effect, const std::vector<TNodeListData*>& instances) {
    const TInstanceSet own = InstancesOf(effect);
    bool moved = false;
    // Testing at each turn rather than once up front takes account of earlier moves: an instance
    // already brought to the top level is skipped.
    for (TNodeListData* instance : instances)
        if (Detaches(effect, own, instance) && SetParent(effect, nullptr, instance)) moved = true;
    return moved;
}

bool MoveInTree(TEffect& effect, TNodeListData& moved, TNodeListData* newParent) {
    return WouldMoveInTree(effect, moved, newParent) && SetParent(effect, newParent, &moved);
}

bool MoveAppearances(TEffect& effect, const std::vector<TAppearanceData*>& selected,
                     TAppearanceData& target) {
    const std::unordered_set<const TAppearanceData*> chosen(selected.begin(), selected.end());
    if (chosen.count(&target) != 0 || effect.Appearances.IndexOf(&target) < 0) return false;
    // Built from the effect's own list, so the order of the selection has no influence and
    // selected pointers that are not in the effect drop out.
    std::vector<TAppearanceData*> block; // the selected ones in render order
    for (const auto& appearance : effect.Appearances)
        if (chosen.count(appearance.get()) != 0) block.push_back(appearance.get());
    if (block.empty()) return false;

    // The first selected appearance decides the side. In the order A B C D, moving A and C onto D
    // puts A after D and then C after A, giving B D A C; moving B and D onto A puts B before A and
    // then D after B, giving B D A C as well.
    if (effect.Appearances.IndexOf(block.front()) < effect.Appearances.IndexOf(&target))
        effect.Appearances.MoveAfter(block.front(), &target);
    else
        effect.Appearances.MoveBefore(block.front(), &target);
    for (std::size_t i = 1; i < block.size(); ++i) effect.Appearances.MoveAfter(block[i], block[i - 1]);
    return true;
}

// Returns the number of key values lost, 0 when all survived. Nothing is rolled back, so a caller
// that will not accept losses needs its own copy of the node from before.
std::size_t ScaleNode(TFxNode& node, float factor) {
    std::size_t lost = ScaleTranslation(node.Basic.Transform, factor);
    lost += ScaleRecord(node, factor, &TFxBasicAppearance::BasicApp, &TBasicAppearanceProperties::Size);
    lost +=
        ScaleRecord(node, factor, &TFxRectangularAppearance::Rect, &TRectangularAppearanceProperties::Length,
                    &TRectangularAppearanceProperties::Width, &TRectangularAppearanceProperties::Scale);
    lost += ScaleRecord(node, factor, &TFxOrientedAppearance::Oriented,
                        &TOrientedAppearanceProperties::Height, &TOrientedAppearanceProperties::Width);
    // The particle transform is not a plain animation field, so it goes through ScaleTranslation,
    // which changes its three translation components alone and skips it when not in force.
    if (auto* mesh = dynamic_cast<TFxMeshAppearance*>(&node))
        lost += ScaleTranslation(mesh->Mesh.ParticleTransform, factor);
    lost += ScaleRecord(node, factor, &TBasicEmitter::Emitter, &TBasicEmitterProperties::Pressure);
    lost += ScaleRecord(node, factor, &TFxConeEmitter::Cone, &TConeEmitterProperties::MinRadius,
                        &TConeEmitterProperties::MaxRadius);
    lost += ScaleRecord(node, factor, &TFxCubeEmitter::Cube, &TCubeEmitterProperties::Width,
                        &TCubeEmitterProperties::Height, &TCubeEmitterProperties::Depth);
    lost += ScaleRecord(node, factor, &TFxSphereEmitter::Sphere, &TSphereEmitterProperties::MinRadius,
                        &TSphereEmitterProperties::MaxRadius);
    lost += ScaleRecord(node, factor, &TFxCollideField::Collide, &TCollideFieldProperties::Width,
                        &TCollideFieldProperties::Height);
    lost += ScaleRecord(node, factor, &TFxRadialField::Radial, &TRadialFieldProperties::Radius);
    return lost;
}

} // namespace sparkloom
