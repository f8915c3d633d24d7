// The node library window on a store of its own: categories, names, add, duplicate, delete, filter.
#include "ALEStore.h"
#include "NodeLibraryForm.h"
#include "NodeNaming.h"
#include "QtPrinters.h"
#include "QtText.h"

#include <QAction>
#include <QApplication>
#include <algorithm>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace sparkloom::test {
namespace {

// Runs the node library window on a store without the rest of the editor. Tests change the
// document either through the form's own commands or directly followed by a commit, then compare
// the tree, the selection, the menu and the history count with what is expected. The helpers find
// tree items by their text, and a commit may rebuild the tree, so items are looked up again after
// a change unless the test is about the item surviving. Direct changes reach the tree only through
// the commit.
class NodeLibrary : public ::testing::Test {
protected:
    TALEStore store;
    // Members are initialised in declaration order, so this dummy member makes the reset run after
    // the store exists and before the form is built on it. The comma expression only supplies a
    // value for the bool.
    bool reset = (store.Reset(TEffectLibrary{}), true); // the one entry the editor starts with
    TNodeLibraryForm form{store};
    int stops = 0;

    void SetUp() override {
        // Counts the calls so that the delete test can tell a real deletion, which stops the
        // preview, from one that does nothing.
        form.StopPreview = [this] { ++stops; };
    }
    QTreeWidget* Tree() { return form.NodeLibraryTree(); }
    QTreeWidgetItem* Category(const QString& text) {
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i)
            if (Tree()->topLevelItem(i)->text(0) == text) return Tree()->topLevelItem(i);
        return nullptr;
    }
    // A missing category and an empty one both give an empty list, so an empty result alone does
    // not show that the category exists.
    QStringList Children(const QString& category) {
        QStringList out;
        QTreeWidgetItem* c = Category(category);
        for (int i = 0; c != nullptr && i < c->childCount(); ++i) out << c->child(i)->text(0);
        return out;
    }
    // Searches categories as well as nodes and takes the first exact match, or null. Hidden items
    // are found too, which the filter test needs.
    QTreeWidgetItem* Item(const QString& text) {
        const auto found = Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    // Every text must match an item, as the result is used without a null check. Items are
    // selected one by one on top of a cleared selection.
    void Select(const QStringList& texts) {
        Tree()->clearSelection();
        for (const QString& t : texts) Item(t)->setSelected(true);
    }
    // Runs the popup handler first because that is what sets which entries are visible. Separators
    // are reported as "-" so that the grouping is compared too.
    std::vector<QString> VisibleMenuEntries() {
        form.ContextMenuPopup();
        std::vector<QString> out;
        for (QAction* a : form.ContextMenu()->actions())
            if (a->isVisible()) out.push_back(a->isSeparator() ? "-" : a->text());
        return out;
    }
};

TEST_F(NodeLibrary, EmptyDocumentShowsTheFourCategoriesAndOnlyAdd) {
    ASSERT_EQ(Tree()->topLevelItemCount(), 4);
    QStringList shown;
    for (int i = 0; i < 4; ++i) shown << Tree()->topLevelItem(i)->text(0);
    EXPECT_EQ(shown, (QStringList{"Appearances", "Emitters", "Fields", "Miscellaneous"}));
    // With nothing selected the separator after the hidden Edit group keeps its visible flag, so
    // the list opens with "-". Scale Node disappears together with one of the two separators
    // around it, leaving two of the three.
    EXPECT_EQ(VisibleMenuEntries(), (std::vector<QString>{"-", "Paste", "-", "Add"}));
    form.AddNode("FxConeEmitter");
    Select({"New Cone Emitter"});
    EXPECT_EQ(VisibleMenuEntries(), (std::vector<QString>{"Edit", "Duplicate", "Delete", "-", "Cut", "Copy", "Paste",
                                                          "-", "Scale Node", "-", "Add"}));
}

TEST_F(NodeLibrary, APropertyEditKeepsTheTreeAndARenameOrNewClassRebuildsIt) {
    for (const char* type : {"FxConeEmitter", "FxGravityField"}) form.AddNode(type);
    Select({"New Gravity Field"});
    QTreeWidgetItem* item = Item("New Gravity Field");
    store.Document.Nodes[1]->Basic.Lifespan = 3; // not shown in the library
    store.Commit();
    EXPECT_EQ(Item("New Gravity Field"), item); // the very same item, still selected
    EXPECT_TRUE(item->isSelected());
    store.Document.Nodes[1]->Basic.Name = "Pull";
    store.Commit();
    EXPECT_EQ(Children("Fields"), QStringList{"Pull"});
    auto cube = std::make_unique<TFxCubeEmitter>();
    cube->Basic.Name = "Pull";
    // The assignment frees the gravity field. Comparing names alone would find no difference and
    // leave Pull under Fields, so the class has to count as well.
    store.Document.Nodes[1] = std::move(cube); // same name, another class in its place
    store.Commit();
    EXPECT_EQ(Children("Fields"), QStringList{});
    EXPECT_EQ(Children("Emitters"), (QStringList{"New Cone Emitter", "Pull"}));
}

TEST_F(NodeLibrary, EditEnterAndDoubleClickOpenTheSelectedNodes) {
    std::vector<int> opened;
    form.OpenNodeProperties = [&](int index) { opened.push_back(index); };
    for (const char* type : {"FxConeEmitter", "FxGravityField", "FxBasicAppearance"}) form.AddNode(type);
    Select({"New Gravity Field", "New Cone Emitter"});
    form.ContextMenuPopup();
    ASSERT_TRUE(form.ContextMenu()->actions().front()->isVisible());
    // Edit is the first action of the menu. The order in which the nodes are opened is left free,
    // so the indices are sorted before they are compared.
    form.ContextMenu()->actions().front()->trigger();
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<int>{0, 1}));

    opened.clear();
    form.show();
    form.activateWindow();
    // Key events need an active window and a focused tree. The selection from above is still in
    // place, so Return should open the same two nodes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_Return);
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<int>{0, 1}));

    opened.clear();
    QTreeWidgetItem* item = Item("New Basic Appearance");
    Tree()->setCurrentItem(item);
    // Lets pending layout and scrolling finish before the item's rectangle is read; the assertion
    // below makes sure that the click point really hits the item.
    QApplication::processEvents();
    const QPoint at = Tree()->visualItemRect(item).center();
    ASSERT_EQ(Tree()->itemAt(at), item);
    // A double click is a click and then the second press.
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, at);
    // A single index for a click plus a double click: the plain click opens nothing.
    EXPECT_EQ(opened, (std::vector<int>{2}));
    // A category is no node.
    opened.clear();
    Tree()->setCurrentItem(Category("Fields"));
    form.TreeDoubleClick();
    EXPECT_TRUE(opened.empty());
}

