// Effects and the document: instance ids, links, the instance tree, removal and deep copies.

#include "ALELibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sparkloom {
namespace {

// Tests for effects: instances filed in four lists, linked to one another by plain pointers and
// also hung in a sibling-linked tree. The small helpers turn that state into ids, nested strings
// or descriptions that can be compared, and ExpectConsistentTree checks tree and lists against
// each other after a change. The fixture owns one node of several families; most tests build an
// effect from these, change it, then compare ids, links and tree shape. The later tests copy
// effects and documents, and attach parents in bulk, up to a chain too deep for recursive helpers.
TEmitterData* AsEmitter(TNodeListData* i) {
    return static_cast<TEmitterData*>(i);
}
// The cast is unchecked, so the instance must have been made from a node of the appearance family;
// an instance from another list would be read as the wrong type.
TAppearanceData* AsAppearance(TNodeListData* i) {
    return static_cast<TAppearanceData*>(i);
}

std::vector<std::int32_t> Ids(const std::vector<TNodeListData*>& instances) {
    std::vector<std::int32_t> ids;
    for (const auto* i : instances) ids.push_back(i->Id);
    return ids;
}

// Equal ids collapse in the set, so comparing its size with InstanceCount shows whether ids are
// unique.
std::set<std::int32_t> IdSet(const TEffect& e) {
    const auto ids = Ids(e.AllInstances());
    return {ids.begin(), ids.end()};
}

// Direct children only, in sibling order. The order matters to callers, because SetParent puts a
// moved child first.
std::vector<TNodeListData*> Children(const TEffectTreeNode* node) {
    std::vector<TNodeListData*> out;
    for (const TEffectTreeNode* c = node->FirstChild; c != nullptr; c = c->Next) out.push_back(c->Data);
    return out;
}

// The tree as nested ids, e.g. "1(2(3)) 4".
std::string Shape(const TEffectTreeNode* node) {
    std::string s;
    // The walk starts at the children, so the top node, which carries no instance, is not printed.
    // It recurses once per level and is therefore for shallow trees; the deep chain test uses
    // Depth instead.
    for (const TEffectTreeNode* c = node->FirstChild; c != nullptr; c = c->Next) {
        if (!s.empty()) s += ' ';
        s += c->Data != nullptr ? std::to_string(c->Data->Id) : "?";
        if (c->FirstChild != nullptr) s += "(" + Shape(c) + ")";
    }
    return s;
}

// Checks the links of the tree and that it holds every instance exactly once.
void ExpectConsistentTree(const TEffect& e) {
    // A multiset, so that an instance hanging in two places is counted twice rather than hidden.
    // The equal sizes and the count of one per listed instance together mean that tree and lists
    // hold the same instances.
    std::multiset<const TNodeListData*> seen;
    // A lambda cannot name itself, so it is handed itself as the first argument. It returns void
    // because ASSERT_NE leaves the function it stands in with a plain return; here that ends one
    // level of the walk, not the whole check.
    auto walk = [&](auto&& self, const TEffectTreeNode* node) -> void {
        int count = 0;
        const TEffectTreeNode* prev = nullptr;
        for (const TEffectTreeNode* c = node->FirstChild; c != nullptr; c = c->Next) {
            EXPECT_EQ(c->Parent, node);
            EXPECT_EQ(c->Prev, prev);
            ASSERT_NE(c->Data, nullptr);
            // The link must hold both ways: the tree node names its instance, and that instance
            // names this very tree node.
            EXPECT_EQ(c->Data->TreeNode.get(), c);
            seen.insert(c->Data);
            prev = c;
            ++count;
            self(self, c);
        }
        // ChildCount covers direct children; deeper ones are compared at their own parent during
        // the recursion.
        EXPECT_EQ(node->ChildCount, count);
    };
    // Checked first, since the lines below dereference the tree. A failure leaves this helper but
    // not the test that called it.
    ASSERT_NE(e.Tree, nullptr);
    EXPECT_EQ(e.Tree->Parent, nullptr);
    EXPECT_EQ(e.Tree->Data, nullptr);
    walk(walk, e.Tree.get());
    const auto all = e.AllInstances();
    EXPECT_EQ(seen.size(), all.size());
    for (const auto* i : all) {
        EXPECT_EQ(seen.count(i), 1u) << "instance " << i->Id;
    }
}

// Everything an effect holds, with nodes named by their index in the document.
std::string Describe(const TEffectLibrary& doc, const TEffect& e) {
    std::ostringstream s;
    s << e.Name << " header";
    for (auto b : e.Header) s << ' ' << int(b);
    // A dash stands for an instance without a node, such as the root, and so stays distinct from
    // any index.
    auto node = [&](const TNodeListData& i) {
        return i.Node == nullptr ? std::string("-") : std::to_string(IndexOfNode(doc, i.Node));
    };
    for (const auto& i : e.Others) s << "\nother " << i->Id << " node " << node(*i);
    for (const auto& i : e.Emitters)
        s << "\nemitter " << i->Id << " node " << node(*i) << " feeds "
          << (i->Appearance ? std::to_string(i->Appearance->Id) : "-");
    for (const auto& i : e.Appearances) {
        s << "\nappearance " << i->Id << " node " << node(*i) << " fields";
        for (const auto* f : i->Fields) s << ' ' << f->Id;
    }
    for (const auto& i : e.Fields) s << "\nfield " << i->Id << " node " << node(*i);
    s << "\ntree " << Shape(e.Tree.get());
    return s.str();
}

// The returned pointer stays good while the document gains more nodes, because the list holds
// pointers and the node itself does not move. The document keeps ownership.
template <class T> TFxNode* AddNode(TEffectLibrary& doc, const std::string& name) {
    auto node = std::make_unique<T>();
    node->Basic.Name = name;
    doc.Nodes.push_back(std::move(node));
    return doc.Nodes.back().get();
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This is a global, so it is reset before and after a test to keep one test's value from
        // reaching the next.
        GameControlledParameter = 0.0f;
        cone = AddNode<TFxConeEmitter>(doc, "cone");
        sphere = AddNode<TFxSphereEmitter>(doc, "sphere");
        dustField = AddNode<TFLDustField>(doc, "dust field");
        basic = AddNode<TFxBasicAppearance>(doc, "basic");
        perp = AddNode<TFxPerpAppearance>(doc, "perp");
        gravity = AddNode<TFxGravityField>(doc, "gravity");
        air = AddNode<TFxAirField>(doc, "air");
        beamField = AddNode<TFLBeamField>(doc, "beam field");
        plain = AddNode<TFxNode>(doc, "plain");
    }
    void TearDown() override { GameControlledParameter = 0.0f; }

