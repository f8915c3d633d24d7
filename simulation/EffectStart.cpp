// Starting effects: the running effect's instances, emitters, particle lists and texture groups
// from the document's effect, and the sub-effects that particles start.

#include "NameHash.h"
#include "NodeTransforms.h"
#include "ParticleSystem.h"

#include <algorithm>

namespace sparkloom {

namespace {

// The first cast that succeeds decides, so a class must be tested before any class it derives
// from. Whatever matches none of them, null included, becomes RenderBasic. StartEffect uses the
// result as an index into a group's Lists.
int RenderKindOf(const TFxNode* appearance) {
    if (dynamic_cast<const TFxPerpAppearance*>(appearance)) return RenderPerpendicular;
    if (dynamic_cast<const TFLBeamAppearance*>(appearance)) return RenderBeam;
    if (dynamic_cast<const TFxRectangularAppearance*>(appearance)) return RenderRectangular;
    return RenderBasic;
}

} // namespace

// Null gives Other, because a dynamic_cast of null yields null. Dust and particle appearances are
// told apart here, while RenderKindOf puts both among the basic lists.
TAppearanceKind AppearanceKindOf(const TFxNode* a) {
    if (dynamic_cast<const TFxPerpAppearance*>(a)) return TAppearanceKind::Perpendicular;
    if (dynamic_cast<const TFLBeamAppearance*>(a)) return TAppearanceKind::Beam;
    if (dynamic_cast<const TFxRectangularAppearance*>(a)) return TAppearanceKind::Rectangular;
    if (dynamic_cast<const TFxBasicAppearance*>(a)) return TAppearanceKind::Basic;
    if (dynamic_cast<const TFLDustAppearance*>(a)) return TAppearanceKind::Dust;
    if (dynamic_cast<const TFxParticleAppearance*>(a)) return TAppearanceKind::Particle;
    return TAppearanceKind::Other;
}

// PrepareFields casts a node statically by this kind, so a kind must match the node's class
// exactly.
TFieldKind FieldKindOf(const TFxNode* f) {
    if (dynamic_cast<const TFxGravityField*>(f)) return TFieldKind::Gravity;
    if (dynamic_cast<const TFxAirField*>(f)) return TFieldKind::Air;
    if (dynamic_cast<const TFxTurbulenceField*>(f)) return TFieldKind::Turbulence;
    if (dynamic_cast<const TFxRadialField*>(f)) return TFieldKind::Radial;
    return TFieldKind::Other;
}

// The texture's render entry, counted once more for a group that draws with it (ReleaseEntry, as the
// effect is cleared, counts it down).
TTextureRenderEntry* TParticleSystem::EntryFor(TParticleTexture* texture) {
    // Held over search and insertion together, so that two callers cannot both miss a texture and
    // add it twice.
    std::lock_guard lock(renderEntryLock_);
    for (auto& e : renderEntries_)
        if (e->NameHash == texture->NameHash) {
            ++e->RefCount;
            return e.get();
        }
    auto entry = std::make_unique<TTextureRenderEntry>();
    entry->Texture = texture;
    entry->NameHash = texture->NameHash;
    entry->RefCount = 1;
    renderEntries_.push_back(std::move(entry));
    // The entry lives on the heap, so this pointer stays good when renderEntries_ grows.
    return renderEntries_.back().get();
}

// Binds the document's instances to slots in effect.Nodes, builds the emitters with their lists
// and groups, then mirrors the tree from those slots. A null library or an index out of range
// returns before anything is built.
void TParticleSystem::StartEffect(TExecutedEffect& effect, int index, TEffectLibrary* library,
                                  TParticle* parent) {
    effect.ParentParticle = parent;
    if (!effect.Nodes.empty() || !effect.Groups.empty()) ClearEffect(effect);
    // Set again, so that the parent holds whatever ClearEffect does to the field.
    effect.ParentParticle = parent;
    effect.Library = library;
    effect.EffectIndex = index;
    if (library == nullptr || index < 0 || static_cast<std::size_t>(index) >= library->Effects.size()) return;
    effect.Stopped = false;
    effect.Steps = 0;
    TEffect& d = library->Effects[static_cast<std::size_t>(index)];
    const auto instances = d.AllInstances();
    // Nodes gets its full size before the first slot is handed out, because emitters, fields and
    // the tree keep raw pointers to its elements.
    effect.Nodes.assign(instances.size(), TBasicNode{});
    // RuntimeData belongs to the document and may still point into an earlier start's slots;
    // slot() would take such a pointer for its own.
    for (TNodeListData* i : instances) i->RuntimeData = nullptr;
    std::size_t next = 0;
    // The first request takes the next free slot and later ones return the same. Two emitters
    // feeding one appearance thus use three slots, not four.
    auto slot = [&](TNodeListData* i) {
        if (i->RuntimeData == nullptr) i->RuntimeData = &effect.Nodes[next++];
        return static_cast<TBasicNode*>(i->RuntimeData);
    };
    for (auto& i : d.Others) slot(i.get());

    for (auto& ei : d.Emitters) {
        auto* emitterNode = dynamic_cast<TBasicEmitter*>(ei->Node);
        // Such an instance still gets a slot, so the tree can place it, but it never emits.
        if (ei->Appearance == nullptr || emitterNode == nullptr) {
            slot(ei.get());
            continue;
        }
        TAppearanceData* ai = ei->Appearance;
        // Adding at the front keeps references to earlier emitters valid, which their lists rely
        // on.
        TEmitterInstance& e = effect.Emitters.emplace_front();
        e.Emitter = emitterNode;
        e.Appearance = ai->Node;
        e.AppearanceKind = AppearanceKindOf(ai->Node);
        e.EmitterNode = slot(ei.get());
        e.AppearanceNode = slot(ai);
        e.Effect = &effect;
        // Under a parent particle with Life 2, an emitter whose own Lifespan is 5 finishes at 2.
        e.Lifespan = parent != nullptr ? parent->Life : emitterNode->Basic.Lifespan;
        e.Texture = textures_.Dummy();

        auto* basicApp = dynamic_cast<TFxBasicAppearance*>(ai->Node);
        const std::string name = basicApp != nullptr ? basicApp->BasicApp.TexName : std::string();
        // Emitters whose basic appearances name the same texture share one group, so the texture
        // is loaded and its entry counted once per group, not per emitter.
        auto group = std::find_if(effect.Groups.begin(), effect.Groups.end(),
                                  [&](const TParticelsForTexture& g) { return g.TextureName == name; });
        if (group == effect.Groups.end()) {
            TParticelsForTexture& g = effect.Groups.emplace_front();
            g.Texture = textures_.Dummy();
            g.Entry = dummyEntry_;
            if (basicApp != nullptr) {
                g.Texture = textures_.LoadTexture(name);
                g.TextureName = name;
                g.NameHash = TextureNameHash(name);
                g.Entry = EntryFor(g.Texture);
            }
            group = effect.Groups.begin();
        }
        auto list = std::make_unique<TParticelPerEmitter>();
        list->IsBeam = dynamic_cast<TFLBeamAppearance*>(ai->Node) != nullptr;
        list->IsCone = dynamic_cast<TFxConeEmitter*>(emitterNode) != nullptr;
        list->MotionBlur = basicApp != nullptr && basicApp->BasicApp.MotionBlur;
        list->Emitter = &e;
        // Counts the records PrepareFields will fill by a running index without a bounds check.
        // Gravity, air and radial need two, since gravity goes into a sum instead.
        std::size_t approach = 0;
        for (TNodeListData* fi : ai->Fields) {
            const TFieldKind kind = FieldKindOf(fi->Node);
            list->Fields.push_back({fi->Node, kind, 0, 0, 0, false, slot(fi)});
            if (kind == TFieldKind::Air || kind == TFieldKind::Radial || kind == TFieldKind::Turbulence)
                ++approach;
        }
        list->ApproachValues.assign(approach, TApproachValues{});
        // Moving the unique_ptr below leaves the list itself where it is, so this pointer stays
        // valid.
        e.List = list.get();
        auto& kind = group->Lists[static_cast<std::size_t>(RenderKindOf(ai->Node))];
        kind.insert(kind.begin(), std::move(list));
        if (basicApp != nullptr) e.Texture = group->Texture;
    }

    // The tree, mirroring the document's; each element keeps its instance's slot.
    MirrorInstanceTree(*d.Tree, *effect.NodeTree,
                       [](const TNodeListData& i) { return static_cast<TBasicNode*>(i.RuntimeData); });
    // Needs both the finished emitters and the mirrored tree, so it comes last.
    LinkCommonAncestors(effect);
}

// Takes the first effect with exactly this name. Returns null when there is none, when library or
// spawner is null, or when a limit is reached; an effect at kMaxSubEffectDepth may run but cannot
// spawn another.
TExecutedEffect* TParticleSystem::SpawnSubEffect(const std::string& name, TEffectLibrary* library,
                                                 const TVec3& position, TParticle* parent,
                                                 TExecutedEffect* spawner) {
    std::lock_guard lock(simulationLock_);
    if (library == nullptr || spawner == nullptr) return nullptr;
    auto found = std::find_if(library->Effects.begin(), library->Effects.end(),
                              [&](const TEffect& e) { return e.Name == name; });
    if (found == library->Effects.end()) return nullptr;
    // Effects that start themselves through their particles would otherwise grow without end.
    if (spawner->Depth + 1 > kMaxSubEffectDepth || runningEffects_.size() >= kMaxRunningEffects)
        return nullptr;
    runningEffects_.push_back(std::make_unique<TExecutedEffect>());
    TExecutedEffect* effect = runningEffects_.back().get();
    effect->BaseTransform = Identity4();
    effect->BaseTransform.M[3][0] = position.X;
    effect->BaseTransform.M[3][1] = position.Y;
    effect->BaseTransform.M[3][2] = position.Z;
    // Has to be cleared by hand: a matrix flagged as identity is skipped by code such as
    // EmitterWorldOrigin, and the position would be lost.
    effect->BaseTransform.IsIdentity = false;
    effect->Run = spawner->Run;
    effect->Depth = spawner->Depth + 1;
    // Without a parent, StartEffect gives the emitters their own lifespans.
    effect->ForDeath = parent == nullptr;
    StartEffect(*effect, static_cast<int>(found - library->Effects.begin()), library, parent);
    return effect;
}

} // namespace sparkloom
