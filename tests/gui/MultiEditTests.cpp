// Several nodes of one class in one property window, and single values copied between editors.
#include "AnimationEditors.h"
#include "EditorFixture.h"
#include "JsonInterchange.h"
#include "NodeLibraryForm.h"
#include "NodePropertiesContainerForm.h"
#include "NodePropertiesForm.h"
#include "PropertyWindowTesting.h"
#include "PropertyPanels.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>

namespace sparkloom::test {
namespace {

// Checks that several nodes can be edited through one property window and that single values
// travel between editors by way of the clipboard. The fixture puts a small document in the store
// and shows the main window; the tests then select nodes in the library, type into editors or
// trigger their menu entries. Results are read back from the document, the history count and the
// editors' mixed state. Nodes are looked up by index, so the tests depend on the order in which
// the document is filled.
TFxConeEmitter* Cone(TEffectLibrary& doc, const char* name, float lifespan, std::int32_t initial) {
    auto node = std::make_unique<TFxConeEmitter>();
    node->Basic.Name = name;
    node->Basic.Lifespan = lifespan;
    node->Emitter.InitialParticles = initial;
    doc.Nodes.push_back(std::move(node));
    // The unique_ptr was moved from, so the pointer is read back from the vector. It points at the
    // heap object and stays good when later nodes make the vector grow.
    return static_cast<TFxConeEmitter*>(doc.Nodes.back().get());
}

// The values are picked to give both mixed and uniform properties: Lifespan is 1, 2, 3,
// InitialParticles 5, 5, 7, and Frequency 10 throughout. The appearance at index 3 supplies a
// second class.
TEffectLibrary ThreeCones() {
    TEffectLibrary doc;
    Cone(doc, "a.emt", 1, 5)->Emitter.Frequency = TCurveAnimation(10);
    Cone(doc, "b.emt", 2, 5)->Emitter.Frequency = TCurveAnimation(10);
    Cone(doc, "c.emt", 3, 7)->Emitter.Frequency = TCurveAnimation(10);
    doc.Nodes.push_back(std::make_unique<TFxBasicAppearance>());
    doc.Nodes.back()->Basic.Name = "look.app";
    return doc;
}

// Looks the entry up by object name, not by its visible text, and gives null if there is none.
// Call it again after the clipboard changes, because the enabled state is read as it stands after
// aboutToShow.
QAction* Entry(TEditableWinControl& editor, const char* name) {
    QMenu* menu = editor.ValueMenu();
    emit menu->aboutToShow(); // what a right click does before the menu shows
    return menu->findChild<QAction*>(name);
}

class MultiEdit : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        Start();
        Editor->Store.Reset(ThreeCones());
        Main().show();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    }
    TEffectLibrary& Doc() { return Editor->Store.Document; }
    // Fetches the node from the document at each call, so no pointer is held across an undo. Only
    // indices of cones fit: the reference cast throws std::bad_cast for the appearance.
    TFxConeEmitter& Node(int i) { return dynamic_cast<TFxConeEmitter&>(*Doc().Nodes[static_cast<std::size_t>(i)]); }
    /// Selects the named nodes in the node library and runs its Edit entry.
    void EditInLibrary(const QStringList& names) {
        TNodeLibraryForm& library = *Main().Windows().NodeLibrary;
        QTreeWidget* tree = library.NodeLibraryTree();
        // setSelected adds to the selection, so what an earlier call left must go first. Names are
        // matched whole and at every depth, since nodes sit below their categories.
        tree->clearSelection();
        for (const QString& name : names)
            for (QTreeWidgetItem* item : tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive))
                item->setSelected(true);
        library.EditItemClick();
    }
};

TEST_F(MultiEdit, OneWindowShowsWhereTheNodesDifferAndAnEditSetsOnlyThatPropertyOnAll) {
    EditInLibrary({"c.emt", "a.emt", "b.emt"});
    ASSERT_EQ(TNodePropertiesForm::OpenWindows().size(), 1u);
    TNodePropertiesForm& window = *TNodePropertiesForm::OpenWindows().front();
    // The names were given as c, a, b, yet the title follows document order. That also makes a.emt
    // the first node, whose Lifespan of 1 is shown below.
    EXPECT_EQ(window.windowTitle(), "3 nodes: a.emt, b.emt, c.emt (Cone Emitter)");
    auto& life = EditorNamed<TFloatEditInfinite>(window, "Life Span");
    auto& initial = EditorNamed<TIntegerEdit>(window, "Initial Particle Count");
    auto& frequency = EditorNamed<TCurveAnimationEdit>(window, "Frequency");
    EXPECT_TRUE(life.IsMixed());
    EXPECT_TRUE(initial.IsMixed());
    EXPECT_FALSE(frequency.IsMixed());
    EXPECT_TRUE(EditorNamed<TStringEdit>(window, "Name").IsMixed());
    EXPECT_EQ(life.GetInputValue(), 1) << "the first node's value is shown";
    EXPECT_FALSE(life.toolTip().isEmpty());

    const std::size_t entries = Editor->Store.HistoryCount();
    Enter(life.Input, "4");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Node(i).Basic.Lifespan, 4) << i;
    EXPECT_EQ(Node(0).Emitter.InitialParticles, 5);
    EXPECT_EQ(Node(2).Emitter.InitialParticles, 7) << "every other property stays as it was";
    EXPECT_EQ(Node(0).Name(), "a.emt");
    EXPECT_EQ(Node(2).Name(), "c.emt");
    EXPECT_EQ(Editor->Store.HistoryCount(), entries + 1) << "one edit of three nodes, one history entry";
    EXPECT_FALSE(life.IsMixed());
    EXPECT_TRUE(initial.IsMixed());

    Enter(initial.Input, "9");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Node(i).Emitter.InitialParticles, 9) << i;
    EXPECT_FALSE(initial.IsMixed());

    // Names stay each node's own.
    Enter(EditorNamed<TStringEdit>(window, "Name").Input, "same");
    EXPECT_EQ(Node(0).Name(), "a.emt");
    EXPECT_EQ(Node(1).Name(), "b.emt");
    // Still two entries, for Lifespan and InitialParticles: typing a name into the shared window
    // records nothing.
    EXPECT_EQ(Editor->Store.HistoryCount(), entries + 2);

    // The first undo brings InitialParticles back to 5, 5, 7 and the second brings Lifespan back
    // to 1, 2, 3, so both are mixed again.
    Editor->Store.Undo();
    Editor->Store.Undo();
    EXPECT_EQ(Node(1).Basic.Lifespan, 2);
    EXPECT_EQ(Node(2).Emitter.InitialParticles, 7);
    EXPECT_TRUE(life.IsMixed()) << "the window follows undo";
}