    // The fixture outlives the effects declared inside a test body, so the node pointers their
    // instances hold stay valid until those effects are gone.
    TEffectLibrary doc;
    TFxNode *cone, *sphere, *dustField, *basic, *perp, *gravity, *air, *beamField, *plain;
};

TEST_F(LibraryTest, NextInstanceIdIsOneAboveTheLargestSignedId) {
    struct Case {
        std::vector<std::int32_t> ids;
        std::int32_t expected;
    };
    // An empty effect starts at 1, but negative ids are not lifted to zero: the largest of -5 and
    // -3 is -3, which gives -2. The pair of sevens shows that CreateInstance accepts a duplicate
    // id.
    const Case cases[] = {{{}, 1}, {{5, 2, 9}, 10}, {{-5, -3}, -2}, {{0}, 1}, {{7, 7}, 8}};
    TFxNode* const nodes[] = {cone, basic, gravity, plain};
    for (const Case& c : cases) {
        TEffect e;
        // The index modulo four spreads the ids over all four lists. For 5, 2, 9 the largest id
        // sits among the fields, so a search that stopped at the emitters would give 6 instead of
        // 10.
        for (std::size_t i = 0; i < c.ids.size(); ++i) CreateInstance(e, nodes[i % 4], c.ids[i]);
        EXPECT_EQ(NextInstanceId(e), c.expected) << ::testing::PrintToString(c.ids);
    }
}

TEST_F(LibraryTest, NextInstanceIdAfterTheLargestPossibleIdIsStillUnused) {
    TEffect e;
    // One above this id does not fit in 32 bits, so the next id has to be found in another way
    // than by adding one.
    CreateInstance(e, nullptr, std::numeric_limits<std::int32_t>::max()); // a root made by the reader
    CreateInstance(e, cone, 1);
    CreateInstance(e, basic, 2);
    // Three rounds, because the instance added in one round takes up an id and the next round must
    // then come up with a different one.
    for (int n = 0; n < 3; ++n) {
        const std::int32_t id = NextInstanceId(e);
        EXPECT_EQ(FindInstance(e, id), nullptr) << id;
        AddInstance(e, gravity);
    }
    EXPECT_EQ(IdSet(e).size(), e.InstanceCount());
}

