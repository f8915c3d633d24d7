// The structure edits of the effect windows: links, library nodes added where they fit, removal of
// what the nodes tree shows, tree moves, render order, and node scaling.

#include "EffectEditing.h"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace sparkloom {
namespace {

// Instances in list order with their links, e.g. "o1 e2>4 e3>- a4[6,7] f6 f7".
std::string Links(const TEffect& e) {
    std::string s;
    // Puts a space before each part but the first, so an effect without instances gives an empty
    // string and the expected strings need no trailing space.
    auto add = [&s](const std::string& part) { s += (s.empty() ? "" : " ") + part; };
    for (const auto& i : e.Others) add("o" + std::to_string(i->Id));
    // An emitter that feeds no appearance shows "-", so a cut link reads differently from a
    // deleted emitter: "e3>-" against no e3 at all.
    for (const auto& i : e.Emitters)
        add("e" + std::to_string(i->Id) + ">" + (i->Appearance ? std::to_string(i->Appearance->Id) : "-"));
    for (const auto& i : e.Appearances) {
        std::string fields;
        // Field ids follow the appearance's own list, not their numeric order, so "a5[7,6]" tells
        // that 6 was linked after 7.
        for (const auto* f : i->Fields) fields += (fields.empty() ? "" : ",") + std::to_string(f->Id);
        add("a" + std::to_string(i->Id) + "[" + fields + "]");
    }
    for (const auto& i : e.Fields) add("f" + std::to_string(i->Id));
    return s;
}

// The tree as nested ids, e.g. "1(2(3)) 4".
std::string Shape(const TEffectTreeNode* node) {
    // Starts at the children of the node passed in and leaves that node out, so an effect's Tree
    // can be passed directly although it stands for no instance. Siblings are joined by spaces,
    // and the recursion puts a node's children in parentheses right after its id.
    std::string s;
    for (const TEffectTreeNode* c = node->FirstChild; c != nullptr; c = c->Next) {
        if (!s.empty()) s += ' ';
        s += std::to_string(c->Data->Id);
        if (c->FirstChild != nullptr) s += "(" + Shape(c) + ")";
    }
    return s;
}

std::vector<std::int32_t> RenderOrder(const TEffect& e) {
    std::vector<std::int32_t> ids;
    for (const auto& a : e.Appearances) ids.push_back(a->Id);
    return ids;
}

// Makes a library node of class T and hands back a plain pointer to it. The library owns the node;
// the pointer stays good when Nodes grows, because growing moves the owning pointers and not the
// nodes they point to.
template <class T> TFxNode* AddNode(TEffectLibrary& doc, const std::string& name) {
    auto node = std::make_unique<T>();
    node->Basic.Name = name;
    doc.Nodes.push_back(std::move(node));
    return doc.Nodes.back().get();
}

// Supplies a library with one named node for each role the edits tell apart: two emitters, two
// appearances, two fields and a plain node of the Other family. The effects built by the tests
// refer to these nodes by pointer.
class EffectEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        cone = AddNode<TFxConeEmitter>(doc, "cone");
        sphere = AddNode<TFxSphereEmitter>(doc, "sphere");
        basic = AddNode<TFxBasicAppearance>(doc, "basic");
        perp = AddNode<TFxPerpAppearance>(doc, "perp");
        gravity = AddNode<TFxGravityField>(doc, "gravity");
        air = AddNode<TFxAirField>(doc, "air");
        plain = AddNode<TFxNode>(doc, "plain");
    }

    // root 1; emitters 2, 3; appearances 4 (fields 6, 7), 5 (field 7); 2 feeds 4, 3 feeds 4 when
    // shared, else 5: "o1 e2>4 e3>5 a4[6,7] a5[7] f6 f7".
    std::unique_ptr<TEffect> Linked(bool shared) {
        // The ids follow from the order of the calls: the root takes 1 and the six added instances
        // take 2 to 7. The tests name instances by these numbers, so a call inserted or reordered
        // here changes what their tables mean.
        auto e = std::make_unique<TEffect>();
        EnsureRootInstance(*e);
        // The casts rely on the node's family deciding the kind of instance made: emitter nodes
        // give TEmitterData and appearance nodes give TAppearanceData.
        auto* e2 = static_cast<TEmitterData*>(AddInstance(*e, cone));
        auto* e3 = static_cast<TEmitterData*>(AddInstance(*e, sphere));
        auto* a4 = static_cast<TAppearanceData*>(AddInstance(*e, basic));
        auto* a5 = static_cast<TAppearanceData*>(AddInstance(*e, perp));
        TNodeListData* f6 = AddInstance(*e, gravity);
        TNodeListData* f7 = AddInstance(*e, air);
        AddFieldLink(a4, f6);
        AddFieldLink(a4, f7);
        // Field 7 is listed by both appearances and field 6 by appearance 4 alone. Deleting 4 must
        // therefore take 6 along but leave 7, which is what the removal cases rest on.
        AddFieldLink(a5, f7);
        e2->Appearance = a4;
        // When shared, appearance 5 is fed by no emitter but still stands in the effect, so it can
        // be linked as a fresh choice.
        e3->Appearance = shared ? a4 : a5;
        return e;
    }

    TEffectLibrary doc;
    // Borrowed pointers into doc, set anew by SetUp for each test.
    TFxNode *cone, *sphere, *basic, *perp, *gravity, *air, *plain;
};

