#include "NodeTransforms.h"

#include <optional>

namespace sparkloom {

TNodeTreeElement::~TNodeTreeElement() {
    // Children are moved out level by level into one flat list, so no destructor recurses.
    std::vector<std::unique_ptr<TNodeTreeElement>> pending = std::move(Children);
    while (!pending.empty()) {
        std::unique_ptr<TNodeTreeElement> last = std::move(pending.back());
        pending.pop_back();
        for (auto& child : last->Children) pending.push_back(std::move(child));
        last->Children.clear();
    }
}

TMatrix4 Reverse(const TMatrix4& m) {
    TMatrix4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.M[i][j] = m.M[j][i];
    r.M[3][0] = -m.M[3][0];
    r.M[3][1] = -m.M[3][1];
    r.M[3][2] = -m.M[3][2];
    r.M[3][3] = 1;
    r.IsIdentity = m.IsIdentity;
    return r;
}

namespace {

TNodeTreeElement* CommonAncestorOf(TNodeTreeElement* marked, TNodeTreeElement* searched) {
    for (TNodeTreeElement* e = marked; e != nullptr && e->Basic != nullptr; e = e->Parent)
        e->Basic->Marker = true;
    TNodeTreeElement* found = nullptr;
    for (TNodeTreeElement* e = searched; e != nullptr && e->Basic != nullptr; e = e->Parent)
        if (e->Basic->Marker) {
            found = e;
            break;
        }
    for (TNodeTreeElement* e = marked; e != nullptr && e->Basic != nullptr; e = e->Parent)
        e->Basic->Marker = false;
    return found;
}

// The game parameter a tool asks for, or none: the simulation's current one through the caches.
void UpdateLocal(TExecutedEffect& effect, TNodeTreeElement* element, bool topLevel, float time,
                 const std::optional<float>& game) {
    TBasicNode* basic = element->Basic;
    if (basic == nullptr) return;
    if (element->Node != nullptr) {
        basic->NodeTime = time;
        const TTransformAnimation& transform = element->Node->Basic.Transform;
        if (transform.Enabled)
            basic->Local = game ? transform.MatrixAt(time, *game) : transform.GetMatrix(time);
    } else if (topLevel) {
        // The root instance carries the effect's placement.
        if (effect.ParentParticle != nullptr) {
            const TVec3& p = effect.ParentParticle->Position;
            basic->Local = Identity4();
            basic->Local.M[3][0] = p.X;
            basic->Local.M[3][1] = p.Y;
            basic->Local.M[3][2] = p.Z;
            basic->Local.IsIdentity = p.X == 0 && p.Y == 0 && p.Z == 0;
        } else if (!effect.BaseTransform.IsIdentity) {
            basic->Local = effect.BaseTransform;
        }
    }
    // An instance without a node further down keeps the identity it was created with.
}

// Every element's Local, parents before children, with an explicit stack: depth costs no stack.
void UpdateLocals(TExecutedEffect& effect, float time, const std::optional<float>& game) {
    // Kept between steps (one per thread) so that the walk allocates nothing once it has grown.
    thread_local std::vector<std::pair<TNodeTreeElement*, bool>> pending;
    pending.clear();
    for (auto it = effect.NodeTree->Children.rbegin(); it != effect.NodeTree->Children.rend(); ++it)
        pending.emplace_back(it->get(), true);
    while (!pending.empty()) {
        const auto [element, topLevel] = pending.back();
        pending.pop_back();
        UpdateLocal(effect, element, topLevel, time, game);
        for (auto it = element->Children.rbegin(); it != element->Children.rend(); ++it)
            pending.emplace_back(it->get(), false);
    }
}

// Local times the Local of each ancestor from the parent up, stopping before `stop` or at the
// first element without a node instance.
TMatrix4 Chain(const TNodeTreeElement* element, const TNodeTreeElement* stop) {
    TMatrix4 m = element->Basic->Local;
    for (const TNodeTreeElement* a = element->Parent; a != nullptr && a != stop && a->Basic != nullptr;
         a = a->Parent)
        m = Multiply4(m, a->Basic->Local);
    return m;
}

} // namespace

void LinkCommonAncestors(TExecutedEffect& effect) {
    for (auto& e : effect.Emitters) {
        TNodeTreeElement* emitter = e.EmitterNode->Element;
        TNodeTreeElement* appearance = e.AppearanceNode->Element;
        e.EmitterNode->CommonAncestor = CommonAncestorOf(appearance, emitter);
        e.AppearanceNode->CommonAncestor = CommonAncestorOf(emitter, appearance);
    }
}

namespace {

void UpdateChains(TExecutedEffect& effect) {
    for (auto& e : effect.Emitters) {
        for (auto& field : e.List->Fields)
            if (field.Basic != nullptr) field.Basic->Relative = Chain(field.Basic->Element, nullptr);

        TBasicNode& app = *e.AppearanceNode;
        app.World = app.Local;
        bool relativeSet = false;
        for (TNodeTreeElement* a = app.Element->Parent; a != nullptr && a->Basic != nullptr; a = a->Parent) {
            if (a == app.CommonAncestor) {
                app.Relative = app.World;
                relativeSet = true;
            }
            app.World = Multiply4(app.World, a->Basic->Local);
        }
        // An appearance above its emitter is its own common ancestor: the chain up to it is empty.
        if (app.CommonAncestor == app.Element)
            app.Relative = Identity4();
        else if (!relativeSet)
            app.Relative = app.World;
        app.ReverseRelative = Reverse(app.Relative);
        app.ReverseWorld = Reverse(app.World);

        TBasicNode& emitter = *e.EmitterNode;
        if (emitter.CommonAncestor == emitter.Element) {
            emitter.Relative = Identity4();
            emitter.ReverseRelative = Identity4();
        } else {
            emitter.Relative = Chain(emitter.Element, emitter.CommonAncestor);
            emitter.ReverseRelative = Reverse(emitter.Relative);
        }
    }
}

} // namespace

void UpdateTransforms(TExecutedEffect& effect) {
    UpdateLocals(effect, static_cast<float>(effect.Steps) * SimulationStep, std::nullopt);
    UpdateChains(effect);
}

void UpdateTransformsAt(TExecutedEffect& effect, float time, float gameParameter) {
    UpdateLocals(effect, time, gameParameter);
    UpdateChains(effect);
}

TMatrix4 ChainToTop(const TNodeTreeElement& element) {
    return Chain(&element, nullptr);
}

void MirrorInstanceTree(const TEffectTreeNode& tree, TNodeTreeElement& root,
                        const std::function<TBasicNode*(const TNodeListData&)>& slotOf) {
    // An explicit stack instead of recursion: a file may hang its instances in one chain thousands deep.
    std::vector<std::pair<const TEffectTreeNode*, TNodeTreeElement*>> pending{{&tree, &root}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (const TEffectTreeNode* c = from->FirstChild; c != nullptr; c = c->Next) {
            auto element = std::make_unique<TNodeTreeElement>();
            element->Parent = to;
            element->Basic = slotOf(*c->Data);
            element->Node = c->Data->Node;
            if (element->Basic != nullptr) element->Basic->Element = element.get();
            pending.emplace_back(c, element.get());
            to->Children.push_back(std::move(element));
        }
    }
}

} // namespace sparkloom
