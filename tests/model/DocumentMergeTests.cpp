// Copy, paste and import of nodes and effects between documents.

#include "DocumentMerge.h"
#include "EffectEditing.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace sparkloom {
namespace {

// Appends a node of the given class to the document, which owns it; the returned pointer survives
// later additions. The frequency reaches emitters only and is ignored for other classes. The type
// must be one CreateNode knows, since its result is used unchecked.
TFxNode* AddNode(TEffectLibrary& doc, const char* type, const std::string& name, float frequency = 100) {
    doc.Nodes.push_back(CreateNode(type));
    TFxNode* node = doc.Nodes.back().get();
    node->Basic.Name = name;
    if (auto* emitter = dynamic_cast<TBasicEmitter*>(node)) emitter->Emitter.Frequency = TCurveAnimation(frequency);
    return node;
}

/// "Fire": emitter "fire.emt" feeding appearance "fire.app" with field "wind.fld"; the emitter hangs
/// below the root instance.
TEffect& AddFireEffect(TEffectLibrary& doc, const std::string& name = "Fire") {
    // In an empty document these three calls put the emitter at index 0, the appearance at 1 and
    // the field at 2. Tests address the nodes by these indices, so the order matters.
    TFxNode* emitter = AddNode(doc, "FxConeEmitter", "fire.emt", 30);
    TFxNode* appearance = AddNode(doc, "FxBasicAppearance", "fire.app");
    TFxNode* field = AddNode(doc, "FxAirField", "wind.fld");
    TEffect& effect = doc.Effects.emplace_back();
    effect.Name = name;
    EnsureRootInstance(effect);
    // The casts are unchecked and rely on AddInstance creating the instance kind that belongs to
    // the node's class.
    auto* e = static_cast<TEmitterData*>(AddInstance(effect, emitter));
    auto* a = static_cast<TAppearanceData*>(AddInstance(effect, appearance));
    TNodeListData* f = AddInstance(effect, field);
    LinkAppearance(effect, *e, *a);
    AddFieldLink(a, f);
    SetParent(effect, FindRootInstance(effect), e);
    return effect;
}

// Keeps document order, so comparing the result also checks where new nodes were placed.
std::vector<std::string> NodeNames(const TEffectLibrary& doc) {
    std::vector<std::string> names;
    for (const auto& node : doc.Nodes) names.push_back(node->Name());
    return names;
}

/// Every instance of the effect points to a node the document owns.
void ExpectSelfContained(const TEffectLibrary& doc, const TEffect& effect) {
    // Instances with a null Node are passed over. Any other must refer to a node of this very
    // document, or the effect would depend on the lifetime of the one it was copied from.
    for (const TNodeListData* instance : effect.AllInstances()) {
        if (instance->Node != nullptr) {
            EXPECT_GE(IndexOfNode(doc, instance->Node), 0) << effect.Name;
        }
    }
}

// Gives the node of the first instance whose type name is exactly the given one, or null if there
// is none. Callers that dereference the result need an effect known to hold such a node.
const TFxNode* NodeOf(const TEffect& effect, const char* type) {
    for (const TNodeListData* instance : effect.AllInstances())
        if (instance->Node != nullptr && std::string(instance->Node->TypeName()) == type) return instance->Node;
    return nullptr;
}

TEST(DocumentMerge, NodesAreEqualByClassAndEveryStoredValue) {
    TEffectLibrary doc;
    TFxNode* a = AddNode(doc, "FxConeEmitter", "a", 10);
    auto same = a->Clone();
    EXPECT_TRUE(NodesEqual(*a, *same));
    struct Case {
        const char* what;
        std::function<void(TFxNode&)> change;
    };
    // Each case alters one thing in a fresh clone, so a failure names the single difference that
    // went unnoticed. The casts to TBasicEmitter hold because the clones are cone emitters.
    const std::vector<Case> cases = {
        {"name", [](TFxNode& n) { n.Basic.Name = "b"; }},
        {"value", [](TFxNode& n) { static_cast<TBasicEmitter&>(n).Emitter.Frequency = TCurveAnimation(11); }},
        {"unknown property", [](TFxNode& n) { n.UnknownProperties.push_back({0x1234, 0x2, {1, 0, 0, 0}}); }},
    };
    for (const Case& c : cases) {
        auto changed = a->Clone();
        c.change(*changed);
        EXPECT_FALSE(NodesEqual(*a, *changed)) << c.what;
    }
    // Shares name and frequency with the cone emitter, so equality of those values must not be
    // enough.
    TFxNode* sphere = AddNode(doc, "FxSphereEmitter", "a", 10);
    EXPECT_FALSE(NodesEqual(*a, *sphere)) << "class";
}

TEST(DocumentMerge, PastedNodesAreCopiesNamedAsDuplicateNamesThem) {
    TEffectLibrary doc;
    AddNode(doc, "FxConeEmitter", "fire.emt");
    TEffectLibrary clip = ExtractNodes({doc.Nodes[0].get()});
    const TPasteResult first = PasteNodes(doc, clip.Nodes);
    // Unlike PasteDocument, PasteNodes adds a copy even though an equal node is already there. The
    // clip keeps its original name through both pastes, which is why the number goes from (1) to
    // (2).
    const TPasteResult second = PasteNodes(doc, clip.Nodes);
    EXPECT_EQ(NodeNames(doc), (std::vector<std::string>{"fire.emt", "fire.emt (1)", "fire.emt (2)"}));
    ASSERT_EQ(first.AddedNodes.size(), 1u);
    EXPECT_EQ(first.AddedNodes[0], doc.Nodes[1].get());
    EXPECT_EQ(second.AddedNodes[0], doc.Nodes[2].get());
    // 100 is the default frequency of AddNode, so the stored values travelled with the copy.
    EXPECT_EQ(dynamic_cast<TBasicEmitter&>(*doc.Nodes[2]).Emitter.Frequency, TCurveAnimation(100));

    TEffectLibrary other;
    PasteNodes(other, clip.Nodes);
    EXPECT_EQ(NodeNames(other), (std::vector<std::string>{"fire.emt"})) << "a free name stays";
}

TEST(DocumentMerge, AnEffectCopyHoldsOnlyTheNodesItUses) {
    TEffectLibrary doc;
    AddNode(doc, "FxSphereEmitter", "unused.emt");
    AddFireEffect(doc);
    // Index 7 does not exist in the document and is skipped without affecting effect 0.
    const TEffectLibrary clip = ExtractEffects(doc, {0, 7});
    EXPECT_EQ(NodeNames(clip), (std::vector<std::string>{"fire.emt", "fire.app", "wind.fld"}));
    ASSERT_EQ(clip.Effects.size(), 1u);
    ExpectSelfContained(clip, clip.Effects[0]);
    // The index passed last belongs to the document of the first effect, the copy; it tells which
    // nodes the copy should point to.
    EXPECT_TRUE(EffectCopyMatches(clip.Effects[0], doc.Effects[0], IndexNodesByName(clip.Nodes)));
}

TEST(DocumentMerge, PastedInstancesFindEqualNodesOrCopiesNeverAnotherNodeOfTheSameName) {
    TEffectLibrary source;
    AddFireEffect(source);
    const TEffectLibrary clip = ExtractEffects(source, {0});

    // The target holds an equal appearance, a different emitter of the same name and no field.
    TEffectLibrary doc;
    doc.Nodes.push_back(source.Nodes[1]->Clone()); // fire.app, equal
    TFxNode* otherEmitter = AddNode(doc, "FxConeEmitter", "fire.emt", 99);
    // An empty effect that occupies the name, so the pasted one has to become "Fire (1)".
    doc.Effects.emplace_back().Name = "Fire";

    const TPasteResult result = PasteDocument(doc, clip);
    // The equal fire.app at index 0 is reused. The clip's emitter has frequency 30 against 99
    // here, so it is added under a new name at index 2, and the absent wind.fld follows at index
    // 3.
    EXPECT_EQ(NodeNames(doc), (std::vector<std::string>{"fire.app", "fire.emt", "fire.emt (1)", "wind.fld"}));
    EXPECT_EQ(result.ReusedNodes, (std::vector<TFxNode*>{doc.Nodes[0].get()}));
    EXPECT_EQ(result.AddedNodes, (std::vector<TFxNode*>{doc.Nodes[2].get(), doc.Nodes[3].get()}));
    ASSERT_EQ(result.AddedEffects, (std::vector<int>{1}));
    // This reference is last used before the second paste, which adds to doc.Effects and could
    // invalidate it.
    const TEffect& pasted = doc.Effects[1];
    EXPECT_EQ(pasted.Name, "Fire (1)");
    ExpectSelfContained(doc, pasted);
    EXPECT_EQ(NodeOf(pasted, "FxBasicAppearance"), doc.Nodes[0].get());
    EXPECT_EQ(NodeOf(pasted, "FxConeEmitter"), doc.Nodes[2].get());
    EXPECT_NE(NodeOf(pasted, "FxConeEmitter"), otherEmitter);
    EXPECT_EQ(dynamic_cast<const TBasicEmitter&>(*NodeOf(pasted, "FxConeEmitter")).Emitter.Frequency,
              TCurveAnimation(30));
    EXPECT_EQ(dynamic_cast<TBasicEmitter&>(*otherEmitter).Emitter.Frequency, TCurveAnimation(99))
        << "the document's own node stays as it was";
    // Links, ids and tree as in the source.
    TEffect back;
    TNodeNameIndex toSource = IndexNodesByName(source.Nodes);
    // The pasted effect refers to "fire.emt (1)", a name the source lacks. Mapping it to the
    // source's emitter lets CopyEffect carry the effect back, so it can be compared with the
    // original.
    toSource["fire.emt (1)"] = toSource["fire.emt"];
    CopyEffect(back, pasted, toSource);
    // The paste renamed the effect to "Fire (1)"; without restoring the name the comparison would
    // fail on that alone.
    back.Name = "Fire";
    EXPECT_TRUE(EffectCopyMatches(back, source.Effects[0], IndexNodesByName(source.Nodes)));

    // Pasting again finds every node equal now (the emitter in the copy the first paste made): only
    // the effect is added.
    const TPasteResult again = PasteDocument(doc, clip);
    EXPECT_TRUE(again.AddedNodes.empty());
    EXPECT_EQ(NodeOf(doc.Effects.back(), "FxConeEmitter"), doc.Nodes[2].get());
    EXPECT_EQ(doc.Nodes.size(), 4u);
    EXPECT_EQ(doc.Effects.back().Name, "Fire (2)");
}

TEST(DocumentMerge, ImportTakesTheChosenEffectsAndANodeOnlyOnce) {
    TEffectLibrary source;
    AddFireEffect(source, "A");
    TEffect& b = source.Effects.emplace_back();
    b.Name = "B";
    // B uses the node by pointer, not an equal copy, so after the merge both effects must share
    // one node again.
    AddInstance(b, source.Nodes[0].get()); // the same emitter node as A
    AddFireEffect(source, "C");             // nodes of the same names again, not used by A or B
    TEffectLibrary doc;
    // Effects arrive in the order requested, B before A, and the nonexistent index 42 is dropped.
    // B brings fire.emt; A then adds only fire.app and wind.fld.
    const TPasteResult result = MergeEffects(doc, source, {1, 0, 42});
    EXPECT_EQ(NodeNames(doc), (std::vector<std::string>{"fire.emt", "fire.app", "wind.fld"}));
    ASSERT_EQ(doc.Effects.size(), 2u);
    EXPECT_EQ(doc.Effects[0].Name, "B");
    EXPECT_EQ(doc.Effects[1].Name, "A");
    EXPECT_EQ(NodeOf(doc.Effects[0], "FxConeEmitter"), NodeOf(doc.Effects[1], "FxConeEmitter"));
    // These are positions in the receiving document, not the source indices 1 and 0.
    EXPECT_EQ(result.AddedEffects, (std::vector<int>{0, 1}));
    EXPECT_FALSE(MergeEffects(doc, source, {}).Changed());
}

TEST(DocumentMerge, UniqueEffectNamesCountAndSkipTakenNumbers) {
    TEffectLibrary doc;
    for (const char* name : {"Fire", "Fire (2)"}) doc.Effects.emplace_back().Name = name;
    EXPECT_EQ(UniqueEffectName(doc, "Smoke"), "Smoke");
    // "Fire (1)" is free but is not used: the number goes past the taken (2). With only "Fire"
    // present, as in the paste test, numbering starts at (1).
    EXPECT_EQ(UniqueEffectName(doc, "Fire"), "Fire (3)");
    doc.Effects.emplace_back().Name = "Fire (3)";
    EXPECT_EQ(UniqueEffectName(doc, "Fire"), "Fire (4)");
}

} // namespace
} // namespace sparkloom