TEST_F(LibraryTest, CloseIdGapsNumbersInstancesInIdOrder) {
    TEffect e;
    // Sorted by id the instances are appearance 2, emitter 5, field 9, and they become 1, 2, 3.
    // Their creation order, emitter first, plays no part. The links are pointers, so they survive
    // the renumbering untouched.
    auto* emitter = AsEmitter(CreateInstance(e, cone, 5));
    auto* appearance = AsAppearance(CreateInstance(e, basic, 2));
    auto* field = CreateInstance(e, gravity, 9);
    emitter->Appearance = appearance;
    AddFieldLink(appearance, field);
    EXPECT_EQ(NextInstanceId(e), 10);

    CloseIdGaps(e);
    EXPECT_EQ(emitter->Id, 2);
    EXPECT_EQ(appearance->Id, 1);
    EXPECT_EQ(field->Id, 3);
    EXPECT_EQ(FindInstance(e, 1), appearance);
    EXPECT_EQ(emitter->Appearance, appearance);
    EXPECT_EQ(appearance->Fields, std::vector<TNodeListData*>{field});

    // Equal ids (a damaged file) keep the list order Others, Emitters, Appearances, Fields.
    TEffect dup;
    // Three instances share id 3. The appearance with id 1 sorts first and keeps 1; the tied ones
    // then take 2, 3 and 4 in list order.
    auto* other = CreateInstance(dup, plain, 3);
    auto* e3 = CreateInstance(dup, cone, 3);
    auto* a1 = CreateInstance(dup, basic, 1);
    auto* f3 = CreateInstance(dup, gravity, 3);
    // The lookup order differs from the renumbering order: the Others instance was created first
    // and is numbered first, yet the lookup returns the emitter.
    EXPECT_EQ(FindInstance(dup, 3), e3); // emitters are searched first
    CloseIdGaps(dup);
    EXPECT_EQ(Ids({a1, other, e3, f3}), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_F(LibraryTest, EnsureRootInstanceAddsOneNodelessRoot) {
    TEffect e;
    EnsureRootInstance(e);
    ASSERT_EQ(e.InstanceCount(), 1u);
    ASSERT_EQ(e.Others.Count(), 1u);
    TNodeListData* root = FindRootInstance(e);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Id, 1);
    EXPECT_EQ(root->Node, nullptr);
    EXPECT_EQ(root->TreeNode->Parent, e.Tree.get());

    // Calling it again must change nothing: the same root object is found and no second one is
    // added.
    EnsureRootInstance(e);
    EXPECT_EQ(e.InstanceCount(), 1u);
    EXPECT_EQ(FindRootInstance(e), root);
    ExpectConsistentTree(e);

    // An Others instance with a node is not a root.
    TEffect withPlain;
    // The root has no reserved id. It takes the next free one like other instances, so after a
    // plain instance with id 4 it gets 5.
    CreateInstance(withPlain, plain, 4);
    EXPECT_EQ(FindRootInstance(withPlain), nullptr);
    EnsureRootInstance(withPlain);
    ASSERT_NE(FindRootInstance(withPlain), nullptr);
    EXPECT_EQ(FindRootInstance(withPlain)->Id, 5);
    EXPECT_EQ(withPlain.Others.Count(), 2u);
}

TEST_F(LibraryTest, AddInstanceFilesEachNodeByItsFamily) {
    TEffect e;
    EnsureRootInstance(e);
    struct Case {
        TFxNode* node;
        // The lists have different element types, so the expected one is kept as an untyped
        // address, which is enough to compare by identity.
        const void* list;
    };
    const Case cases[] = {{cone, &e.Emitters},    {dustField, &e.Emitters}, {basic, &e.Appearances},
                          {perp, &e.Appearances}, {gravity, &e.Fields},     {beamField, &e.Fields},
                          {plain, &e.Others}};
    // The root already holds id 1. The seven cases then take 2 to 8, which gives the eight
    // instances counted at the end.
    std::int32_t expectedId = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node->Name());
        TNodeListData* i = AddInstance(e, c.node);
        EXPECT_EQ(i->Id, expectedId++);
        EXPECT_EQ(i->Node, c.node);
        EXPECT_EQ(i->TreeNode->Parent, e.Tree.get());
        EXPECT_EQ(i->TreeNode->Data, i);
        // Looks for the instance by address. Asking all four lists, not just the expected one,
        // also catches an instance filed twice.
        auto contains = [i](const auto& list) {
            return std::any_of(list.begin(), list.end(), [i](const auto& p) { return p.get() == i; });
        };
        EXPECT_EQ(contains(e.Emitters), c.list == &e.Emitters);
        EXPECT_EQ(contains(e.Appearances), c.list == &e.Appearances);
        EXPECT_EQ(contains(e.Fields), c.list == &e.Fields);
        EXPECT_EQ(contains(e.Others), c.list == &e.Others);
        if (c.list == &e.Emitters) {
            EXPECT_EQ(AsEmitter(i)->Appearance, nullptr);
        }
        if (c.list == &e.Appearances) {
            EXPECT_TRUE(AsAppearance(i)->Fields.empty());
        }
    }
    EXPECT_EQ(e.InstanceCount(), 8u);
}

// What LinkCount counts depends on the kind of instance: for a field the appearances that list it,
// for an appearance the emitters that feed it. An emitter and the root give 1 here although
// nothing points at them.
TEST_F(LibraryTest, FieldLinksHaveNoDuplicatesAndLinkCountCountsUsers) {
    TEffect e;
    EnsureRootInstance(e);
    auto* a1 = AsAppearance(AddInstance(e, basic));
    auto* a2 = AsAppearance(AddInstance(e, perp));
    auto* field = AddInstance(e, gravity);
    EXPECT_EQ(LinkCount(e, field), 0);

    EXPECT_TRUE(AddFieldLink(a1, field));
    // A repeated link is refused with false and leaves the list as it was, so the appearance still
    // counts as one user of the field. Removing a link that is not there likewise returns false.
    EXPECT_FALSE(AddFieldLink(a1, field));
    EXPECT_EQ(a1->Fields, std::vector<TNodeListData*>{field});
    EXPECT_EQ(LinkCount(e, field), 1);
    EXPECT_TRUE(AddFieldLink(a2, field));
    EXPECT_EQ(LinkCount(e, field), 2);

    EXPECT_EQ(LinkCount(e, a1), 0);
    auto* e1 = AsEmitter(AddInstance(e, cone));
    auto* e2 = AsEmitter(AddInstance(e, sphere));
    e1->Appearance = a1;
    e2->Appearance = a1;
    EXPECT_EQ(LinkCount(e, a1), 2);
    EXPECT_EQ(LinkCount(e, a2), 0);
    EXPECT_EQ(LinkCount(e, e1), 1);
    EXPECT_EQ(LinkCount(e, FindRootInstance(e)), 1);

    EXPECT_TRUE(RemoveFieldLink(a1, field));
    EXPECT_FALSE(RemoveFieldLink(a1, field));
    EXPECT_TRUE(a1->Fields.empty());
    EXPECT_EQ(LinkCount(e, field), 1);
}

