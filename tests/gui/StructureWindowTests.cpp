// The effect structure windows in the whole editor: effect nodes, effect transforms, render order
// and node scaling, driven through their menus, handlers and drops.
#include "DeepChain.h"
#include "EditorFixture.h"
#include "EffectsForm.h"
#include "JsonInterchange.h"
#include "NodeDrag.h"
#include "NodeLibraryForm.h"
#include "NodeLinkingForm.h"
#include "NodePropertiesForm.h"
#include "NodeScalingForm.h"
#include "RenderOrderForm.h"
#include "TransformForm.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>

namespace sparkloom::test {
namespace {

// Library: 0 emitter "Spark", 1 emitter "Ember", 2 appearance "Glow", 3 field "Pull", 4 plain node
// "Anchor", 5 appearance "Smoke". Effect "fx": root, [2] Spark feeding [3] Glow acted on by [4] Pull,
// and [5] Anchor below the root.
TEffectLibrary Document() {
    // The nodes are owned through unique_ptr, so their addresses stay the same while the list
    // grows and when the finished document is moved out.
    TEffectLibrary doc;
    auto add = [&](std::unique_ptr<TFxNode> node, const char* name) {
        node->Basic.Name = name;
        doc.Nodes.push_back(std::move(node));
    };
    add(std::make_unique<TFxConeEmitter>(), "Spark");
    add(std::make_unique<TFxSphereEmitter>(), "Ember");
    add(std::make_unique<TFxBasicAppearance>(), "Glow");
    add(std::make_unique<TFxGravityField>(), "Pull");
    add(std::make_unique<TFxNode>(), "Anchor");
    add(std::make_unique<TFxBasicAppearance>(), "Smoke");
    TEffect& fx = doc.Effects.emplace_back();
    fx.Name = "fx";
    // The root comes first, so the other instances are numbered from 2 in the order they are
    // added: Spark 2, Glow 3, Pull 4, Anchor 5. The tests find rows by these numbers, so a changed
    // order here changes the expected texts.
    EnsureRootInstance(fx);
    // The casts hold only because node 0 is an emitter and node 2 an appearance; reordering the
    // library above would make them invalid.
    auto* spark = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes[0].get()));
    auto* glow = static_cast<TAppearanceData*>(AddInstance(fx, doc.Nodes[2].get()));
    spark->Appearance = glow;
    AddFieldLink(glow, AddInstance(fx, doc.Nodes[3].get()));
    // Anchor alone gets a parent. Spark, Glow and Pull stay unattached and therefore stand at the
    // top level of the transform tree.
    SetParent(fx, FindRootInstance(fx), AddInstance(fx, doc.Nodes[4].get()));
    return doc;
}