TEST_F(NodeLibrary, EveryAddEntryNamesItsNodeAfterTheClassAndFilesItInItsCategory) {
    // Each row gives the type, the expected node name and the category. Two rows do not follow
    // from the type name: FLDustField is filed under Emitters, and FxRectAppearance is spelled out
    // as Rectangular.
    const struct {
        const char* Type;
        const char* Name;
        const char* Category;
    } cases[] = {
        {"FxBasicAppearance", "New Basic Appearance", "Appearances"},
        {"FLBeamAppearance", "New Beam Appearance", "Appearances"},
        {"FLDustAppearance", "New Dust Appearance", "Appearances"},
        {"FxMeshAppearance", "New Mesh Appearance", "Appearances"},
        {"FxOrientedAppearance", "New Oriented Appearance", "Appearances"},
        {"FxParticleAppearance", "New Particle Appearance", "Appearances"},
        {"FxPerpAppearance", "New Perp Appearance", "Appearances"},
        {"FxRectAppearance", "New Rectangular Appearance", "Appearances"},
        {"FxConeEmitter", "New Cone Emitter", "Emitters"},
        {"FxCubeEmitter", "New Cube Emitter", "Emitters"},
        {"FLDustField", "New Dust Field", "Emitters"},
        {"FxSphereEmitter", "New Sphere Emitter", "Emitters"},
        {"FxAirField", "New Air Field", "Fields"},
        {"FLBeamField", "New Beam Field", "Fields"},
        {"FxCollideField", "New Collide Field", "Fields"},
        {"FxGravityField", "New Gravity Field", "Fields"},
        {"FxRadialField", "New Radial Field", "Fields"},
        {"FxTurbulenceField", "New Turbulence Field", "Fields"},
        {"FxNode", "New Node", "Miscellaneous"},
    };
    for (const auto& c : cases) {
        QAction* add = form.AddAction(c.Type);
        ASSERT_NE(add, nullptr) << c.Type;
        add->trigger();
        // A new node is appended, so back() is the one just added. The std::string makes this a
        // comparison of text, not of addresses.
        EXPECT_EQ(store.Document.Nodes.back()->TypeName(), std::string(c.Type));
        EXPECT_EQ(store.Document.Nodes.back()->Name(), c.Name);
        EXPECT_TRUE(Children(c.Category).contains(c.Name)) << c.Name;
    }
    // Nineteen entries were added, one history step each, and the reset in the fixture accounts
    // for the extra one.
    EXPECT_EQ(store.HistoryCount(), std::size(cases) + 1);
}