namespace sparkloom {
namespace {

/// "Boom": an emitter feeding a particle appearance whose particles start "debris" (an emitter and an
/// appearance of its own).
TEffectLibrary BoomWithDebris() {
    // "debris" ends up as effect 0 and "Boom" as effect 1, and the tests select Boom by that
    // index.
    TEffectLibrary doc;
    TFxNode* debrisEmitter = AddNode(doc, "FxSphereEmitter", "debris.emt", 5);
    TFxNode* debrisLook = AddNode(doc, "FxBasicAppearance", "debris.app");
    TFxNode* boomEmitter = AddNode(doc, "FxConeEmitter", "boom.emt", 20);
    TFxNode* particles = AddNode(doc, "FxParticleAppearance", "boom.app");
    // The link to the started effect is a name, not a pointer, so renaming the effect on paste has
    // to update this string as well.
    static_cast<TFxParticleAppearance&>(*particles).ParticleApp.LifeName = "debris";
    for (auto [name, emitter, look] : {std::tuple{"debris", debrisEmitter, debrisLook},
                                       std::tuple{"Boom", boomEmitter, particles}}) {
        TEffect& effect = doc.Effects.emplace_back();
        effect.Name = name;
        EnsureRootInstance(effect);
        auto* e = static_cast<TEmitterData*>(AddInstance(effect, emitter));
        LinkAppearance(effect, *e, *static_cast<TAppearanceData*>(AddInstance(effect, look)));
    }
    return doc;
}

std::vector<std::string> EffectNames(const TEffectLibrary& doc) {
    std::vector<std::string> names;
    for (const TEffect& effect : doc.Effects) names.push_back(effect.Name);
    return names;
}

// Returns a reference into the node, valid as long as the node's document keeps it. The effect
// must contain a particle appearance, because the lookup result is dereferenced without a check.
const std::string& StartedBy(const TEffect& effect) {
    return static_cast<const TFxParticleAppearance&>(*NodeOf(effect, "FxParticleAppearance")).ParticleApp.LifeName;
}

TEST(DocumentMerge, EffectsTheParticlesStartComeAlongOnceAndKeepBeingStarted) {
    const TEffectLibrary source = BoomWithDebris();
    EXPECT_EQ(SubEffects(source, {1}), (std::vector<int>{0}));
    // The requested effect comes first and the one it starts follows, the reverse of their order
    // in the source.
    EXPECT_EQ(EffectNames(ExtractEffects(source, {1})), (std::vector<std::string>{"Boom", "debris"}));
    EXPECT_EQ(EffectsStartedByParticles(source), (std::set<std::string>{"debris"}));

    TEffectLibrary doc;
    MergeEffects(doc, source, {1});
    EXPECT_EQ(EffectNames(doc), (std::vector<std::string>{"Boom", "debris"}));
    for (const TEffect& effect : doc.Effects) ExpectSelfContained(doc, effect);
    // Again: the document holds "debris" as it is, so only the effect asked for is added.
    const TPasteResult again = MergeEffects(doc, source, {1});
    EXPECT_EQ(EffectNames(doc), (std::vector<std::string>{"Boom", "debris", "Boom (1)"}));
    EXPECT_TRUE(again.AddedNodes.empty());
    // No second "debris" was made, so the new Boom must keep the unnumbered name.
    EXPECT_EQ(StartedBy(doc.Effects[2]), "debris");

    // A different "debris" in the document: the pasted one gets a number and is started by it.
    TEffectLibrary other;
    AddNode(other, "FxAirField", "wind.fld");
    // Same name, but only a single field instance, so it cannot pass for the source's "debris" and
    // be reused.
    TEffect& foreign = other.Effects.emplace_back();
    foreign.Name = "debris";
    AddInstance(foreign, other.Nodes[0].get());
    MergeEffects(other, source, {1});
    EXPECT_EQ(EffectNames(other), (std::vector<std::string>{"debris", "Boom", "debris (1)"}));
    // The name was rewritten in the pasted appearance only; the source's node, checked last, still
    // says "debris".
    EXPECT_EQ(StartedBy(other.Effects[1]), "debris (1)");
    EXPECT_EQ(other.Effects[0].InstanceCount(), 1u) << "the document's own effect stays as it was";
    EXPECT_EQ(static_cast<const TFxParticleAppearance&>(*FindNodeByName(source, "boom.app")).ParticleApp.LifeName,
              "debris")
        << "the source stays as it was";
}

} // namespace
} // namespace sparkloom