TEST_F(EffectEditingTest, TargetsTakeTheirFamilies) {
    using F = TNodeFamily;
    using T = TLinkTarget;
    // The families each target accepts. The loop below tries all four families against every row,
    // so the empty set for None demands a refusal four times, and a family left out of a row is
    // tested as a refusal too.
    const std::map<T, std::set<F>> fits = {
        {T::Emitters, {F::Emitter}},
        {T::Miscellaneous, {F::Other}},
        {T::EmitterInstance, {F::Appearance}},
        {T::AppearanceInstance, {F::Field}},
        {T::EmptySpace, {F::Emitter, F::Other}},
        {T::None, {}},
    };
    for (const auto& [target, families] : fits)
        for (F family : {F::Other, F::Appearance, F::Emitter, F::Field}) {
            EXPECT_EQ(NodeFitsTarget(target, family), families.count(family) != 0)
                << "target " << int(target) << " family " << int(family);
        }

    auto e = Linked(false);
    // Of the instances, an emitter can take an appearance and an appearance can take fields. The
    // root (1) and a field (6) are no link targets, and neither is the instance of the plain node
    // added below.
    const std::map<std::int32_t, T> targets = {
        {1, T::None}, {2, T::EmitterInstance}, {4, T::AppearanceInstance}, {6, T::None}};
    for (const auto& [id, target] : targets) EXPECT_EQ(LinkTargetOf(*FindInstance(*e, id)), target) << id;
    EXPECT_EQ(LinkTargetOf(*AddInstance(*e, plain)), T::None);
}