// root 1; emitters e1 = 2, e2 = 3; appearances a1 = 4, a2 = 5; fields f1 = 6 (a1 only),
// f2 = 7 (a1 and a2). e1 feeds a1; e2 feeds a1 or a2.
struct LinkedEffect {
    // The effect owns the instances that the pointers below refer to, so they are valid only while
    // this object lives and until a removal takes the instance away.
    TEffect e;
    TEmitterData *e1, *e2;
    TAppearanceData *a1, *a2;
    TNodeListData *f1, *f2;
};

std::unique_ptr<LinkedEffect> BuildLinked(TFxNode* emitter, TFxNode* appearance, TFxNode* field,
                                          bool sharedAppearance) {
    auto l = std::make_unique<LinkedEffect>();
    // The order of the calls fixes the ids that the expectations rely on: the root must come first
    // to get 1, then emitters, appearances and fields follow up to 7.
    EnsureRootInstance(l->e);
    l->e1 = AsEmitter(AddInstance(l->e, emitter));
    l->e2 = AsEmitter(AddInstance(l->e, emitter));
    l->a1 = AsAppearance(AddInstance(l->e, appearance));
    l->a2 = AsAppearance(AddInstance(l->e, appearance));
    l->f1 = AddInstance(l->e, field);
    l->f2 = AddInstance(l->e, field);
    AddFieldLink(l->a1, l->f1);
    AddFieldLink(l->a1, l->f2);
    AddFieldLink(l->a2, l->f2);
    l->e1->Appearance = l->a1;
    l->e2->Appearance = sharedAppearance ? l->a1 : l->a2;
    // Besides being fed by it, the first appearance hangs below the first emitter in the tree.
    // Removing that emitter while the appearance is shared must therefore also give the appearance
    // a new parent.
    SetParent(l->e, l->e1, l->a1);
    return l;
}