// Runs each test in a started editor that holds a fresh Document. The structure windows stay empty
// and disabled until Preview names an effect.
class StructureWindows : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        Start();
        Editor->Store.Reset(Document());
    }
    // Takes an index into the document's effects. Setting the field alone tells the windows
    // nothing; Notify makes them fill themselves.
    void Preview(int effect) {
        Editor->Store.PreviewedEffect = effect;
        Editor->Store.Notify();
    }
    TNodeLinkingForm& Nodes() { return *Main().Windows().NodeLinking; }
    TTransformForm& Transforms() { return *Main().Windows().Transforms; }
    TRenderOrderForm& RenderOrder() { return *Main().Windows().RenderOrder; }
    /// What a drag from the node library carries now.
    std::unique_ptr<QMimeData> LibraryDrag() {
        // Takes ownership of the payload that DragData returns. Used as a temporary in a CanDrop
        // or Drop call, it lives until the end of that statement.
        return std::unique_ptr<QMimeData>(Main().Windows().NodeLibrary->DragData());
    }
    // Looked up at each call, because undo and redo put new objects into the document and a
    // reference kept across them could dangle.
    TEffect& Fx() { return Editor->Store.Document.Effects.front(); }
    // Returns the first row in tree order whose first column matches exactly, nested and hidden
    // rows included, or null if there is none.
    static QTreeWidgetItem* Find(QTreeWidget* tree, const QString& text) {
        for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
            if ((*it)->text(0) == text) return *it;
        return nullptr;
    }
    // Lists the rows in tree order with two spaces for each ancestor, so one list checks order and
    // nesting together. Pull below Glow, Spark and "Emitters" has three ancestors and gets six
    // spaces.
    static QStringList Texts(QTreeWidget* tree) {
        QStringList texts;
        for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
            QString indent;
            for (QTreeWidgetItem* p = (*it)->parent(); p != nullptr; p = p->parent()) indent += "  ";
            texts << indent + (*it)->text(0);
        }
        return texts;
    }
    // Leaves out hidden actions and writes a separator as "-", so a menu can be compared with a
    // plain list.
    static QStringList Visible(QMenu* menu) {
        QStringList texts;
        for (const QAction* a : menu->actions())
            if (a->isVisible()) texts << (a->isSeparator() ? "-" : a->text());
        return texts;
    }
    // Replaces the selection with the named rows. Each text must match a row exactly, since the
    // result of Find is used directly.
    void Select(QTreeWidget* tree, const QStringList& texts) {
        tree->clearSelection();
        for (const QString& text : texts) Find(tree, text)->setSelected(true);
    }
    // Tests compare this before and after an action: one more means a single undo step, the same
    // number means nothing was recorded.
    std::size_t History() const { return Editor->Store.HistoryCount(); }
};

TEST_F(StructureWindows, WithoutAPreviewedEffectTheWindowsAreDisabledAndEmpty) {
    struct {
        QWidget* window;
        const char* caption;
    } windows[] = {{&Nodes(), "Nodes"}, {&Transforms(), "Transforms"}, {&RenderOrder(), "Render Order"}};
    for (const auto& w : windows) {
        EXPECT_FALSE(w.window->isEnabled()) << w.caption;
        EXPECT_EQ(w.window->windowTitle(), w.caption);
    }
    EXPECT_EQ(Nodes().NodeLinkingTree()->topLevelItemCount(), 0);
    EXPECT_EQ(Transforms().TransformTree()->topLevelItemCount(), 0);
    EXPECT_EQ(RenderOrder().AppearancesList()->count(), 0);

    Preview(0);
    for (const auto& w : windows) {
        EXPECT_TRUE(w.window->isEnabled()) << w.caption;
        EXPECT_EQ(w.window->windowTitle(), QString(w.caption) + " - fx");
    }
    // The two trees show the same effect in different shapes. Here rows nest by link, from the
    // emitter to its appearance to the field acting on it; the transform tree below nests by
    // parent.
    EXPECT_EQ(Texts(Nodes().NodeLinkingTree()),
              (QStringList{"Emitters", "  [2] Spark", "    [3] Glow", "      [4] Pull", "Miscellaneous",
                           "  [5] Anchor"}));
    EXPECT_EQ(Texts(Transforms().TransformTree()),
              (QStringList{"<Root>", "  [5] Anchor", "[2] Spark", "[3] Glow", "[4] Pull"}));
    EXPECT_EQ(RenderOrder().AppearancesList()->item(0)->text(), "[3] Glow");
}