TEST_F(NodeLibrary, NamesCountThePrefixAndTheDisplayNameRuleDropsPrefixes) {
    form.AddNode("FxSphereEmitter");
    form.AddNode("FxSphereEmitter");
    form.AddNode("FxSphereEmitter");
    EXPECT_EQ(Children("Emitters"),
              (QStringList{"New Sphere Emitter", "New Sphere Emitter (1)", "New Sphere Emitter (2)"}));
    // A leading TFx, Tfl or T is dropped in either case, then a space goes before each later
    // capital: TFx3DThing loses TFx and splits into "3 D Thing". A bare T leaves nothing.
    const std::pair<const char*, const char*> names[] = {
        {"TFxConeEmitter", "Cone Emitter"},
        {"tflDustField", "Dust Field"},
        {"TNode", "Node"},
        {"Plain", "Plain"},
        {"TFx3DThing", "3 D Thing"},
        {"T", ""},
    };
    for (const auto& [cls, display] : names) EXPECT_EQ(DisplayNameOf(cls), display) << cls;
}

// Effects find their nodes by name (files keep only the name's hash), so a repeated name would make
// one node's instances use the other after the next commit or a save and reload.
TEST_F(NodeLibrary, NewNamesAreFreeAfterNumberedNodesWereDeleted) {
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& node : store.Document.Nodes) out.push_back(node->Name());
        std::sort(out.begin(), out.end());
        return out;
    };
    auto unique = [&] {
        // The sorted copy is kept in a variable because names() returns a new vector at each call,
        // and both iterators must come from the same one. Sorting puts equal names side by side,
        // where adjacent_find can see them.
        const auto sorted = names();
        return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    };
    form.AddNode("FxGravityField");
    store.Document.Nodes[0]->Basic.Name = "A";
    store.Commit();
    const auto duplicateA = [&] {
        Select({"A"});
        form.DuplicateItemClick();
    };
    duplicateA();
    duplicateA();
    Select({"A (1)"});
    form.DeleteItemClick();
    // The document now holds A and A (2). Numbering by how many there are would give A (2) again,
    // so the new name goes past the highest number in use, to A (3); the gap at (1) is not
    // refilled.
    duplicateA();
    EXPECT_TRUE(unique());
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "A (2)", "A (3)"}));

    form.AddNode("FxAirField");
    form.AddNode("FxAirField");
    Select({"New Air Field"});
    form.DeleteItemClick();
    form.AddNode("FxAirField");
    form.AddNode("FxAirField");
    EXPECT_TRUE(unique());
    // Only "New Air Field (1)" was left after the deletion, so the two adds became (2) and (3),
    // and the next free name is (4). The bare name is not taken up again, though it is free.
    EXPECT_EQ(UniqueNodeName(store.Document, "New Air Field"), "New Air Field (4)");
}

TEST_F(NodeLibrary, DeletingAUsedNodeRemovesItsUsesAndUndoBringsBothBack) {
    form.AddNode("FxConeEmitter");
    form.AddNode("FxBasicAppearance");
    TEffect effect;
    effect.Name = "fx";
    EnsureRootInstance(effect);
    AddInstance(effect, store.Document.Nodes[0].get());
    AddInstance(effect, store.Document.Nodes[1].get());
    store.Document.Effects.push_back(std::move(effect));
    store.Commit();
    // The root instance plus one for each of the two nodes.
    ASSERT_EQ(store.Document.Effects[0].AllInstances().size(), 3u);

    // A category selected with the node is dropped from the selection at once.
    Select({"Emitters", "New Cone Emitter"});
    EXPECT_FALSE(Tree()->selectedItems().contains(Category("Emitters")));
    ASSERT_EQ(form.SelectedNodes().size(), 1u);
    form.DeleteItemClick();
    EXPECT_EQ(stops, 1);
    ASSERT_EQ(store.Document.Nodes.size(), 1u);
    EXPECT_EQ(store.Document.Nodes[0]->Name(), "New Basic Appearance");
    // The root and the appearance's instance remain; the cone's instance went with its node.
    EXPECT_EQ(store.Document.Effects[0].AllInstances().size(), 2u);
    EXPECT_TRUE(Children("Emitters").isEmpty());

    store.Undo();
    ASSERT_EQ(store.Document.Nodes.size(), 2u);
    EXPECT_EQ(store.Document.Effects[0].AllInstances().size(), 3u);
    EXPECT_EQ(Children("Emitters"), QStringList{"New Cone Emitter"});

    Tree()->clearSelection();
    Select({"Fields"});
    form.DeleteItemClick(); // only a category: nothing happens
    // The count is still 1, so a delete without a selected node returns before it stops the
    // preview.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(store.Document.Nodes.size(), 2u);
}