TEST_F(LibraryTest, RemoveInstanceWithLinksTakesOnlyWhatNothingElseUses) {
    // The target is named, not pointed at, because each case builds its own effect and the
    // instances do not exist yet when the table is filled.
    enum Target { E1, A1, F2 };
    struct Case {
        const char* what;
        bool shared;
        Target target;
        std::set<std::int32_t> remaining;
    };
    const Case cases[] = {
        {"emitter of a shared appearance", true, E1, {1, 3, 4, 5, 6, 7}},
        {"sole emitter: its appearance and that appearance's own fields go too", false, E1, {1, 3, 5, 7}},
        {"appearance: its own fields go, its emitter stays", false, A1, {1, 2, 3, 5, 7}},
        {"field used by two appearances", false, F2, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto l = BuildLinked(cone, basic, gravity, c.shared);
        TNodeListData* target = c.target == E1   ? static_cast<TNodeListData*>(l->e1)
                                : c.target == A1 ? static_cast<TNodeListData*>(l->a1)
                                                 : l->f2;
        RemoveInstanceWithLinks(l->e, target);
        // A removal does not close the id gaps, so the survivors keep the numbers they were built
        // with and can be compared by id.
        EXPECT_EQ(IdSet(l->e), c.remaining);
        ExpectConsistentTree(l->e);
        // Links of what remains point only at instances that remain.
        for (const auto& em : l->e.Emitters)
            if (em->Appearance != nullptr) {
                EXPECT_TRUE(c.remaining.count(em->Appearance->Id)) << em->Id;
            }
        for (const auto& a : l->e.Appearances)
            for (const auto* f : a->Fields) {
                EXPECT_TRUE(c.remaining.count(f->Id)) << a->Id;
            }
    }

    // Spot checks of the links that stay.
    auto shared = BuildLinked(cone, basic, gravity, true);
    // After this call the pointer to the first emitter is dead; the checks below read only
    // instances that stay.
    RemoveInstanceWithLinks(shared->e, shared->e1);
    EXPECT_EQ(shared->e2->Appearance, shared->a1);
    EXPECT_EQ(shared->a1->Fields, (std::vector<TNodeListData*>{shared->f1, shared->f2}));

    auto sole = BuildLinked(cone, basic, gravity, false);
    RemoveInstanceWithLinks(sole->e, sole->a1);
    // The emitter outlives its appearance, so its link has to be cleared or it would point at a
    // removed instance.
    EXPECT_EQ(sole->e1->Appearance, nullptr);
    EXPECT_EQ(sole->a2->Fields, std::vector<TNodeListData*>{sole->f2});
}

TEST_F(LibraryTest, RemovingAFieldTakesItOutOfEveryAppearance) {
    TEffect e;
    EnsureRootInstance(e);
    auto* a1 = AsAppearance(AddInstance(e, basic));
    auto* a2 = AsAppearance(AddInstance(e, perp));
    auto* f1 = AddInstance(e, gravity);
    auto* f2 = AddInstance(e, air);
    auto* f3 = AddInstance(e, beamField);
    // The field to be removed stands in the middle of this list, so the check below also shows
    // that the remaining links keep their order.
    for (auto* f : {f1, f2, f3}) AddFieldLink(a1, f);
    AddFieldLink(a2, f2);
    RemoveInstance(e, f2);
    EXPECT_EQ(a1->Fields, (std::vector<TNodeListData*>{f1, f3}));
    EXPECT_TRUE(a2->Fields.empty());
    EXPECT_EQ(e.Fields.Count(), 2u);

    // A plain removal of an appearance unlinks its emitters and leaves its fields in place.
    auto* em = AsEmitter(AddInstance(e, cone));
    em->Appearance = a1;
    RemoveInstance(e, a1);
    EXPECT_EQ(em->Appearance, nullptr);
    EXPECT_EQ(e.Fields.Count(), 2u);
    ExpectConsistentTree(e);
}

TEST_F(LibraryTest, RemovingAnInstanceMovesItsChildrenToItsParent) {
    for (bool underRoot : {true, false}) {
        SCOPED_TRACE(underRoot ? "below the root instance" : "at the top level");
        TEffect e;
        EnsureRootInstance(e);
        TNodeListData* root = FindRootInstance(e);
        TNodeListData* x = AddInstance(e, plain);
        TNodeListData* c1 = AddInstance(e, cone);
        TNodeListData* c2 = AddInstance(e, basic);
        TNodeListData* grandchild = AddInstance(e, gravity);
        TNodeListData* sibling = AddInstance(e, sphere);
        // The grandchild goes below one child to show that just the direct children are lifted; it
        // must stay where it is when its grandparent is removed.
        SetParent(e, x, c1);
        SetParent(e, x, c2);
        SetParent(e, c1, grandchild);
        if (underRoot) {
            SetParent(e, root, sibling);
            SetParent(e, root, x);
        }
        ExpectConsistentTree(e);

        // Taken before the removal, because the instance and its tree node are gone afterwards and
        // the parent could no longer be reached through it.
        TEffectTreeNode* parent = x->TreeNode->Parent;
        RemoveInstance(e, x);
        ExpectConsistentTree(e);
        const auto children = Children(parent);
        for (auto* c : {c1, c2, sibling})
            EXPECT_EQ(std::count(children.begin(), children.end(), c), 1)
                << c->Id << " in " << Shape(e.Tree.get());
        EXPECT_EQ(grandchild->TreeNode->Parent, c1->TreeNode.get());
        // Six instances were made, the root included, and one was removed; the children are moved
        // up, not deleted.
        EXPECT_EQ(e.InstanceCount(), 5u);
        // Children lifted to the top level must not push the root instance out of first place.
        if (!underRoot) {
            EXPECT_EQ(e.Tree->FirstChild->Data, root) << Shape(e.Tree.get());
        }
    }
}

TEST_F(LibraryTest, SetParentMovesSubtreesAndRefusesCycles) {
    TEffect e;
    EnsureRootInstance(e);
    TNodeListData* root = FindRootInstance(e);
    TNodeListData* a = AddInstance(e, cone);
    TNodeListData* b = AddInstance(e, basic);
    TNodeListData* c = AddInstance(e, gravity);
    TNodeListData* d = AddInstance(e, air);
    // The chain is a over b over c over d. The refused moves below put an instance under one of
    // its own descendants or under itself, which would cut the loop off from the tree.
    ASSERT_TRUE(SetParent(e, a, b));
    ASSERT_TRUE(SetParent(e, b, c));
    ASSERT_TRUE(SetParent(e, c, d));
    const std::string before = Shape(e.Tree.get());

    for (auto [parent, child] : {std::pair{c, a}, std::pair{d, a}, std::pair{a, a}, std::pair{d, b}}) {
        SCOPED_TRACE(testing::Message() << child->Id << " below " << parent->Id);
        EXPECT_FALSE(SetParent(e, parent, child));
        // A refused move must leave no trace: the test runs before anything is unlinked, or the
        // child would be lost from its old place.
        EXPECT_EQ(Shape(e.Tree.get()), before);
        ExpectConsistentTree(e);
    }

    // A move takes the subtree along and puts it first among the new parent's children.
    TNodeListData* other = AddInstance(e, sphere);
    ASSERT_TRUE(SetParent(e, root, other));
    ASSERT_TRUE(SetParent(e, root, c));
    // The instance attached last comes first, so c stands before other although other was attached
    // earlier.
    EXPECT_EQ(Children(root->TreeNode.get()), (std::vector<TNodeListData*>{c, other}));
    EXPECT_EQ(Children(c->TreeNode.get()), std::vector<TNodeListData*>{d});
    EXPECT_TRUE(Children(b->TreeNode.get()).empty());

    // Back to the top level: the root instance stays first there.
    ASSERT_TRUE(SetParent(e, nullptr, c));
    EXPECT_EQ(e.Tree->FirstChild->Data, root);
    EXPECT_EQ(c->TreeNode->Parent, e.Tree.get());
    ExpectConsistentTree(e);
}

TEST_F(LibraryTest, RemoveNodeInstancesRemovesEveryInstanceOfTheNodeWithItsLinks) {
    TEffect e;
    EnsureRootInstance(e);
    auto* e1 = AsEmitter(AddInstance(e, cone));
    auto* e2 = AsEmitter(AddInstance(e, cone));
    auto* keep = AsEmitter(AddInstance(e, sphere));
    auto* a1 = AsAppearance(AddInstance(e, basic));
    auto* a2 = AsAppearance(AddInstance(e, perp));
    e1->Appearance = a1;
    e2->Appearance = a2;
    keep->Appearance = a2;
    // The ids here are 4 for the kept emitter and 6 for its appearance. Removing emitter 2 takes
    // appearance 5 along, while removing emitter 3 leaves appearance 6, which the kept emitter
    // still feeds.
    const std::int32_t keepId = keep->Id, a2Id = a2->Id;
    RemoveNodeInstances(e, cone);
    EXPECT_EQ(IdSet(e), (std::set<std::int32_t>{1, keepId, a2Id}));
    ExpectConsistentTree(e);
}

// A document with every kind of content: name map, versions, nodes, and an effect with a tree and links.
void BuildDocument(TEffectLibrary& doc) {
    doc.CrcMap = {{0x1234, "cone"}, {0x5678, "basic"}};
    doc.NodeLibraryVersion = 1.5f;
    doc.EffectLibraryVersion = 2.0f;
    TFxNode* cone = AddNode<TFxConeEmitter>(doc, "cone");
    TFxNode* basic = AddNode<TFxBasicAppearance>(doc, "basic");
    TFxNode* gravity = AddNode<TFxGravityField>(doc, "gravity");
    TFxNode* plain = AddNode<TFxNode>(doc, "plain");
    static_cast<TFxBasicAppearance*>(basic)->BasicApp.Size.Init(3);

    for (const char* name : {"first", "second"}) {
        // In each effect the ids are root 1, emitter 2, appearance 3, field 4 and plain 5. The
        // plain instance is attached to the root last and so comes first there, giving the shape
        // 1(5 2(3)) 4.
        TEffect& e = doc.Effects.emplace_back();
        e.Name = name;
        e.Header[3] = 7;
        EnsureRootInstance(e);
        TNodeListData* root = FindRootInstance(e);
        auto* em = AsEmitter(AddInstance(e, cone));
        auto* ap = AsAppearance(AddInstance(e, basic));
        auto* f = AddInstance(e, gravity);
        auto* misc = AddInstance(e, plain);
        em->Appearance = ap;
        AddFieldLink(ap, f);
        SetParent(e, root, em);
        SetParent(e, em, ap);
        SetParent(e, root, misc);
    }
}

TEST_F(LibraryTest, CopyDocumentIsIndependentOfItsSource) {
    TEffectLibrary source;
    BuildDocument(source);
    TEffectLibrary copy;
    BuildDocument(copy); // earlier content of the destination is replaced
    // With an extra node and an extra effect the destination starts out larger than the source, so
    // the size checks fail if old content is merely overwritten in part.
    AddNode<TFxAirField>(copy, "extra");
    copy.Effects.emplace_back().Name = "extra";

    CopyDocument(copy, source);
    ASSERT_EQ(copy.Nodes.size(), source.Nodes.size());
    ASSERT_EQ(copy.Effects.size(), source.Effects.size());
    EXPECT_EQ(copy.CrcMap, source.CrcMap);
    EXPECT_EQ(copy.NodeLibraryVersion, 1.5f);
    EXPECT_EQ(copy.EffectLibraryVersion, 2.0f);
    // Written down before the copy is edited, and compared with the source again at the end; a
    // pointer shared between the two documents would show as a difference.
    std::vector<std::string> sourceDescriptions;
    for (std::size_t i = 0; i < source.Effects.size(); ++i) {
        sourceDescriptions.push_back(Describe(source, source.Effects[i]));
        // Describe names nodes by their index in the document they are asked about, so an
        // instance pointing at a source node would show -1 here.
        EXPECT_EQ(Describe(copy, copy.Effects[i]), sourceDescriptions.back());
        ExpectConsistentTree(copy.Effects[i]);
    }
    for (std::size_t i = 0; i < source.Nodes.size(); ++i) {
        // A different object of the same type: the copy has to keep the derived type of a node,
        // which the cast a few lines below depends on.
        EXPECT_NE(copy.Nodes[i].get(), source.Nodes[i].get());
        EXPECT_STREQ(TypeNameOf(*copy.Nodes[i]), TypeNameOf(*source.Nodes[i]));
        EXPECT_EQ(copy.Nodes[i]->Name(), source.Nodes[i]->Name());
    }
    auto* copiedBasic = static_cast<TFxBasicAppearance*>(copy.Nodes[1].get());
    EXPECT_EQ(copiedBasic->BasicApp.Size.GetValue(0), 3.0f);

    // Change everything in the copy.
    copy.Nodes[0]->Basic.Name = "renamed";
    copiedBasic->BasicApp.Size.Keys[0].Values[0].Value = 9;
    copiedBasic->BasicApp.Size.Invalidate();
    copy.CrcMap[0].Name = "changed";
    TEffect& e = copy.Effects[0];
    e.Name = "changed";
    e.Header[0] = 1;
    // The edits touch tree, links, instance lists and nodes in turn, so that sharing in any one of
    // these parts would reach the source.
    SetParent(e, nullptr, e.Emitters.begin()->get());
    RemoveFieldLink(e.Appearances.begin()->get(), e.Fields.begin()->get());
    e.Emitters.begin()->get()->Appearance = nullptr;
    RemoveInstance(e, FindInstance(e, 5)); // the plain node's instance
    AddInstance(e, copy.Nodes[2].get());
    ClearEffect(copy.Effects[1]);

    for (std::size_t i = 0; i < source.Effects.size(); ++i)
        EXPECT_EQ(Describe(source, source.Effects[i]), sourceDescriptions[i]);
    EXPECT_EQ(source.Nodes[0]->Name(), "cone");
    EXPECT_EQ(static_cast<TFxBasicAppearance*>(source.Nodes[1].get())->BasicApp.Size.GetValue(0), 3.0f);
    EXPECT_EQ(source.CrcMap[0].Name, "cone");
}

TEST_F(LibraryTest, CopyEffectMapsNodesByTheFirstMatchingName) {
    // Declared before the effects, so that its nodes are destroyed after the instances that point
    // at them.
    TEffectLibrary target;
    TFxNode* first = AddNode<TFxBasicAppearance>(target, "dup");
    TFxNode* second = AddNode<TFxBasicAppearance>(target, "dup");
    TFxNode* targetGravity = AddNode<TFxGravityField>(target, "gravity");

    TEffect source;
    source.Name = "source";
    source.Header[15] = 0xAB;
    EnsureRootInstance(source);
    auto* fromFirst = AsAppearance(AddInstance(source, first));
    auto* fromSecond = AsAppearance(AddInstance(source, second));
    auto* field = AddInstance(source, gravity);           // "gravity" exists in the target
    auto* emitter = AsEmitter(AddInstance(source, cone)); // "cone" does not
    AddFieldLink(fromSecond, field);
    emitter->Appearance = fromSecond;
    SetParent(source, emitter, fromSecond);
    SetParent(source, FindRootInstance(source), emitter);
    // Attached last, so it comes before the emitter: the source has the shape 1(2 5(3)) 4, and the
    // copy must repeat ids and sibling order alike.
    SetParent(source, FindRootInstance(source), fromFirst);

    TEffect destination;
    EnsureRootInstance(destination);
    AddInstance(destination, plain);
    destination.Name = "old";
    CopyEffect(destination, source, target.Nodes);

    EXPECT_EQ(destination.Name, "source");
    EXPECT_EQ(destination.Header, source.Header);
    EXPECT_EQ(destination.InstanceCount(), source.InstanceCount());
    EXPECT_EQ(Shape(destination.Tree.get()), Shape(source.Tree.get()));
    ExpectConsistentTree(destination);

    // A copy keeps the ids of its source, so the counterpart of an instance can be looked up by
    // id.
    auto copyOf = [&](const TNodeListData* s) { return FindInstance(destination, s->Id); };
    EXPECT_EQ(copyOf(fromFirst)->Node, first);
    // Names decide, not pointers: the source instance used the second node, which is itself in the
    // target, yet its copy gets the first node of that name.
    EXPECT_EQ(copyOf(fromSecond)->Node, first);
    EXPECT_EQ(copyOf(field)->Node, targetGravity);
    EXPECT_EQ(copyOf(emitter)->Node, cone); // no node of that name: the source's own node
    EXPECT_EQ(FindRootInstance(destination)->Node, nullptr);

    // Links join the copies, not the source instances.
    auto* copiedEmitter = AsEmitter(copyOf(emitter));
    EXPECT_EQ(copiedEmitter->Appearance, copyOf(fromSecond));
    EXPECT_EQ(AsAppearance(copyOf(fromSecond))->Fields, std::vector<TNodeListData*>{copyOf(field)});
    EXPECT_NE(copiedEmitter, emitter);
}

TEST_F(LibraryTest, ACopyMatchesItsSourceUntilTheSourcesStructureChanges) {
    TNodeArray& nodes = doc.Nodes;
    // Built once for all cases, which is sound because the cases change effects and never the node
    // list or a node's name.
    const TNodeNameIndex names = IndexNodesByName(nodes);
    struct Case {
        const char* change;
        std::function<void(TEffect&, std::vector<TNodeListData*>&)> apply;
    };
    // Instances: 0 root, 1 emitter, 2 appearance, 3 field, 4 second appearance, 5 plain.
    const std::vector<Case> cases = {
        {"nothing", [](TEffect&, auto&) {}},
        {"the name", [](TEffect& e, auto&) { e.Name += "x"; }},
        {"the header", [](TEffect& e, auto&) { e.Header[3] = 7; }},
        {"an id", [](TEffect&, auto& i) { i[5]->Id = 99; }},
        {"a node", [&](TEffect&, auto& i) { i[4]->Node = perp; }},
        {"an emitter's appearance", [](TEffect&, auto& i) { AsEmitter(i[1])->Appearance = AsAppearance(i[4]); }},
        {"a field link", [](TEffect&, auto& i) { AddFieldLink(AsAppearance(i[4]), i[3]); }},
        {"a parent", [](TEffect& e, auto& i) { SetParent(e, i[2], i[5]); }},
        {"the sibling order", [](TEffect& e, auto& i) {
             // Under the emitter the second appearance, id 5, comes first, as it was attached
             // last. Moving id 3 away and back turns the order 5, 3 into 3, 5, while parents and
             // links end as they were.
             SetParent(e, i[0], i[2]);
             SetParent(e, i[1], i[2]); // back under the emitter, now before the second appearance
         }},
        {"an added instance", [&](TEffect& e, auto&) { AddInstance(e, plain); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TEffect source;
        source.Name = "fx";
        EnsureRootInstance(source);
        // A braced list is evaluated from left to right, so the positions 0 to 5 get the ids 1 to
        // 6. The root must already exist for the first entry.
        std::vector<TNodeListData*> i = {FindRootInstance(source), AddInstance(source, cone),
                                         AddInstance(source, basic), AddInstance(source, gravity),
                                         AddInstance(source, basic), AddInstance(source, plain)};
        AsEmitter(i[1])->Appearance = AsAppearance(i[2]);
        AddFieldLink(AsAppearance(i[2]), i[3]);
        SetParent(source, i[0], i[1]);
        SetParent(source, i[1], i[2]);
        SetParent(source, i[1], i[4]);
        TEffect copy;
        CopyEffect(copy, source, names);
        // The match must hold before the change, otherwise the mismatch expected afterwards would
        // prove nothing about that change.
        ASSERT_TRUE(EffectCopyMatches(copy, source, names));
        c.apply(source, i);
        EXPECT_EQ(EffectCopyMatches(copy, source, names), std::string(c.change) == "nothing");
        // Copying again is what makes it match.
        TEffect fresh;
        CopyEffect(fresh, source, names);
        EXPECT_TRUE(EffectCopyMatches(fresh, source, names));
    }
}

} // namespace
} // namespace sparkloom

namespace sparkloom {
namespace {

// The depth of the deepest instance, walked without recursion.
std::size_t Depth(const TEffect& e) {
    std::size_t deepest = 0;
    // The stack is kept in a vector on the heap. The top node counts as depth 0, so a top-level
    // instance has depth 1.
    std::vector<std::pair<const TEffectTreeNode*, std::size_t>> pending{{e.Tree.get(), 0}};
    while (!pending.empty()) {
        // Taken by value, because the pop on the next line destroys the element that a reference
        // would still name.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const TEffectTreeNode* c = node->FirstChild; c != nullptr; c = c->Next)
            pending.emplace_back(c, depth + 1);
    }
    return deepest;
}

TEST_F(LibraryTest, NewIdsAndRenumberingPassTheTopLevelParentIdBy) {
    // Files read parent 0x8000 as the top level, so an instance with that id could keep no children.
    TEffect e;
    // The largest id is 32,767, so one above it would be the top-level id 32,768. The next id has
    // to step over that and become 32,769.
    CreateInstance(e, plain, kTopLevelParentId - 1);
    EXPECT_EQ(NextInstanceId(e), kTopLevelParentId + 1);
    TEffect many;
    // The ids start at 7 and are all odd, so none is the even top-level id beforehand; it could
    // come up only through the renumbering.
    for (std::int32_t i = 0; i < kTopLevelParentId + 1; ++i) CreateInstance(many, plain, 2 * i + 7);
    CloseIdGaps(many);
    const auto ids = IdSet(many);
    EXPECT_EQ(ids.count(kTopLevelParentId), 0u);
    EXPECT_EQ(*ids.rbegin(), kTopLevelParentId + 2); // 32,769 instances: 32,767 ids, then two past the gap
}

TEST_F(LibraryTest, SetParentsAttachesAsSetParentOneByOneDoes) {
    // Random parents, loops and self-parents included: the same tree and the same refusals.
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int n = 1 + static_cast<int>(random() % 12);
        // The two effects get the same instances in the same order and hence the same ids, so
        // their shapes can be compared as strings.
        TEffect one, all;
        std::vector<TNodeListData*> a, b;
        for (int i = 0; i < n; ++i) {
            a.push_back(AddInstance(one, plain));
            b.push_back(AddInstance(all, plain));
        }
        std::vector<std::pair<TNodeListData*, TNodeListData*>> pairs;
        std::vector<std::size_t> refused;
        // Shuffled and then cut to a random length, possibly zero, so a child appears in at most
        // one pair. The parent is drawn freely and may be the child itself.
        std::vector<int> children(static_cast<std::size_t>(n));
        std::iota(children.begin(), children.end(), 0);
        std::shuffle(children.begin(), children.end(), random);
        children.resize(random() % (static_cast<std::size_t>(n) + 1));
        for (int child : children) {
            const int parent = static_cast<int>(random() % static_cast<unsigned>(n));
            if (!SetParent(one, a[static_cast<std::size_t>(parent)], a[static_cast<std::size_t>(child)]))
                refused.push_back(pairs.size());
            pairs.emplace_back(b[static_cast<std::size_t>(parent)], b[static_cast<std::size_t>(child)]);
        }
        EXPECT_EQ(SetParents(all, pairs), refused);
        EXPECT_EQ(Shape(all.Tree.get()), Shape(one.Tree.get()));
        ExpectConsistentTree(all);
    }
}

TEST_F(LibraryTest, AChainHundredsOfThousandsDeepIsBuiltAndCopiedWithoutRecursion) {
    // A file may hang every instance below the one before; depth must cost neither stack nor time.
    constexpr std::size_t kDepth = 200'000;
    TEffect& e = doc.Effects.emplace_back();
    e.Name = "deep";
    EnsureRootInstance(e);
    std::vector<std::pair<TNodeListData*, TNodeListData*>> pairs;
    TNodeListData* above = FindRootInstance(e);
    for (std::size_t i = 0; i < kDepth; ++i) {
        // The root holds id 1, so the chain uses 2 to 200,001 and passes the top-level parent id
        // on the way. That does no harm here, as the pairs name parents by pointer and not by id.
        TNodeListData* instance =
            CreateInstance(e, i % 2 == 0 ? plain : cone, static_cast<std::int32_t>(i + 2));
        pairs.emplace_back(above, instance);
        above = instance;
    }
    EXPECT_TRUE(SetParents(e, pairs).empty());
    // The root is at depth 1 and each link adds one level. Shape and ExpectConsistentTree are left
    // out because they recurse once per level.
    EXPECT_EQ(Depth(e), kDepth + 1);

    TEffectLibrary copy;
    CopyDocument(copy, doc);
    EXPECT_EQ(Depth(copy.Effects[0]), kDepth + 1);
    EXPECT_EQ(copy.Effects[0].InstanceCount(), kDepth + 1);
}

} // namespace
} // namespace sparkloom