TEST_F(StructureWindows, TheNodesMenuOffersWhatFitsWhereItOpens) {
    Preview(0);
    QTreeWidget* tree = Nodes().NodeLinkingTree();
    // One place to open the menu, the entries visible there, and the library nodes its "New"
    // submenu offers.
    struct Case {
        const char* at;
        QStringList entries;
        QStringList newEntries;
    };
    // What "New" lists depends on the row: Glow is an appearance and takes fields, so it offers
    // Pull, while a category offers library nodes of its own kind.
    const std::vector<Case> cases{
        // Not on an emitter that feeds an appearance already, nor on a field or another instance.
        {"[2] Spark", {"Edit", "Remove", "Close ID Gaps"}, {}},
        {"[4] Pull", {"Edit", "Remove", "Close ID Gaps"}, {}},
        {"[5] Anchor", {"Edit", "Remove", "Close ID Gaps"}, {}},
        {"[3] Glow", {"Edit", "Remove", "-", "Add", "Close ID Gaps"}, {"Pull"}},
        {"Emitters", {"Add", "Close ID Gaps"}, {"Spark", "Ember"}},
        {"Miscellaneous", {"Add", "Close ID Gaps"}, {"Anchor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        QTreeWidgetItem* item = Find(tree, c.at);
        tree->clearSelection();
        item->setSelected(true);
        Nodes().ContextMenuPopup(item);
        EXPECT_EQ(Visible(Nodes().ContextMenu()), c.entries);
        // The Add menu must exist even where its entry is hidden, because its submenus are
        // searched in every case.
        QMenu* add = Nodes().ContextMenu()->findChild<QMenu*>();
        QStringList offered;
        for (QMenu* sub : add->findChildren<QMenu*>())
            if (sub->title() == "New")
                for (const QAction* a : sub->actions()) offered << a->text();
        // An exact comparison also catches leftovers from the popup before: "Emitters" must not
        // still offer the Pull that was listed for Glow.
        EXPECT_EQ(offered, c.newEntries);
    }
}

TEST_F(StructureWindows, LibraryNodesDroppedOnEmptySpaceAddInstancesInOneStep) {
    Preview(0);
    QTreeWidget* library = Main().Windows().NodeLibrary->NodeLibraryTree();
    library->clearSelection();
    for (const char* name : {"Spark", "Ember"}) Find(library, name)->setSelected(true);
    ASSERT_EQ(Main().Windows().NodeLibrary->SelectedNodes().size(), 2u);
    const std::size_t history = History();
    // A null target stands for the empty space of the tree.
    ASSERT_TRUE(Nodes().CanDrop(library, LibraryDrag().get(), nullptr));
    Nodes().Drop(library, LibraryDrag().get(), nullptr);
    // Two nodes were dropped, yet a single undo step must cover both. Their instances take the
    // next free numbers, 6 and 7.
    EXPECT_EQ(History(), history + 1);
    EXPECT_EQ(Fx().Emitters.Count(), 3u);
    EXPECT_NE(Find(Nodes().NodeLinkingTree(), "[6] Spark"), nullptr);
    EXPECT_NE(Find(Nodes().NodeLinkingTree(), "[7] Ember"), nullptr);
    // An appearance fits an emitter; nothing from outside the editor is taken.
    library->clearSelection();
    Find(library, "Smoke")->setSelected(true);
    // Spark 6 was just added and feeds no appearance yet, so Smoke fits there; the "Emitters"
    // category refuses it.
    EXPECT_TRUE(Nodes().CanDrop(library, LibraryDrag().get(), Find(Nodes().NodeLinkingTree(), "[6] Spark")));
    EXPECT_FALSE(Nodes().CanDrop(library, LibraryDrag().get(), Find(Nodes().NodeLinkingTree(), "Emitters")));
    EXPECT_FALSE(Nodes().CanDrop(nullptr, nullptr, nullptr));
    EXPECT_FALSE(Nodes().CanDrop(Main().Windows().NodeLibrary->NodeLibraryFilterEdit(), nullptr, nullptr));
    // Nodes of another editor's document, of this document before an undo, or a damaged payload are
    // refused, whatever widget the drag seems to come from.
    TALEStore other;
    // The second store holds equal content, so the dragged node would exist here too. The refusal
    // must rest on where the node comes from, not on how it looks.
    other.Reset(Document());
    const auto foreign = NodesDragData(other, {other.Document.Nodes[1].get()});
    EXPECT_FALSE(Nodes().CanDrop(library, foreign.get(), Find(Nodes().NodeLinkingTree(), "[6] Spark")));
    // Kept across an undo and a redo that end in the same content. The nodes are new objects by
    // then, so the old payload must no longer be accepted.
    const auto earlier = LibraryDrag();
    Main().UndoItemClick();
    Main().RedoItemClick();
    EXPECT_FALSE(Nodes().CanDrop(library, earlier.get(), Find(Nodes().NodeLinkingTree(), "[6] Spark")));
    Find(library, "Smoke")->setSelected(true); // the nodes are new objects: selected anew
    EXPECT_TRUE(Nodes().CanDrop(library, LibraryDrag().get(), Find(Nodes().NodeLinkingTree(), "[6] Spark")));
    for (const char* bytes : {"", "1 2", "x y z 0", "garbage"}) {
        QMimeData damaged;
        // The first 8 bytes come from a good payload and only the rest is replaced, so the reader
        // gets past the beginning before it meets the damage.
        damaged.setData(kNodesMimeType, QByteArray(LibraryDrag()->data(kNodesMimeType)).left(8) + bytes);
        EXPECT_FALSE(Nodes().CanDrop(library, &damaged, nullptr)) << bytes;
    }
    QMimeData beyond; // a node index past the document's nodes
    // The entry for Smoke is still valid; one bad index is enough to refuse the whole payload.
    beyond.setData(kNodesMimeType, LibraryDrag()->data(kNodesMimeType) + " 999");
    EXPECT_FALSE(Nodes().CanDrop(library, &beyond, nullptr));
}

// Drops and links that change nothing leave a playing preview running; a real change stops it.
TEST_F(StructureWindows, OnlyARealChangeStopsThePreview) {
    Preview(0);
    int stops = 0;
    // The two forms have different types, so the list spells out their common base; the compiler
    // could not deduce it. The handler is replaced by a counter.
    for (TEffectStructureForm* form : std::initializer_list<TEffectStructureForm*>{&Nodes(), &Transforms()})
        form->StopPreview = [&stops] { ++stops; };
    QTreeWidget* nodes = Nodes().NodeLinkingTree();
    QTreeWidget* library = Main().Windows().NodeLibrary->NodeLibraryTree();
    const std::size_t history = History();
    // The appearance dragged onto the emitter it already feeds.
    nodes->setCurrentItem(Find(nodes, "[3] Glow"), 0, QItemSelectionModel::NoUpdate);
    // A drag within the window is read from the tree's current item, so no payload is passed.
    // NoUpdate moved the current item without touching the selection.
    Nodes().Drop(nodes, nullptr, Find(nodes, "[2] Spark"));
    // The field an appearance already lists, linked again through "Existing".
    Nodes().AddExisting(FindInstance(Fx(), 3), FindInstance(Fx(), 4));
    // An instance dropped where it stands in the instance tree.
    QTreeWidget* tree = Transforms().TransformTree();
    tree->setCurrentItem(Find(tree, "[5] Anchor"), 0, QItemSelectionModel::NoUpdate);
    Transforms().Drop(tree, nullptr, Find(tree, "<Root>"));
    // Attach to Root of what hangs below the root already.
    Select(tree, {"[5] Anchor"});
    Transforms().AttachToRootClick();
    // Four actions have run and each asked for what was already there, so neither a stop nor an
    // undo step may appear.
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(History(), history);

    library->clearSelection();
    Find(library, "Ember")->setSelected(true);
    Nodes().Drop(library, LibraryDrag().get(), nullptr);
    // The new Ember instance is a real change. It also shows that the counter is connected, so the
    // 0 above means something.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(History(), history + 1);
}

// A library appearance dropped on an emitter that feeds one replaces it (with the field only it
// had), and the status bar says what went; Undo brings it back.
TEST_F(StructureWindows, AReplacedAppearanceIsNamedAndComesBackWithUndo) {
    Preview(0);
    QTreeWidget* nodes = Nodes().NodeLinkingTree();
    QTreeWidget* library = Main().Windows().NodeLibrary->NodeLibraryTree();
    library->clearSelection();
    Find(library, "Smoke")->setSelected(true);
    Nodes().Drop(library, LibraryDrag().get(), Find(nodes, "[2] Spark"));
    EXPECT_NE(Find(nodes, "[6] Smoke"), nullptr);
    // Only Glow listed this field, so it goes together with Glow when Smoke takes the place.
    EXPECT_EQ(Find(nodes, "[4] Pull"), nullptr);
    const QString message = Main().statusBar()->currentMessage();
    EXPECT_TRUE(message.contains("[3] Glow") && message.contains("[4] Pull")) << message.toStdString();
    // One undo has to bring both back, so removing Glow and Pull and adding Smoke must form one
    // step.
    Main().UndoItemClick();
    EXPECT_NE(Find(nodes, "[3] Glow"), nullptr);
    EXPECT_NE(Find(nodes, "[4] Pull"), nullptr);
}

// A chain of instances tens of thousands deep: Qt lays out, sorts, expands and deletes nested items
// recursively, so the items nest only so deep and the deeper instances stand below the deepest item
// with their depth; the filter finds the deepest one; a property edit leaves the tree as it is.
TEST_F(StructureWindows, AnInstanceChainThirtyThousandDeepShowsFiltersAndEdits) {
    TEffect& fx = Fx();
    // Adds 30,000 instances numbered from 100, so the last is 100 + 30,000 - 1 = 30099. With the
    // root at depth 1 the first of them is at depth 2 and the last at 30001.
    HangChain(fx, Editor->Store.Document.Nodes[4].get(), 30'000, 100);
    Editor->Store.Commit();
    Preview(0);
    QTreeWidget* tree = Transforms().TransformTree();
    int items = 0, deepest = 0;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it, ++items) {
        // Counts from 1 for a top-level row. Walking up from every item stays cheap only because
        // the nesting is limited.
        int depth = 1;
        for (const QTreeWidgetItem* p = (*it)->parent(); p != nullptr; p = p->parent()) ++depth;
        deepest = std::max(deepest, depth);
    }
    // Every instance keeps a row of its own, however deep it is; the limit changes where a row
    // stands, not whether it exists.
    EXPECT_EQ(items, static_cast<int>(fx.InstanceCount()));
    // The instances past the limit all hang side by side below the deepest nested item, which adds
    // exactly one level.
    EXPECT_EQ(deepest, TTransformForm::kMaxNestedItems + 1);
    QTreeWidgetItem* last = Find(tree, "[30099] Anchor (depth 30001)");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(ItemInstance(last), FindInstance(fx, 30099));

    Transforms().TransformTreeFilterEdit()->setText("30099");
    // The row found before filtering is still the one in the tree: the filter hides and shows rows
    // and does not replace them.
    EXPECT_FALSE(last->isHidden());
    EXPECT_TRUE(Find(tree, "[5] Anchor")->isHidden());
    Transforms().TransformTreeFilterEdit()->clear();

    // Changes a property of the library node the chain is made from and leaves parents and links
    // alone.
    Editor->Store.Document.Nodes[4]->Basic.Lifespan = 2;
    Editor->Store.Commit();
    EXPECT_EQ(Find(tree, "[30099] Anchor (depth 30001)"), last); // the same item: nothing rebuilt
    // A structure edit deep in the chain shows at once.
    Select(tree, {"[30099] Anchor (depth 30001)"});
    Transforms().DetachEntirelyClick();
    // Without a parent it stands at the top level, so the depth note disappears from its text.
    EXPECT_NE(Find(tree, "[30099] Anchor"), nullptr);
    // Clears the document while the chain is still shown, so taking down thousands of deep
    // instances is tested as well.
    Main().NewItemClick();
}

TEST_F(StructureWindows, SelectionsSurviveRebuildsUndoAndRedo) {
    Preview(0);
    QTreeWidget* nodes = Nodes().NodeLinkingTree();
    QTreeWidget* transforms = Transforms().TransformTree();
    Select(nodes, {"[3] Glow", "[5] Anchor"});
    Select(transforms, {"[4] Pull"});
    // Categories and the root instance never stay selected.
    Find(nodes, "Emitters")->setSelected(true);
    Find(transforms, "<Root>")->setSelected(true);
    // The selection is remembered by instance number. Rows and instances are replaced during
    // rebuilds, so pointers to them could not carry it over.
    EXPECT_EQ(Nodes().SelectedIds, (std::vector<std::int32_t>{3, 5}));
    EXPECT_EQ(Transforms().SelectedIds, (std::vector<std::int32_t>{4}));

    Fx().Name = "renamed";
    Editor->Store.Commit();
    // The commit, the undo and the redo each refresh the windows, so the selection has to survive
    // three times.
    Main().UndoItemClick();
    Main().RedoItemClick();
    auto selected = [](QTreeWidget* tree) {
        QStringList texts;
        for (const QTreeWidgetItem* item : tree->selectedItems()) texts << item->text(0);
        // selectedItems() promises no order, so the texts are sorted before they are compared.
        texts.sort();
        return texts;
    };
    EXPECT_EQ(selected(nodes), (QStringList{"[3] Glow", "[5] Anchor"}));
    EXPECT_EQ(selected(transforms), QStringList{"[4] Pull"});
    EXPECT_EQ(Nodes().windowTitle(), "Nodes - renamed");
}

TEST_F(StructureWindows, RemoveAndCloseIdGapsAreOneStepEach) {
    Preview(0);
    Select(Nodes().NodeLinkingTree(), {"[2] Spark"});
    std::size_t history = History();
    Nodes().RemoveItemClick(); // takes its appearance along, and the field only that appearance lists
    EXPECT_EQ(History(), history + 1);
    EXPECT_EQ(Texts(Nodes().NodeLinkingTree()), (QStringList{"Emitters", "Miscellaneous", "  [5] Anchor"}));
    // Numbers 2, 3 and 4 are free after the removal, so Anchor moves from 5 down to 2.
    Nodes().CloseIdGapsClick();
    EXPECT_EQ(History(), history + 2);
    EXPECT_EQ(Texts(Nodes().NodeLinkingTree()), (QStringList{"Emitters", "Miscellaneous", "  [2] Anchor"}));
}

TEST_F(StructureWindows, ANewEffectShowsOnlyTheRootWhichCannotBeUsed) {
    Main().Windows().Effects->AddItemClick();
    // The document already has "fx" at index 0, so the added effect is at index 1.
    Preview(1);
    QTreeWidget* tree = Transforms().TransformTree();
    EXPECT_EQ(Texts(tree), QStringList{"<Root>"});
    tree->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    // The root cannot be selected but can still be the current item, from which a drag would
    // start, so CanDrop has to refuse it itself.
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_FALSE(Transforms().CanDrop(tree, nullptr, nullptr));
}

TEST_F(StructureWindows, TransformMenuAndMovesFollowTheTree) {
    Preview(0);
    QTreeWidget* tree = Transforms().TransformTree();
    Select(tree, {"[5] Anchor"});
    Transforms().ContextMenuPopup();
    EXPECT_EQ(Visible(Transforms().ContextMenu()),
              (QStringList{"Detach entirely", "Edit", "-", "Close ID Gaps"}));
    std::size_t history = History();
    // Anchor starts below the root, so the menu offered detaching. Once it has no parent, "Attach
    // to Root" takes that place.
    Transforms().DetachEntirelyClick();
    EXPECT_EQ(History(), history + 1);
    Select(tree, {"[5] Anchor"});
    Transforms().ContextMenuPopup();
    EXPECT_EQ(Visible(Transforms().ContextMenu()),
              (QStringList{"Attach to Root", "Edit", "-", "Close ID Gaps"}));

    // Dragging moves the focused item only, never into its own subtree.
    Select(tree, {"[2] Spark", "[3] Glow"});
    tree->setCurrentItem(Find(tree, "[2] Spark"), 0, QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(Transforms().CanDrop(tree, nullptr, Find(tree, "[5] Anchor")));
    Transforms().Drop(tree, nullptr, Find(tree, "[5] Anchor"));
    // Glow was selected too but stays at the top level; only the current item, Spark, went below
    // Anchor.
    EXPECT_EQ(Texts(tree), (QStringList{"<Root>", "[3] Glow", "[4] Pull", "[5] Anchor", "  [2] Spark"}));
    tree->setCurrentItem(Find(tree, "[5] Anchor"), 0, QItemSelectionModel::NoUpdate);
    // Spark is now a child of Anchor, so this drop would close a loop of parents.
    EXPECT_FALSE(Transforms().CanDrop(tree, nullptr, Find(tree, "[2] Spark")));
    EXPECT_FALSE(Transforms().CanDrop(Nodes().NodeLinkingTree(), nullptr, nullptr));
    // Onto empty space: the top level, where it stands first after "<Root>" already; no change, no step.
    history = History();
    Transforms().Drop(tree, nullptr, nullptr);
    EXPECT_EQ(History(), history);
    tree->setCurrentItem(Find(tree, "[2] Spark"), 0, QItemSelectionModel::NoUpdate);
    Transforms().Drop(tree, nullptr, nullptr);
    EXPECT_EQ(History(), history + 1);
    // "<Root>" stays the first row even after another instance was dropped at the top level.
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "<Root>");
    EXPECT_EQ(Find(tree, "[2] Spark")->parent(), nullptr);
}

TEST_F(StructureWindows, RenderOrderDropsMoveTheSelectionAsABlock) {
    TEffect& fx = Fx();
    // The four copies of Smoke are numbered 6 to 9 and follow Glow, so the list starts as 3, 6, 7,
    // 8, 9.
    for (int i = 0; i < 4; ++i) AddInstance(fx, Editor->Store.Document.Nodes[5].get());
    Editor->Store.Commit();
    Preview(0);
    QListWidget* list = RenderOrder().AppearancesList();
    auto order = [&] {
        QStringList texts;
        for (int row = 0; row < list->count(); ++row) texts << list->item(row)->text().left(3);
        return texts;
    };
    ASSERT_EQ(order(), (QStringList{"[3]", "[6]", "[7]", "[8]", "[9]"}));
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    const std::size_t history = History();
    RenderOrder().Drop(list, list->item(2)); // onto a selected item: nothing
    EXPECT_EQ(History(), history);
    // Rows [3] and [7] are taken out, leaving 6, 8, 9, and go in behind the target [9] in their
    // own order, which gives 6, 8, 9, 3, 7.
    RenderOrder().Drop(list, list->item(4));
    EXPECT_EQ(History(), history + 1);
    EXPECT_EQ(order(), (QStringList{"[6]", "[8]", "[9]", "[3]", "[7]"}));
    Main().NewItemClick();
    EXPECT_EQ(list->count(), 0);
}

TEST_F(StructureWindows, ScalingAppliesOnceAndTheCloseButtonScalesNothing) {
    TNodeScalingForm& scaling = *Main().Windows().NodeScaling;
    EXPECT_EQ(scaling.windowTitle(), "Node Scaling");
    EXPECT_EQ(scaling.ScaleInput->decimals(), 6);
    auto& spark = dynamic_cast<TFxConeEmitter&>(*Editor->Store.Document.Nodes[0]);
    spark.Cone.MaxRadius.Init(3);
    Editor->Store.Commit();
    const std::size_t history = History();
    // Run returns only after the dialog closes, so the answer is queued beforehand and fires in
    // the dialog's own event loop. Queued after Run, it would come too late.
    QTimer::singleShot(0, [&] { scaling.reject(); });
    scaling.Run({Editor->Store.Document.Nodes[0].get()});
    EXPECT_EQ(History(), history);
    EXPECT_TRUE(scaling.Nodes.empty());

    QTimer::singleShot(0, [&] {
        scaling.ScaleInput->setValue(2);
        scaling.ApplyButton->click();
    });
    // From the node library, as "Scale Node" does.
    TNodeLibraryForm& library = *Main().Windows().NodeLibrary;
    library.NodeLibraryTree()->clearSelection();
    Find(library.NodeLibraryTree(), "Spark")->setSelected(true);
    library.ScaleItemClick();
    // The radius 3 times the factor 2 gives the 6 checked below, recorded as one step.
    EXPECT_EQ(History(), history + 1);
    EXPECT_EQ(dynamic_cast<TFxConeEmitter&>(*Editor->Store.Document.Nodes[0]).Cone.MaxRadius.Keys[0].Value,
              6.0f);
    EXPECT_EQ(scaling.ScaleInput->value(), 2); // kept for the next use
    EXPECT_TRUE(Main().statusBar()->currentMessage().isEmpty());

    // Values scaled beyond the largest single are named in the status bar.
    spark.Cone.MaxRadius.Init(3e38f);
    Editor->Store.Commit();
    QTimer::singleShot(0, [&] { scaling.ApplyButton->click(); });
    scaling.Run({Editor->Store.Document.Nodes[0].get()});
    EXPECT_TRUE(Main().statusBar()->currentMessage().startsWith("Scaling made 1 value infinite"))
        << Main().statusBar()->currentMessage().toStdString();
}

// A modder builds an effect in the editor alone, then saves it; the file reads back as built.
TEST_F(StructureWindows, AnEffectBuiltFromScratchSavesAndReadsBackTheSame) {
    Main().NewItemClick();
    TNodeLibraryForm& library = *Main().Windows().NodeLibrary;
    for (const char* type : {"FxConeEmitter", "FxBasicAppearance", "FxGravityField"}) library.AddNode(type);
    Main().Windows().Effects->AddItemClick();
    Preview(0);
    QTreeWidget* libraryTree = library.NodeLibraryTree();
    QTreeWidget* nodes = Nodes().NodeLinkingTree();
    // A failed ASSERT_TRUE leaves only this lambda, not the test, so the steps after it would
    // still run.
    auto dropFromLibrary = [&](const char* node, QTreeWidgetItem* target) {
        libraryTree->clearSelection();
        Find(libraryTree, node)->setSelected(true);
        ASSERT_TRUE(Nodes().CanDrop(libraryTree, LibraryDrag().get(), target)) << node;
        Nodes().Drop(libraryTree, LibraryDrag().get(), target);
    };
    dropFromLibrary("New Cone Emitter", Find(nodes, "Emitters"));
    // Each target row exists only after the drop before it, so the three drops must keep this
    // order.
    dropFromLibrary("New Basic Appearance", Find(nodes, "[2] New Cone Emitter"));
    dropFromLibrary("New Gravity Field", Find(nodes, "[3] New Basic Appearance"));
    EXPECT_EQ(Texts(nodes), (QStringList{"Emitters", "  [2] New Cone Emitter", "    [3] New Basic Appearance",
                                         "      [4] New Gravity Field", "Miscellaneous"}));
    Select(Transforms().TransformTree(),
           {"[2] New Cone Emitter", "[3] New Basic Appearance", "[4] New Gravity Field"});
    // Dropping a node links it but gives it no parent, so the three are hung below the root in a
    // separate step.
    Transforms().AttachToRootClick();
    EXPECT_EQ(Texts(Transforms().TransformTree()),
              (QStringList{"<Root>", "  [2] New Cone Emitter", "  [3] New Basic Appearance",
                           "  [4] New Gravity Field"}));
    // Queued before ScaleItemClick, which opens the dialog and waits for it to close.
    QTimer::singleShot(0, [&] {
        Main().Windows().NodeScaling->ScaleInput->setValue(0.5);
        Main().Windows().NodeScaling->ApplyButton->click();
    });
    libraryTree->clearSelection();
    Find(libraryTree, "New Cone Emitter")->setSelected(true);
    library.ScaleItemClick();

    // Taken before the document is cleared, so the final comparison can only succeed with what was
    // read from the file.
    const std::string built = DocumentToJson(Editor->Store.Document);
    ASSERT_TRUE(Main().SaveToFile(InDir("built.ale")));
    Main().NewItemClick();
    ASSERT_TRUE(Main().OpenFile(InDir("built.ale")));
    EXPECT_EQ(DocumentToJson(Editor->Store.Document), built);
    EXPECT_TRUE(Errors.empty());
}

} // namespace
} // namespace sparkloom::test