TEST_F(NodeLibrary, DuplicatingSelectedNodesMakesOneHistoryEntry) {
    form.AddNode("FxConeEmitter");
    form.AddNode("FxGravityField");
    form.AddNode("FxNode");
    store.Document.Nodes[1]->Basic.Name = "A";
    store.Commit();
    const std::size_t history = store.HistoryCount();
    Select({"New Cone Emitter", "A", "New Node"});
    form.DuplicateItemClick();
    EXPECT_EQ(store.HistoryCount(), history + 1);
    ASSERT_EQ(store.Document.Nodes.size(), 6u);
    EXPECT_EQ(Children("Fields"), (QStringList{"A", "A (1)"}));
    EXPECT_EQ(Children("Emitters"), (QStringList{"New Cone Emitter", "New Cone Emitter (1)"}));
    // Copies are appended in document order: the originals hold 0 to 2, so index 4 is the copy of
    // node 1, the gravity field.
    EXPECT_EQ(store.Document.Nodes[4]->TypeName(), std::string("FxGravityField"));
    // The selection follows the node objects across the commit.
    EXPECT_EQ(form.SelectedNodes().size(), 3u);
    Select({"A", "A (1)"});
    form.DuplicateItemClick();
    // A already has a (1), so its copy becomes A (2). The copy of A (1) takes that whole name as
    // its prefix and becomes A (1) (1).
    EXPECT_EQ(Children("Fields"), (QStringList{"A", "A (1)", "A (1) (1)", "A (2)"}));
}

TEST_F(NodeLibrary, UndoAndRedoLoseTheSelectionWhateverAddressesTheNewNodesGet) {
    // Undo and redo replace every node object; the allocator may hand a new node the address of a
    // freed one, which must not bring the selection back on it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        form.AddNode("FxConeEmitter");
        form.AddNode("FxGravityField");
        Select({"New Cone Emitter"});
        store.Commit(); // an ordinary commit keeps it
        ASSERT_EQ(form.SelectedNodes().size(), 1u);
        store.Undo();
        EXPECT_TRUE(form.SelectedNodes().empty());
        EXPECT_TRUE(Tree()->selectedItems().isEmpty());
        // The undo leaves the cone in the document, so it can be selected again to give the redo a
        // selection to lose.
        Select({"New Cone Emitter"});
        store.Redo();
        EXPECT_TRUE(form.SelectedNodes().empty());
        EXPECT_TRUE(Tree()->selectedItems().isEmpty());
        // The next round needs an empty document, or its cone would be named "New Cone Emitter
        // (1)" and the lookup by plain name would hit the wrong node.
        store.Reset(TEffectLibrary{});
    }
}

TEST_F(NodeLibrary, KeysWorkAfterAPopupHidTheirEntries) {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Tree()->setFocus();
    form.AddNode("FxConeEmitter");
    Tree()->clearSelection();
    form.ContextMenuPopup(); // nothing selected: Duplicate and Delete are hidden
    Select({"New Cone Emitter"});
    // Qt does not fire the shortcut of a hidden action. No popup has run since the selection was
    // made, so the key works only if the entries did not stay hidden after the last one.
    QTest::keyClick(Tree(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(Children("Emitters"), (QStringList{"New Cone Emitter", "New Cone Emitter (1)"}));
    Select({"New Cone Emitter", "New Cone Emitter (1)"});
    QTest::keyClick(Tree(), Qt::Key_Delete);
    EXPECT_TRUE(store.Document.Nodes.empty());
}

TEST_F(NodeLibrary, CollapsedCategoriesStayCollapsedAndEmptyOnesOpenAgain) {
    form.AddNode("FxAirField");
    Category("Fields")->setExpanded(false);
    Category("Emitters")->setExpanded(false); // empty: expanded again at the next rebuild
    // Adding the cone rebuilds the tree. Fields held a node when it was collapsed and stays
    // closed, while Emitters was empty and opens, so that the new node can be seen.
    form.AddNode("FxConeEmitter");
    EXPECT_FALSE(Category("Fields")->isExpanded());
    EXPECT_TRUE(Category("Emitters")->isExpanded());
}

TEST_F(NodeLibrary, TheFilterAppliesToNodesAddedLater) {
    form.AddNode("FxConeEmitter");
    form.NodeLibraryFilterEdit()->setText("cone");
    form.AddNode("FxAirField");
    EXPECT_FALSE(Item("New Cone Emitter")->isHidden());
    // The filter text was set before this node existed, so it has to be applied again when the
    // tree is rebuilt. "cone" also matches "Cone", so case does not count.
    EXPECT_TRUE(Item("New Air Field")->isHidden());
    // The only node under Fields is filtered out, which hides the category as well.
    EXPECT_TRUE(Category("Fields")->isHidden());
    form.ClearFilter();
    EXPECT_FALSE(Item("New Air Field")->isHidden());
    EXPECT_FALSE(Category("Fields")->isHidden());
}

} // namespace
} // namespace sparkloom::test