TEST_F(EffectEditingTest, LinkAppearanceReplacesTheOldAppearanceByHowOftenItIsUsed) {
    struct Case {
        const char* what;
        bool shared;
        std::int32_t appearance;
        bool changed;
        std::string links;
    };
    // In the first case emitter 2 alone feeds 4, so linking 5 deletes 4 and with it field 6, while
    // 7 survives because 5 lists it. In the second, emitter 3 still feeds 4, so 4 keeps both
    // fields. Linking what is already fed must report no change and must not delete the appearance
    // as a replaced one.
    const Case cases[] = {
        {"used once: deleted with its unshared fields", false, 5, true, "o1 e2>5 e3>5 a5[7] f7"},
        {"fed by another emitter too: only unlinked", true, 5, true, "o1 e2>5 e3>4 a4[6,7] a5[7] f6 f7"},
        {"already fed", false, 4, false, "o1 e2>4 e3>5 a4[6,7] a5[7] f6 f7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = Linked(c.shared);
        // Instances are looked up by id in the effect just built, since pointers from the previous
        // case's effect died with it.
        auto* emitter = static_cast<TEmitterData*>(FindInstance(*e, 2));
        auto* appearance = static_cast<TAppearanceData*>(FindInstance(*e, c.appearance));
        EXPECT_EQ(LinkAppearance(*e, *emitter, *appearance), c.changed);
        EXPECT_EQ(Links(*e), c.links);
    }
}

// LinkExisting(parent, element) and LinkDroppedInstance(element dragged onto parent) agree.
TEST_F(EffectEditingTest, LinkingExistingInstancesTakesOnlyAppearanceToEmitterAndFieldToAppearance) {
    struct Case {
        std::int32_t parent, element;
        bool changed;
        std::string links;
    };
    const std::string unchanged = "o1 e2>4 e3>5 a4[6,7] a5[7] f6 f7";
    // Linking 6 to appearance 5 appends it, giving [7,6], and leaves it in the list of 4: a field
    // may serve several appearances. Linking 5 to emitter 2 replaces 4, which goes together with
    // field 6. The refused pairs must leave all links as they were.
    const Case cases[] = {
        {2, 5, true, "o1 e2>5 e3>5 a5[7] f7"},
        {5, 6, true, "o1 e2>4 e3>5 a4[6,7] a5[7,6] f6 f7"},
        {2, 4, false, unchanged}, // already linked
        {4, 7, false, unchanged}, // already listed
        {4, 2, false, unchanged}, // an emitter onto an appearance
        {2, 6, false, unchanged}, // a field onto an emitter
        {4, 5, false, unchanged},
        {6, 7, false, unchanged},
        {1, 2, false, unchanged}, // onto the root instance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.element << " onto " << c.parent);
        auto existing = Linked(false);
        EXPECT_EQ(
            LinkExisting(*existing, *FindInstance(*existing, c.parent), *FindInstance(*existing, c.element)),
            c.changed);
        EXPECT_EQ(Links(*existing), c.links);
        // A second effect, because the first call has already changed the first one. Note the
        // swapped arguments: LinkExisting takes the parent first, LinkDroppedInstance the dragged
        // element first.
        auto dropped = Linked(false);
        EXPECT_EQ(LinkDroppedInstance(*dropped, *FindInstance(*dropped, c.element),
                                      *FindInstance(*dropped, c.parent)),
                  c.changed);
        EXPECT_EQ(Links(*dropped), c.links);
    }
}

TEST_F(EffectEditingTest, AddNodesAtAddsWhatFitsAndLinksItToTheTarget) {
    using T = TLinkTarget;
    struct Case {
        const char* what;
        T target;
        std::int32_t targetId; // 0: none
        std::vector<TFxNode*> nodes;
        std::string links;
        std::vector<std::string> addedNodes; // ids 8, 9, ...
    };
    const std::string before = "o1 e2>4 e3>5 a4[6,7] a5[7] f6 f7";
    // Nodes that do not fit are skipped without using up an id: of {basic, plain, gravity, cone}
    // on empty space, plain gets 8 and cone 9. On emitter 2, gravity is skipped, perp becomes 8
    // and basic is ignored; the old appearance 4 and its field 6 go. The new id is 8 and not the
    // freed 4, because field 7 is still the highest id in use.
    const Case cases[] = {
        {"two emitters on empty space",
         T::EmptySpace,
         0,
         {cone, sphere},
         "o1 e2>4 e3>5 e8>- e9>- a4[6,7] a5[7] f6 f7",
         {"cone", "sphere"}},
        {"empty space takes emitters and other nodes",
         T::EmptySpace,
         0,
         {basic, plain, gravity, cone},
         "o1 o8 e2>4 e3>5 e9>- a4[6,7] a5[7] f6 f7",
         {"plain", "cone"}},
        {"emitters category",
         T::Emitters,
         0,
         {plain, sphere, perp},
         "o1 e2>4 e3>5 e8>- a4[6,7] a5[7] f6 f7",
         {"sphere"}},
        {"miscellaneous category",
         T::Miscellaneous,
         0,
         {cone, plain, air},
         "o1 o8 " + before.substr(3),
         {"plain"}},
        {"an emitter takes the first appearance only, replacing its own",
         T::EmitterInstance,
         2,
         {gravity, perp, basic},
         "o1 e2>8 e3>5 a5[7] a8[] f7",
         {"perp"}},
        {"an appearance links every field",
         T::AppearanceInstance,
         5,
         {gravity, cone, air},
         "o1 e2>4 e3>5 a4[6,7] a5[7,8,9] f6 f7 f8 f9",
         {"gravity", "air"}},
        {"an instance of another family than the target says", T::EmitterInstance, 4, {perp}, before, {}},
        {"no target instance", T::AppearanceInstance, 0, {air}, before, {}},
        {"nothing fits", T::None, 0, {cone, basic, gravity, plain}, before, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = Linked(false);
        // A target id of 0 passes null. For an instance target that means nothing is added, as the
        // "no target instance" case checks; the space and category targets need no instance.
        TNodeListData* target = c.targetId != 0 ? FindInstance(*e, c.targetId) : nullptr;
        // The return value counts the nodes added, not the nodes offered, so it equals the number
        // of expected names.
        EXPECT_EQ(AddNodesAt(*e, c.target, target, c.nodes), static_cast<int>(c.addedNodes.size()));
        EXPECT_EQ(Links(*e), c.links);
        // Linked uses ids 1 to 7, so added instances are numbered from 8 in the order their nodes
        // were given. This proves which node each new id stands for, which the link string cannot
        // show.
        for (std::size_t k = 0; k < c.addedNodes.size(); ++k) {
            const TNodeListData* added = FindInstance(*e, static_cast<std::int32_t>(8 + k));
            // Stops the test here on a missing instance, since the next line reads through the
            // pointer.
            ASSERT_NE(added, nullptr);
            EXPECT_EQ(added->Node->Name(), c.addedNodes[k]);
        }
    }
}

TEST_F(EffectEditingTest, AddLinkedInstanceLinksOnlyWhereTheNodeFits) {
    auto e = Linked(false);
    // Unlike AddNodesAt, a node that does not fit its parent is still added, just without a link:
    // field 8 appears in the result but in no appearance's list.
    TNodeListData* field = AddLinkedInstance(*e, *air, FindInstance(*e, 2)); // a field below an emitter
    EXPECT_EQ(field->Id, 8);
    // Emitter 3 drops appearance 5, which nobody else feeds, and takes the new one with id 9.
    // Field 7 survives because appearance 4 lists it as well.
    TNodeListData* appearance = AddLinkedInstance(*e, *perp, FindInstance(*e, 3));
    EXPECT_EQ(AddLinkedInstance(*e, *gravity, appearance)->Id, 10);
    // With no parent the emitter is simply added, as id 11, and feeds nothing.
    AddLinkedInstance(*e, *cone, nullptr);
    EXPECT_EQ(Links(*e), "o1 e2>4 e3>9 e11>- a4[6,7] a9[10] f6 f7 f8 f10");
}

// The appearance an emitter fed goes before the new one comes: emitter 1, appearance 2 with its field
// 3 give way to a new appearance that takes id 2 again, not 4.
TEST_F(EffectEditingTest, AReplacingAppearanceTakesTheIdsTheReplacedOneFreed) {
    // Built with explicit ids and without a root instance, so that after appearance 2 and field 3
    // are gone the highest id left is the emitter's 1 and the next free one is 2.
    TEffect e;
    e.Name = "fx";
    auto* emitter = static_cast<TEmitterData*>(CreateInstance(e, cone, 1));
    auto* old = static_cast<TAppearanceData*>(CreateInstance(e, basic, 2));
    emitter->Appearance = old;
    AddFieldLink(old, CreateInstance(e, gravity, 3));
    ASSERT_EQ(Links(e), "e1>2 a2[3] f3");
    // This deletes the old appearance and its field, so the pointer old must not be used from here
    // on.
    EXPECT_EQ(AddNodesAt(e, TLinkTarget::EmitterInstance, emitter, {perp}), 1);
    EXPECT_EQ(Links(e), "e1>2 a2[]");
    // The id alone would not prove a replacement, as the old appearance had 2 as well; the node
    // tells that this is the new one.
    EXPECT_EQ(FindInstance(e, 2)->Node, perp);
    // The same holds when adding through AddLinkedInstance: the perp instance goes first and the
    // basic one takes over id 2.
    EXPECT_EQ(AddLinkedInstance(e, *basic, emitter)->Id, 2);
}

TEST_F(EffectEditingTest, RemovingAShownInstanceDeletesItOrCutsTheLinkShown) {
    struct Case {
        const char* what;
        bool shared;
        std::int32_t instance, shownParent;
        std::string links;
    };
    // An instance with another user loses just the link to the parent it was shown under: field 7
    // leaves the list of 4 but stays in that of 5. Otherwise the instance is deleted along with
    // what it alone uses. Removing appearance 5 still leaves field 7, since 4 lists it; removing
    // emitter 2 takes 4 and field 6.
    const Case cases[] = {
        {"field listed by two appearances", false, 7, 4, "o1 e2>4 e3>5 a4[6] a5[7] f6 f7"},
        {"field listed once", false, 6, 4, "o1 e2>4 e3>5 a4[7] a5[7] f7"},
        {"appearance fed by two emitters", true, 4, 3, "o1 e2>4 e3>- a4[6,7] a5[7] f6 f7"},
        {"appearance fed once: its own fields go too", false, 5, 3, "o1 e2>4 e3>- a4[6,7] f6 f7"},
        {"emitter: the appearance only it feeds goes too", false, 2, 0, "o1 e3>5 a5[7] f7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = Linked(c.shared);
        // A shown parent of 0 passes null: the emitter is not shown below an instance that links
        // to it, so there is no link to cut.
        RemoveShownInstance(*e, *FindInstance(*e, c.instance),
                            c.shownParent != 0 ? FindInstance(*e, c.shownParent) : nullptr);
        EXPECT_EQ(Links(*e), c.links);
    }
}

// Adds effects whose tree is nested. The tree is separate from the links: these instances are
// placed below each other with SetParent and no appearance or field link is made.
class EffectTreeEditingTest : public EffectEditingTest {
protected:
    // Instances 2 cone, 3 basic, 4 gravity, 5 plain; with a root instance: "1(2(3(4))) 5",
    // without: "5 2(3(4))".
    std::unique_ptr<TEffect> Tree(bool withRoot) {
        auto e = std::make_unique<TEffect>();
        // The root instance is the one made without a library node. It must exist before instance
        // 2 can be put below it.
        TNodeListData* root = withRoot ? CreateInstance(*e, nullptr, 1) : nullptr;
        TNodeListData* i2 = CreateInstance(*e, cone, 2);
        TNodeListData* i3 = CreateInstance(*e, basic, 3);
        TNodeListData* i4 = CreateInstance(*e, gravity, 4);
        CreateInstance(*e, plain, 5);
        if (root != nullptr) SetParent(*e, root, i2);
        SetParent(*e, i2, i3);
        SetParent(*e, i3, i4);
        // Comes after all instances exist, so that root 1 stands ahead of 5 at the top level, the
        // order the move tests start from.
        MoveRootToFront(*e);
        return e;
    }
    // Keeps the order of the ids given, which matters: attaching {5, 4} gives another sibling
    // order than {4, 5} would.
    std::vector<TNodeListData*> Instances(const TEffect& e, const std::vector<std::int32_t>& ids) {
        std::vector<TNodeListData*> out;
        for (std::int32_t id : ids) out.push_back(FindInstance(e, id));
        return out;
    }
};

TEST_F(EffectTreeEditingTest, MoveInTreeTakesTheSubtreeAndRefusesLoops) {
    struct Case {
        std::int32_t moved, newParent; // 0: the top level
        bool changed;
        std::string shape;
    };
    const std::string before = "1(2(3(4))) 5";
    // A moved instance keeps its subtree and becomes the first child of its new parent: 5 below 2
    // gives "2(5 3(4))". At the top level it goes first after the root, so moving 3 there gives
    // "1(2) 3(4) 5". Moving 2 below 4, 3 or itself would close a loop and is refused, and a move
    // to the place already held reports no change.
    const Case cases[] = {
        {3, 5, true, "1(2) 5(3(4))"}, {3, 0, true, "1(2) 3(4) 5"}, {5, 2, true, "1(2(5 3(4)))"},
        {2, 4, false, before},        {2, 3, false, before},       {2, 2, false, before},
        {1, 5, false, before}, // the root instance stays where it is
        {2, 1, false, before}, // already the root's first child
        {5, 0, false, before}, // already first after the root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.moved << " below " << c.newParent);
        auto e = Tree(true);
        // Checks the starting tree first, so that a mistake in Tree is not taken for one in
        // MoveInTree.
        ASSERT_EQ(Shape(e->Tree.get()), before);
        EXPECT_EQ(
            MoveInTree(*e, *FindInstance(*e, c.moved), c.newParent ? FindInstance(*e, c.newParent) : nullptr),
            c.changed);
        EXPECT_EQ(Shape(e->Tree.get()), c.shape);
    }
}

TEST_F(EffectTreeEditingTest, AttachToRootAndDetachEntirely) {
    struct Case {
        const char* what;
        bool withRoot;
        bool attach; // else detach
        std::vector<std::int32_t> ids;
        bool changed;
        std::string shape;
    };
    // Instances are placed one after another, each in front of the last: {5, 4} below the root
    // puts 5 first, then 4 before it, giving "1(4 5 2(3))". Without a root, attaching makes one
    // with id 6, the highest id being 5. The root itself may be among the instances given and is
    // passed over. Detaching {4, 3} takes 4 out of 3 before 3 moves, so both end up at the top
    // level without children.
    const Case cases[] = {
        {"attach creates the root with the next free id", false, true, {5, 3}, true, "6(3(4) 5) 2"},
        {"attach with nothing given creates no root", false, true, {}, false, "5 2(3(4))"},
        {"attach in the given order", true, true, {5, 4}, true, "1(4 5 2(3))"},
        {"attach what already hangs below the root", true, true, {2, 1}, false, "1(2(3(4))) 5"},
        {"detach keeps the root first", true, false, {2}, true, "1 2(3(4)) 5"},
        {"detach several", true, false, {4, 3}, true, "1(2) 3 4 5"},
        {"detach what is already at the top level", true, false, {5, 1}, false, "1(2(3(4))) 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = Tree(c.withRoot);
        const auto instances = Instances(*e, c.ids);
        EXPECT_EQ(c.attach ? AttachToRoot(*e, instances) : DetachEntirely(*e, instances), c.changed);
        EXPECT_EQ(Shape(e->Tree.get()), c.shape);
    }
}

TEST_F(EffectEditingTest, MoveAppearancesMovesTheSelectionAsOneBlockNextToTheTarget) {
    struct Case {
        std::vector<int> selected; // 1-based positions, in the order given
        int target;
        bool changed;
        std::vector<std::int32_t> order;
    };
    // Moving down puts the block behind the target, moving up puts it in front. {1, 3} onto 2
    // starts above the target, so the block lands after it: 2, 1, 3, 4, 5. {4} onto 2 starts below
    // it and lands before it: 1, 4, 2, 3, 5. For {2, 5} onto 4 the selection lies on both sides,
    // and position 2 decides for down: 1, 3, 4, 2, 5.
    const Case cases[] = {
        {{1, 3}, 5, true, {2, 4, 5, 1, 3}},
        {{1, 3}, 2, true, {2, 1, 3, 4, 5}},
        {{3, 5}, 1, true, {3, 5, 1, 2, 4}},
        {{5, 3}, 1, true, {3, 5, 1, 2, 4}}, // the block keeps the render order, not the selection order
        {{2, 5}, 4, true, {1, 3, 4, 2, 5}}, // downwards, measured by the first selected one
        {{4}, 2, true, {1, 4, 2, 3, 5}},
        {{1, 3}, 3, false, {1, 2, 3, 4, 5}}, // onto a selected item
        {{}, 3, false, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.selected) + " onto " + std::to_string(c.target));
        TEffect e;
        std::vector<TAppearanceData*> at;
        // No root instance here, so the ids 1 to 5 equal the 1-based positions and the expected
        // orders can be read either way.
        for (TFxNode* node : {basic, perp, basic, perp, basic})
            at.push_back(static_cast<TAppearanceData*>(AddInstance(e, node)));
        std::vector<TAppearanceData*> selected;
        for (int p : c.selected) selected.push_back(at[p - 1]);
        EXPECT_EQ(MoveAppearances(e, selected, *at[c.target - 1]), c.changed);
        EXPECT_EQ(RenderOrder(e), c.order);
        // The move reorders the list but leaves the objects and their ids alone: pointers taken
        // before it still find the same ids.
        for (std::size_t k = 0; k < at.size(); ++k) EXPECT_EQ(at[k]->Id, static_cast<std::int32_t>(k + 1));
    }

    // A target that belongs to another effect has no place in this render order, so the move is
    // refused.
    TEffect e, other;
    auto* mine = static_cast<TAppearanceData*>(AddInstance(e, basic));
    auto* foreign = static_cast<TAppearanceData*>(AddInstance(other, basic));
    EXPECT_FALSE(MoveAppearances(e, {mine}, *foreign));
}

// ---- Scaling ----

constexpr float kFilled = 3;

// Sets every animated or single value of the node to kFilled, so that any value scaling touches shows.
void Fill(TFxNode& node) {
    // Each slot's Field is a variant of pointers into the node, so writing through it changes the
    // node itself. Kinds not named in the branches are left as they are.
    for (const TPropertySlot& slot : node.Properties())
        std::visit(
            [](auto* field) {
                using F = std::remove_pointer_t<decltype(field)>;
                if constexpr (std::is_same_v<F, TFloatAnimation> || std::is_same_v<F, TCurveAnimation>)
                    field->Init(kFilled);
                else if constexpr (std::is_same_v<F, TColorAnimation>)
                    field->Init(kFilled, kFilled, kFilled);
                else if constexpr (std::is_same_v<F, TTransformAnimation>) {
                    for (auto& component : field->Components) component.Init(kFilled);
                    field->Enabled = true; // a transform not in force holds the identity
                }
                else if constexpr (std::is_same_v<F, float> || std::is_same_v<F, std::int32_t>)
                    *field = static_cast<F>(kFilled);
            },
            slot.Field);
}

// The properties (transform components as "Name.Component") whose values differ between two nodes of
// one class.
std::set<std::string> Differences(TFxNode& a, TFxNode& b) {
    std::set<std::string> names;
    // Both nodes must be of the same class: then slot k is the same property in both lists, and
    // std::get below finds the same kind of value. With different kinds it would throw.
    const TPropertyList pa = a.Properties(), pb = b.Properties();
    for (std::size_t k = 0; k < pa.size(); ++k)
        std::visit(
            [&](auto* fa) {
                auto* fb = std::get<decltype(fa)>(pb[k].Field);
                if constexpr (std::is_same_v<std::remove_pointer_t<decltype(fa)>, TTransformAnimation>) {
                    // Transforms are compared component by component, so that a scaled translation
                    // shows apart from a rotation or scale changed by mistake.
                    for (std::size_t c = 0; c < fa->Components.size(); ++c)
                        if (!(fa->Components[c] == fb->Components[c]))
                            names.insert(std::string(pa[k].Info->Name) + "." + kTransformComponentNames[c]);
                } else if (!(*fa == *fb)) {
                    names.insert(pa[k].Info->Name);
                }
            },
            pa[k].Field);
    return names;
}

// The three names a scaled transform should yield in Differences, for example "Node_Transform."
// followed by the name of each translation component.
std::set<std::string> Translation(const std::string& property) {
    std::set<std::string> names;
    for (int c : {TranslationX, TranslationY, TranslationZ})
        names.insert(property + "." + kTransformComponentNames[c]);
    return names;
}

TEST(NodeScaling, EachClassScalesExactlyItsSizeLikeProperties) {
    const std::set<std::string> basicApp = {"BasicApp_Size"};
    const std::set<std::string> rect = {"BasicApp_Size", "RectApp_Length", "RectApp_Width", "RectApp_Scale"};
    // The properties scaled besides the node's own translation, which is expected for every class
    // and added in the loop. An empty set means that nothing else may change.
    const std::map<std::string, std::set<std::string>> scaled = {
        {"FxNode", {}},
        {"FxBasicAppearance", basicApp},
        {"FxRectAppearance", rect},
        {"FxPerpAppearance", rect},
        {"FLBeamAppearance", rect},
        {"FxOrientedAppearance", {"BasicApp_Size", "OrientedApp_Height", "OrientedApp_Width"}},
        {"FxMeshAppearance", Translation("MeshApp_ParticleTransform")},
        {"FxParticleAppearance", {}},
        {"FLDustAppearance", {}},
        {"FxConeEmitter", {"Emitter_Pressure", "ConeEmitter_MinRadius", "ConeEmitter_MaxRadius"}},
        {"FxCubeEmitter",
         {"Emitter_Pressure", "CubeEmitter_Width", "CubeEmitter_Height", "CubeEmitter_Depth"}},
        {"FxSphereEmitter", {"Emitter_Pressure", "SphereEmitter_MinRadius", "SphereEmitter_MaxRadius"}},
        {"FLDustField", {}},
        {"FLBeamField", {}},
        {"FxAirField", {}},
        {"FxCollideField", {"CollideField_Width", "CollideField_Height"}},
        {"FxGravityField", {}},
        {"FxRadialField", {"RadialField_Radius"}},
        {"FxTurbulenceField", {}},
    };
    for (std::string_view typeName : NodeTypeNames()) {
        SCOPED_TRACE(typeName);
        auto node = CreateNode(typeName);
        // The filling has to be nonzero: 3 becomes 6 under the factor 2, whereas a 0 would stay 0
        // and hide that it was scaled.
        Fill(*node);
        // The copy is taken after filling and before scaling, so scaling is the one thing that can
        // make the two differ.
        const auto original = node->Clone();
        ScaleNode(*node, 2);
        std::set<std::string> expected = Translation("Node_Transform");
        // Comparing whole sets finds both a size that was missed and a value scaled wrongly. at()
        // throws for a class missing from the table, and the size check after the loop finds a
        // table entry for a class that no longer exists.
        expected.merge(std::set<std::string>(scaled.at(std::string(typeName))));
        EXPECT_EQ(Differences(*node, *original), expected);
    }
    EXPECT_EQ(scaled.size(), NodeTypeNames().size());
}

TEST(NodeScaling, ScaledValuesAreMultipliedAndEvaluateAnew) {
    // 2 enlarges, 0 collapses everything to nothing, and 0.1 has no exact float form, so it shows
    // that each result is the plain float product.
    for (float factor : {2.0f, 0.0f, 0.1f}) {
        SCOPED_TRACE(factor);
        TFxConeEmitter cone;
        Fill(cone);
        cone.Basic.Transform.Enabled = true;
        // Evaluate first, so that a cache that scaling fails to drop would show.
        const float pressure = cone.Emitter.Pressure.GetValue(0);
        const TMatrix4 matrix = cone.Basic.Transform.GetMatrix(0);
        ScaleNode(cone, factor);
        EXPECT_EQ(cone.Emitter.Pressure.GetValue(0), pressure * factor);
        EXPECT_EQ(cone.Cone.MaxRadius.GetValue(0), kFilled * factor);
        // The spread is not a size: it stays at 3 whatever the factor.
        EXPECT_EQ(cone.Cone.MinSpread.GetValue(0), kFilled);
        const TMatrix4 scaled = cone.Basic.Transform.GetMatrix(0);
        // Row 3 of the matrix holds the translation, which must grow by the factor.
        for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(scaled.M[3][axis], matrix.M[3][axis] * factor) << axis;

        TFxPerpAppearance perp;
        Fill(perp);
        EXPECT_EQ(perp.BasicApp.Size.GetValue(0), kFilled);
        ScaleNode(perp, factor);
        // The same for values held as float animations; the cone above held its values as curves.
        // Alpha, checked afterwards, must keep its 3.
        for (const TFloatAnimation* a :
             {&perp.BasicApp.Size, &perp.Rect.Length, &perp.Rect.Width, &perp.Rect.Scale})
            EXPECT_EQ(a->GetValue(0), kFilled * factor);
        EXPECT_EQ(perp.BasicApp.Alpha.GetValue(0), kFilled);
    }
}

TEST(NodeScaling, ATransformNotInForceStaysTheIdentity) {
    // It is saved as nothing: a scaled identity (-0 after a negative factor) would not come back.
    TFxConeEmitter cone;
    ASSERT_FALSE(cone.Basic.Transform.Enabled);
    EXPECT_EQ(ScaleNode(cone, -1), 0u);
    EXPECT_EQ(cone.Basic.Transform, TTransformAnimation());
    // -0 compares equal to 0, so the comparison above would not notice it; the sign bit does.
    EXPECT_FALSE(std::signbit(cone.Basic.Transform.Components[TranslationX].GetValue(0)));
}

TEST(NodeScaling, CountsTheValuesItMadeInfiniteOrNotANumber) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    // Spoilt counts values that scaling turned infinite or into not a number, not those that were
    // so before. 1e18 times 1e20 is 1e38 and still fits a float; 1e30 times 1e20 overflows, once
    // for the key and once for the point. In the last case 0 times infinity spoils those two, and
    // three translations and two radii become infinite: 2 + 3 + 2 = 7.
    const struct {
        const char* What;
        float Pressure; // a key value and a point value of the pressure curve
        float Factor;
        std::size_t Spoilt;
    } cases[] = {
        {"products in range", 1e18f, 1e20f, 0},
        {"an overflow", 1e30f, 1e20f, 2},
        {"an overflow below", -1e30f, 1e20f, 2},
        {"infinity times 0", kInf, 0.0f, 2},
        {"-infinity times 0", -kInf, 0.0f, 2},
        {"infinity stays infinite", kInf, 2.0f, 0},
        {"not a number stays so", std::numeric_limits<float>::quiet_NaN(), 2.0f, 0},
        {"an infinite factor: 0 becomes not a number, the rest infinite", 0.0f, kInf, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TFxConeEmitter cone;
        Fill(cone); // the translation and the radii: kFilled, finite after every factor but the last
        // One key with one point, both holding the tested pressure. The two 1.0 values after it
        // are tangents, which are not scaled and so never count.
        cone.Emitter.Pressure.Keys = {{0.0f, c.Pressure, TLoop::None, {{0.0f, {c.Pressure, 1.0f, 1.0f}}}}};
        EXPECT_EQ(ScaleNode(cone, c.Factor), c.Spoilt);
    }
    // Every kind of value counts: transform curves, curves and float animations.
    TFxConeEmitter cone;
    Fill(cone);
    // 3 times the largest float overflows in each scaled value. Pressure counts once here, since
    // Fill leaves its curve with a single key value and no points.
    EXPECT_EQ(ScaleNode(cone, kMax), 6u); // three translations, pressure, two radii
    TFxPerpAppearance perp;
    Fill(perp);
    EXPECT_EQ(ScaleNode(perp, kMax), 7u); // three translations, size, length, width, scale
}

TEST(NodeScaling, CurvesKeepTimesTangentsAndLoopsFloatAnimationsKeepTimes) {
    TFxSphereEmitter sphere;
    TCurveAnimation& radius = sphere.Sphere.MaxRadius;
    radius.Keys = {
        {0.0f, 1.5f, TLoop::None, {}},
        {0.5f, 2.0f, TLoop::Oscillate, {{0.0f, {1.0f, 0.25f, -0.5f}}, {2.0f, {-4.0f, 3.0f, 7.0f}}}}};
    // The keys were written directly, so their lengths must be worked out and the cached state
    // dropped by hand before the curve is used.
    for (auto& key : radius.Keys) key.UpdateLength();
    radius.Invalidate();

    TFxBasicAppearance appearance;
    appearance.BasicApp.Size.Keys = {{0.0f, TInterpolation::Linear, {{0.0f, 1.0f}, {0.75f, -2.0f}}},
                                     {1.0f, TInterpolation::EaseIn, {{0.5f, 4.0f}}}};

    ScaleNode(sphere, 3);
    ScaleNode(appearance, 3);
    using K = TCurveAnimation::TKeyValue;
    // Only the values are tripled: the key's 2 becomes 6 and the point's -4 becomes -12, while its
    // time 2 and its tangents 3 and 7 stay.
    const std::vector<K> expectedCurve = {
        {0.0f, 4.5f, TLoop::None, {}},
        {0.5f, 6.0f, TLoop::Oscillate, {{0.0f, {3.0f, 0.25f, -0.5f}}, {2.0f, {-12.0f, 3.0f, 7.0f}}}}};
    EXPECT_EQ(radius.Keys, expectedCurve);
    // The length comes from the last point's time and must stay 2; scaled along with the values it
    // would be 6.
    EXPECT_EQ(radius.Keys[1].Length, 2.0f);

    using FK = TFloatAnimation::TKeyValue;
    // In each pair the first number is the time and stays, the second is the value: {0.75, -2}
    // becomes {0.75, -6}. The interpolation kinds are kept as well.
    const std::vector<FK> expectedFloat = {{0.0f, TInterpolation::Linear, {{0.0f, 3.0f}, {0.75f, -6.0f}}},
                                           {1.0f, TInterpolation::EaseIn, {{0.5f, 12.0f}}}};
    EXPECT_EQ(appearance.BasicApp.Size.Keys, expectedFloat);
}

} // namespace
} // namespace sparkloom