TEST_F(MultiEdit, NodesOfSeveralClassesGetAWindowEachAndAClassChangeClosesTheSharedWindow) {
    EditInLibrary({"a.emt", "look.app"});
    EXPECT_EQ(TNodePropertiesForm::OpenWindows().size(), 2u);
    for (TNodePropertiesForm* window : TNodePropertiesForm::OpenWindows()) EXPECT_EQ(window->NodeIndices().size(), 1u);

    EditInLibrary({"a.emt", "b.emt"});
    TNodePropertiesForm* shared = TNodePropertiesForm::OpenWindows().back();
    EXPECT_EQ(shared->NodeIndices(), (std::vector<int>{0, 1}));
    EditInLibrary({"b.emt", "a.emt"});
    EXPECT_EQ(TNodePropertiesForm::OpenWindows().back(), shared) << "the same nodes bring the same window forward";
    // An appearance comes in at index 1: the window's nodes are no longer of one class.
    Doc().Nodes.insert(Doc().Nodes.begin() + 1, std::make_unique<TFxBasicAppearance>());
    // After the insertion index 1 is the appearance and b.emt has moved to 2, so the window's
    // indices 0 and 1 span two classes once the commit is announced.
    Editor->Store.Commit();
    // Deferred deletes normally wait for the event loop, which does not run here, so they are
    // delivered by hand. From here on the old pointer is only compared, not followed.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (TNodePropertiesForm* window : TNodePropertiesForm::OpenWindows()) EXPECT_NE(window, shared);
}

TEST_F(MultiEdit, AValueCopiedFromOneEditorPastesIntoAnEditorOfTheSameTypeOnly) {
    TNodePropertiesForm& a = *OpenNodeProperties(Editor->Store, *Main().Windows().NodeProperties, 0);
    auto& lifeA = EditorNamed<TFloatEditInfinite>(a, "Life Span");
    Entry(lifeA, "CopyValue")->trigger();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data->hasFormat(kValueMimeType));
    EXPECT_NE(data->text().indexOf("\"type\": \"single\""), -1) << data->text().toStdString();

    TNodePropertiesForm& c = *OpenNodeProperties(Editor->Store, *Main().Windows().NodeProperties, 2);
    auto& lifeC = EditorNamed<TFloatEditInfinite>(c, "Life Span");
    EXPECT_FALSE(Entry(EditorNamed<TIntegerEdit>(c, "Initial Particle Count"), "PasteValue")->isEnabled())
        << "a single does not paste into an integer";
    const std::size_t entries = Editor->Store.HistoryCount();
    QAction* paste = Entry(lifeC, "PasteValue");
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    // The 1 comes from a.emt and replaces the 3 that c.emt started with.
    EXPECT_EQ(Node(2).Basic.Lifespan, 1);
    EXPECT_EQ(Editor->Store.HistoryCount(), entries + 1);

    // A whole animation, through plain text as a text editor would hold it.
    Node(0).Emitter.Frequency = TCurveAnimation(42);
    Node(0).Emitter.Frequency.Keys[0].Points = {{0, {1, 0, 0}}, {2, {8, 0, 0}}};
    Node(0).Emitter.Frequency.Keys[0].UpdateLength();
    Editor->Store.Commit();
    Entry(EditorNamed<TCurveAnimationEdit>(a, "Frequency"), "CopyValue")->trigger();
    const QString text = QGuiApplication::clipboard()->text();
    // Setting plain text replaces the whole clipboard content, so the kValueMimeType data is gone
    // and the paste has only the text to work from.
    QGuiApplication::clipboard()->setText(text);
    auto& frequencyC = EditorNamed<TCurveAnimationEdit>(c, "Frequency");
    ASSERT_TRUE(Entry(frequencyC, "PasteValue")->isEnabled());
    Entry(frequencyC, "PasteValue")->trigger();
    EXPECT_EQ(Node(2).Emitter.Frequency, Node(0).Emitter.Frequency);
    EXPECT_FALSE(Entry(EditorNamed<TCurveAnimationEdit>(c, "Emit Count"), "PasteValue") == nullptr);

    // The same entry was enabled a moment ago, so this also shows that the state is worked out
    // anew each time the menu is about to show.
    QGuiApplication::clipboard()->setText("not a value");
    EXPECT_FALSE(Entry(frequencyC, "PasteValue")->isEnabled());
}

} // namespace
} // namespace sparkloom::test
