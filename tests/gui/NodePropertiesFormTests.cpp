// Property windows in the whole editor: opened from the node library, docked in the container,
// bound to node indices, one history entry per edit, closed by the user and by New and Open.
#include "AnimationEditors.h"
#include "CurvePlot.h"
#include "DockHostSite.h"
#include "EditorFixture.h"
#include "NodeLibraryForm.h"
#include "NodePropertiesContainerForm.h"
#include "NodePropertiesForm.h"
#include "PropertyWindowTesting.h"
#include "PreviewForm.h"

#include "ALEFile.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <QHash>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <type_traits>
#include <typeindex>

namespace sparkloom::test {
namespace {

// The document that the fixture's tests start from. They address its nodes by position: 0 is a
// cone emitter, 1 and 3 are appearances and 2 is a gravity field. Titles, captions and the casts
// to node types below rest on this order, and the names must differ from each other because a
// rename to another node's name is refused.
TEffectLibrary Nodes() {
    TEffectLibrary doc;
    // Takes ownership of the node. The name has to be set before the push, since the move leaves
    // the local pointer null.
    auto add = [&](std::unique_ptr<TFxNode> node, const char* name) {
        node->Basic.Name = name;
        doc.Nodes.push_back(std::move(node));
    };
    add(std::make_unique<TFxConeEmitter>(), "Sparks");
    add(std::make_unique<TFxBasicAppearance>(), "Glow");
    add(std::make_unique<TFxGravityField>(), "Pull");
    add(std::make_unique<TFxBasicAppearance>(), "Smoke");
    return doc;
}

// Fixture with a running editor whose store holds the four sample nodes. Tests act on widgets or
// on the document directly, and then compare both sides: what the windows show and what the
// store's document and history hold.
class NodeProperties : public EditorTest {
protected:
    // The sample document goes in through the store of the started editor, so each test begins
    // with these nodes at indices 0 to 3, whatever the editor came up with.
    void SetUp() override {
        EditorTest::SetUp();
        Start();
        Editor->Store.Reset(Nodes());
    }
    TNodePropertiesContainerForm& Container() { return *Main().Windows().NodeProperties; }
    // Goes through the same function as the editor itself, so asking again for an index that
    // already has a window gives back that window.
    TNodePropertiesForm* Open(int index) { return OpenNodeProperties(Editor->Store, Container(), index); }
    // Lets pending work finish before a test looks at the result. Deferred deletions are sent
    // explicitly because processEvents alone does not run a deleteLater posted at the same event
    // loop level; without the first call a closed window would still exist afterwards. The second
    // call then delivers what remains, such as repaints.
    static void Settle() {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    // Titles come in the order of OpenWindows, which the tests expect to be the order of opening.
    static QStringList Titles() {
        QStringList titles;
        for (const auto* window : TNodePropertiesForm::OpenWindows()) titles << window->windowTitle();
        return titles;
    }
    // Flattens the captions of all panels into one list, panel after panel, so an index into the
    // result counts across panel borders. Each editor must contain a label, as the first one found
    // is dereferenced unchecked.
    static QStringList FirstCaptions(const TNodePropertiesForm* window) {
        QStringList captions;
        for (const auto& panel : window->Panels)
            for (const auto* editor : panel->Editors) captions << editor->findChild<QLabel*>()->text();
        return captions;
    }
    // Erases straight from the document, which no window notices until Commit announces it. All
    // later nodes move down by one, so an index a test used before the call may mean another node
    // after it. Settle then frees the windows that closed.
    void DeleteNode(int index) {
        auto& nodes = Editor->Store.Document.Nodes;
        nodes.erase(nodes.begin() + index);
        Editor->Store.Commit();
        Settle();
    }
};

// Opens windows by two routes, the helper and the library, and expects one window per node from
// both. The rest checks how they sit in the container: title, visibility, size and header style.
TEST_F(NodeProperties, ANodeGetsOneWindowAndTwoNodesTwoDockedWindows) {
    Main().show();
    // The visibility and size checks below need a window that is really on screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    TNodePropertiesForm* first = Open(0);
    EXPECT_EQ(Open(0), first);
    TNodeLibraryForm& library = *Main().Windows().NodeLibrary;
    library.OpenNodeProperties(1); // what Edit, Enter and a double click in the library call
    ASSERT_EQ(TNodePropertiesForm::OpenWindows().size(), 2u);
    EXPECT_EQ(Container().DockedWindowCount(), 2);
    EXPECT_EQ(Titles(), (QStringList{"Sparks (Cone Emitter)", "Glow (Basic Appearance)"}));
    // The direct parent of a docked window is its dock site, which carries the same title as the
    // window inside it.
    auto* site = qobject_cast<TSparkloomDockHostSite*>(first->parentWidget());
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->windowTitle(), "Sparks (Cone Emitter)");
    EXPECT_TRUE(Container().isVisibleTo(&Main()));
    // The window opened last is the one in front, filling the container.
    TNodePropertiesForm* last = TNodePropertiesForm::OpenWindows().back();
    // Gives the dock layout time to size the front window before its height and width are compared
    // with the container's.
    QTest::qWait(50);
    EXPECT_TRUE(last->isVisible());
    EXPECT_GT(last->height(), Container().height() / 2);
    EXPECT_GT(last->width(), Container().width() / 2);
    // Like every tool window, the sites follow the docking options.
    TDockingSettings settings = Main().DockingSettings();
    // Changes a copy of the settings and hands it back through the main window. The site was made
    // before the change, so the check shows that sites already open follow too, not just those
    // opened afterwards.
    settings.HeaderStyle = "Frame";
    Main().SetDockingSettings(settings);
    EXPECT_EQ(site->HeaderStyle(), "Frame");
    // The conversion asks whether a header menu handler is set, without calling it.
    EXPECT_TRUE(static_cast<bool>(site->HeaderMenuRequested));
}

// Windows are bound to an index and not to a node object. With windows on 0, 1 and 3, deleting
// node 3 closes the third. Deleting node 0 then leaves Glow, Pull at 0 and 1, so the window that
// showed Sparks now shows Glow, and the one that showed Glow shows Pull, a node that was never
// opened.
TEST_F(NodeProperties, DeletionsMoveWindowsOnOrCloseThem) {
    Open(0);
    Open(1);
    Open(3);
    // After this the document has three nodes, so index 3 no longer exists and its window has
    // nothing left to show.
    DeleteNode(3);
    EXPECT_EQ(Titles(), (QStringList{"Sparks (Cone Emitter)", "Glow (Basic Appearance)"}));
    DeleteNode(0);
    EXPECT_EQ(Titles(), (QStringList{"Glow (Basic Appearance)", "Pull (Gravity Field)"}));
    // The window now showing an appearance shows an appearance's editors, and writes into it.
    const TNodePropertiesForm* moved = TNodePropertiesForm::OpenWindows().front();
    // Takes just the fourth caption, counted across all panels. It tells an appearance's editors
    // from those the window had while it showed a cone emitter; a window that changed its title
    // alone would fail here.
    EXPECT_EQ(FirstCaptions(moved).mid(3, 1), QStringList{"Alpha"});
    EXPECT_EQ(moved->CurrentNode(), Editor->Store.Document.Nodes[0].get());
}

// Follows one edit through commit, a repeated commit of equal values, and undo, with the same
// window and the same editor reference all the way.
TEST_F(NodeProperties, AnEditIsOneHistoryEntryAndUndoReloadsTheWindow) {
    TNodePropertiesForm* window = Open(1);
    // Picks the editor by position, and the cast is unchecked. The caption assertion that follows
    // stops the test before the combo box is used if the order of panels or editors has changed.
    auto& blend = static_cast<TBlendModeEdit&>(*window->Panels[1]->Editors[1]);
    ASSERT_EQ(blend.Label->text(), "Blend Mode");
    EXPECT_EQ(blend.Input->currentText(), "Opaque");
    // Counts are compared relative to this value, so the entries already in the history do not
    // matter.
    const std::size_t history = Editor->Store.HistoryCount();
    // Moving the combo box is the whole edit: its change signal commits, with no further key or
    // focus change. Entry 2 stands for the pair {5, 6} checked below.
    blend.Input->setCurrentIndex(2);
    EXPECT_EQ(Editor->Store.HistoryCount(), history + 1);
    // Looked up by index after the commit, so the check reads the node the document holds now.
    auto& glow = dynamic_cast<TFxBasicAppearance&>(*Editor->Store.Document.Nodes[1]);
    EXPECT_EQ(glow.BasicApp.BlendInfo, (TIntegerPair{5, 6}));

    // A record equal to the node's values costs no history entry.
    auto& set = static_cast<TEditablePropertiesControls<TBasicAppearanceProperties>&>(*window->Panels[1]);
    // Sends back the record that the editors currently show. It equals the node's values, so the
    // count stays at history + 1 and does not reach history + 2.
    set.OnChange(set.GetValues());
    EXPECT_EQ(Editor->Store.HistoryCount(), history + 1);

    // Undo has to refresh the open window in place. The reference to the blend editor is used
    // again below, so reloading must not replace that editor, and CurrentNode must name the node
    // that the document holds after the undo.
    Main().UndoItemClick();
    EXPECT_EQ(TNodePropertiesForm::OpenWindows().size(), 1u);
    EXPECT_EQ(blend.Input->currentText(), "Opaque");
    EXPECT_EQ(window->CurrentNode(), Editor->Store.Document.Nodes[1].get());
}

// An open window accounts for one subscription to the store. Closing has to give it back along
// with the window, or the store would go on calling an object that is gone.
TEST_F(NodeProperties, ClosingTheDockedWindowFreesItAndOpeningAgainMakesAFreshOne) {
    const std::size_t subscribers = Editor->Store.SubscriberCount();
    // A QPointer turns null when its object is destroyed, so the test can ask about the window
    // after it has been freed.
    QPointer<TNodePropertiesForm> window = Open(2);
    EXPECT_EQ(Editor->Store.SubscriberCount(), subscribers + 1);
    // Closes the surrounding dock widget, not the form inside it, as a user does. Deletion is
    // deferred, hence Settle before the pointer is tested.
    qobject_cast<QDockWidget*>(window->parentWidget())->close();
    Settle();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(TNodePropertiesForm::OpenWindows().empty());
    EXPECT_EQ(Editor->Store.SubscriberCount(), subscribers);
    // The new window is judged by its title and the docked count. Comparing addresses would prove
    // nothing, as the allocator may hand out the freed one again.
    TNodePropertiesForm* fresh = Open(2);
    EXPECT_EQ(fresh->windowTitle(), "Pull (Gravity Field)");
    EXPECT_EQ(Container().DockedWindowCount(), 1);
}

// Three ways to leave a document: New, Open and shutting the editor down. Each has to take the
// open windows with it.
TEST_F(NodeProperties, NewAndOpenCloseEveryWindowBeforeTheNewDocument) {
    Open(0);
    Open(2);
    Main().NewItemClick();
    Settle();
    EXPECT_TRUE(TNodePropertiesForm::OpenWindows().empty());
    EXPECT_EQ(Container().DockedWindowCount(), 0);

    // New has replaced the sample document, so it is put back before saving; otherwise the file
    // would lack the nodes that Open(1) and Open(3) need.
    Editor->Store.Reset(Nodes());
    ASSERT_TRUE(Main().SaveToFile(InDir("nodes.ale")));
    Open(1);
    // The file holds the same nodes as the document in memory, so index 1 still exists after
    // loading. The window therefore closes because a document was opened, not because its node
    // went missing.
    ASSERT_TRUE(Main().OpenFile(InDir("nodes.ale")));
    Settle();
    EXPECT_TRUE(TNodePropertiesForm::OpenWindows().empty());
    // Exiting with windows open frees them before the store goes.
    Open(3);
    // OpenWindows is static, so the list can still be read once the editor has stopped.
    Stop();
    EXPECT_TRUE(TNodePropertiesForm::OpenWindows().empty());
}

} // namespace
} // namespace sparkloom::test

namespace sparkloom::test {
namespace {

// Runs one edit for each kind of editor from a table. All cases work on the same document one
// after the other, so each has to change a property that no earlier case has already set to the
// same value.
TEST_F(NodeProperties, AnEditInEveryKindOfEditorIsOneHistoryEntry) {
    Main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    auto& doc = Editor->Store.Document;
    // Fetches the node anew on each call, so a check never reads through a pointer kept from
    // before a commit. The cast gives null if another type of node sits at this index.
    auto cone = [&] { return dynamic_cast<TFxConeEmitter*>(doc.Nodes[0].get()); };
    auto glow = [&] { return dynamic_cast<TFxBasicAppearance*>(doc.Nodes[1].get()); };
    // One row of the table: edit works the widgets as a user would, and done reads the document,
    // so a change that stays in the widget is not enough to pass.
    struct Case {
        const char* kind;
        int node;
        std::function<void(TNodePropertiesForm&)> edit;
        std::function<bool()> done;
    };
    const std::vector<Case> cases{
        {"string", 0,
         [](TNodePropertiesForm& w) { Enter(EditorNamed<TStringEdit>(w, "Name").Input, "Embers"); },
         [&] { return cone()->Name() == "Embers"; }},
        {"integer", 0,
         [](TNodePropertiesForm& w) {
             Enter(EditorNamed<TIntegerEdit>(w, "Initial Particle Count").Input, "7");
         },
         [&] { return cone()->Emitter.InitialParticles == 7; }},
        {"float or infinite", 0,
         [](TNodePropertiesForm& w) { EditorNamed<TFloatEditInfinite>(w, "Life Span").Infinite->click(); },
         [&] { return std::isinf(cone()->Basic.Lifespan); }},
        {"curve", 0,
         [](TNodePropertiesForm& w) {
             // A curve editor lists its keys, and the value of a key sits in the head of its item.
             // Items[0] relies on a new node's curve having one key already.
             auto& curve = EditorNamed<TCurveAnimationEdit>(w, "Emit Count");
             Enter(static_cast<TCurveAnimationKeyEdit*>(curve.List->Items[0])->Head->ValueEdit->Input, "12");
         },
         [&] { return cone()->Emitter.EmitCount.Keys[0].Value == 12; }},
        {"transform", 0,
         [](TNodePropertiesForm& w) {
             // Each component of the transform has a curve editor of its own, reached by component
             // index and not by caption.
             auto& transform = EditorNamed<TTransformAnimationEdit>(w, "Transform");
             auto* key = static_cast<TCurveAnimationKeyEdit*>(
                 transform.List->ComponentEdits[TranslationY]->List->Items[0]);
             Enter(key->Head->ValueEdit->Input, "2.5");
         },
         [&] {
             // Beyond the value itself, the transform must be enabled after the edit. 2.5 is exact
             // in binary, so comparing floats with == is sound here.
             const auto& t = cone()->Basic.Transform;
             return t.Enabled && t.Components[TranslationY].Keys[0].Value == 2.5f;
         }},
        {"boolean", 1,
         [](TNodePropertiesForm& w) { EditorNamed<TBooleanEdit>(w, "Motion Blur").Input->click(); },
         [&] { return glow()->BasicApp.MotionBlur; }},
        {"blend mode", 1,
         [](TNodePropertiesForm& w) {
             EditorNamed<TBlendModeEdit>(w, "Blend Mode").Input->setCurrentIndex(0);
         },
         [&] {
             return glow()->BasicApp.BlendInfo == TIntegerPair{2, 2};
         }},
        {"float animation", 1,
         [](TNodePropertiesForm& w) {
             auto& alpha = EditorNamed<TFloatAnimationEdit>(w, "Alpha");
             // Two levels of lists: the animation holds keys, and each key holds rows of time and
             // value. Edits[0] of a row is the time and Edits[1] the value.
             auto* key = static_cast<TFloatAnimationKeyEdit*>(alpha.List->Items[0]);
             Enter(static_cast<TFloatAnimationKeyValueEdit*>(key->List->Items[0])->Edits[1], "0.25");
         },
         [&] { return glow()->BasicApp.Alpha.Keys[0].Values[0].Value == 0.25f; }},
        {"colour animation", 1,
         [](TNodePropertiesForm& w) {
             auto& color = EditorNamed<TColorAnimationEdit>(w, "Color");
             auto* key = static_cast<TColorAnimationKeyEdit*>(color.List->Items[0]);
             auto* row = static_cast<TColorAnimationKeyValueEdit*>(key->List->Items[0]);
             // The timer has to be set before the click. The colour dialog is modal, so click
             // returns only once it is closed, and the timer fires inside the dialog's own event
             // loop, where the dialog is the active modal widget.
             QTimer::singleShot(0, [] {
                 auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
                 ASSERT_NE(dialog, nullptr);
                 dialog->setCurrentColor(QColor(255, 0, 0));
                 dialog->accept();
             });
             row->ColorButton->click();
         },
         [&] {
             // Channels run from 0 to 1 in the node and from 0 to 255 in the dialog, so 255, 0, 0
             // arrives as exactly 1, 0, 0.
             return glow()->BasicApp.Color.Keys[0].Values[0].Value == std::array<float, 3>{1, 0, 0};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TNodePropertiesForm* window = Open(c.node);
        // Read after the window is open, so that the difference below belongs to the edit alone.
        const std::size_t history = Editor->Store.HistoryCount();
        c.edit(*window);
        EXPECT_EQ(Editor->Store.HistoryCount(), history + 1);
        EXPECT_TRUE(c.done());
    }
}

// The colour dialog that the swatch opens picks this colour.
void PickColor(TColorAnimationKeyValueEdit& row, QColor color) {
    // Queued ahead of the click, which blocks until the dialog is accepted. The colour is captured
    // by value, so the handler does not depend on the argument's lifetime.
    QTimer::singleShot(0, [color] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->setCurrentColor(color);
        dialog->accept();
    });
    row.ColorButton->click();
}

// A plot beside an animation editor pictures exactly these values.
template <class TAnimation> bool PlotShows(const TCurvePlot& plot, const TAnimation& animation) {
    TCurvePlot expected;
    // The game parameter is copied from the plot under test, so a difference between the two can
    // come only from the animation.
    expected.SetGameParameter(plot.GameParameter());
    expected.SetAnimation(animation);
    // Bytewise: two keys at one time give samples that are not a number.
    auto same = [](const auto& a, const auto& b) {
        // With == a sample that is not a number would differ even from itself, and two equal plots
        // would be reported as different. The size check comes first, so both buffers have the
        // compared length, and the empty check keeps memcmp away from null data pointers.
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
    };
    return same(plot.Samples(), expected.Samples()) && same(plot.ColorSamples(), expected.ColorSamples()) &&
           plot.ParameterRange() == expected.ParameterRange();
}

// Each editor edited several times in a row as a person does (there and back, clone then delete,
// pick then pick again): every step is one history entry, the node holds what the editor shows, and
// the plot beside an animation shows the node's values. The window is refreshed by the store after
// each commit, so an editor's compare base must follow its own commits.
TEST_F(NodeProperties, EditingTheSameEditorAgainCommitsEveryStepThereAndBack) {
    auto& doc = Editor->Store.Document;
    auto cone = [&] { return dynamic_cast<TFxConeEmitter*>(doc.Nodes[0].get()); };
    auto glow = [&] { return dynamic_cast<TFxBasicAppearance*>(doc.Nodes[1].get()); };
    // This helper and the ones after it search for the item on every call. Steps clone and delete
    // keys and rows, so a pointer kept from an earlier step could refer to an item that no longer
    // exists.
    auto alphaKey = [](TNodePropertiesForm& w, std::size_t key) {
        return static_cast<TFloatAnimationKeyEdit*>(EditorNamed<TFloatAnimationEdit>(w, "Alpha").List->Items[key]);
    };
    auto alphaRow = [&](TNodePropertiesForm& w) {
        return static_cast<TFloatAnimationKeyValueEdit*>(alphaKey(w, 0)->List->Items[0]);
    };
    // The transform's components are curves, so the key has the same type as a key of an ordinary
    // curve such as Emit Count.
    auto translationX = [](TNodePropertiesForm& w) {
        auto& transform = EditorNamed<TTransformAnimationEdit>(w, "Transform");
        return static_cast<TCurveAnimationKeyEdit*>(transform.List->ComponentEdits[TranslationX]->List->Items[0]);
    };
    auto emitCount = [](TNodePropertiesForm& w) {
        return static_cast<TCurveAnimationKeyEdit*>(EditorNamed<TCurveAnimationEdit>(w, "Emit Count").List->Items[0]);
    };
    auto colorRow = [](TNodePropertiesForm& w) {
        auto* key = static_cast<TColorAnimationKeyEdit*>(EditorNamed<TColorAnimationEdit>(w, "Color").List->Items[0]);
        return static_cast<TColorAnimationKeyValueEdit*>(key->List->Items[0]);
    };
    using TStep = std::pair<std::function<void(TNodePropertiesForm&)>, std::function<bool()>>;
    // Like the table above, but with a list of steps, each a pair of an edit and the check that
    // follows it. Steps of one case build on each other in the same window.
    struct Case {
        const char* kind;
        int node;
        std::vector<TStep> steps;
    };
    // Each step must differ from the state before it, or its history entry would be missing. Life
    // Span, for example, goes to infinite, back to 0 when the box is cleared, then to 3 and to 0
    // by typing, which covers both ways of reaching 0.
    const std::vector<Case> cases{
        {"string", 0,
         {{[](TNodePropertiesForm& w) { Enter(EditorNamed<TStringEdit>(w, "Name").Input, "Embers"); },
           [&] { return cone()->Name() == "Embers"; }},
          {[](TNodePropertiesForm& w) { Enter(EditorNamed<TStringEdit>(w, "Name").Input, "Sparks"); },
           [&] { return cone()->Name() == "Sparks"; }}}},
        {"integer", 0,
         {{[](TNodePropertiesForm& w) { Enter(EditorNamed<TIntegerEdit>(w, "Initial Particle Count").Input, "7"); },
           [&] { return cone()->Emitter.InitialParticles == 7; }},
          {[](TNodePropertiesForm& w) { Enter(EditorNamed<TIntegerEdit>(w, "Initial Particle Count").Input, "0"); },
           [&] { return cone()->Emitter.InitialParticles == 0; }}}},
        {"float or infinite", 0,
         {{[](TNodePropertiesForm& w) { EditorNamed<TFloatEditInfinite>(w, "Life Span").Infinite->click(); },
           [&] { return std::isinf(cone()->Basic.Lifespan); }},
          {[](TNodePropertiesForm& w) { EditorNamed<TFloatEditInfinite>(w, "Life Span").Infinite->click(); },
           [&] { return cone()->Basic.Lifespan == 0; }},
          {[](TNodePropertiesForm& w) { Enter(EditorNamed<TFloatEditInfinite>(w, "Life Span").Input, "3"); },
           [&] { return cone()->Basic.Lifespan == 3; }},
          {[](TNodePropertiesForm& w) { Enter(EditorNamed<TFloatEditInfinite>(w, "Life Span").Input, "0"); },
           [&] { return cone()->Basic.Lifespan == 0; }}}},
        {"boolean", 1,
         {{[](TNodePropertiesForm& w) { EditorNamed<TBooleanEdit>(w, "Motion Blur").Input->click(); },
           [&] { return glow()->BasicApp.MotionBlur; }},
          {[](TNodePropertiesForm& w) { EditorNamed<TBooleanEdit>(w, "Motion Blur").Input->click(); },
           [&] { return !glow()->BasicApp.MotionBlur; }}}},
        {"blend mode", 1,
         {{[](TNodePropertiesForm& w) { EditorNamed<TBlendModeEdit>(w, "Blend Mode").Input->setCurrentIndex(0); },
           [&] { return glow()->BasicApp.BlendInfo == TIntegerPair{2, 2}; }},
          {[](TNodePropertiesForm& w) { EditorNamed<TBlendModeEdit>(w, "Blend Mode").Input->setCurrentIndex(1); },
           [&] { return glow()->BasicApp.BlendInfo == TIntegerPair{5, 2}; }}}},
        {"float animation value", 1,
         {{[&](TNodePropertiesForm& w) { Enter(alphaRow(w)->Edits[1], "0.25"); },
           [&] { return glow()->BasicApp.Alpha.Keys[0].Values[0].Value == 0.25f; }},
          {[&](TNodePropertiesForm& w) { Enter(alphaRow(w)->Edits[1], "1"); },
           [&] { return glow()->BasicApp.Alpha.Keys[0].Values[0].Value == 1.0f; }},
          {[&](TNodePropertiesForm& w) { Enter(alphaRow(w)->Edits[1], "0.25"); },
           [&] { return glow()->BasicApp.Alpha.Keys[0].Values[0].Value == 0.25f; }}}},
        {"float animation row time", 1,
         {{[&](TNodePropertiesForm& w) { Enter(alphaRow(w)->Edits[0], "0.5"); },
           [&] { return glow()->BasicApp.Alpha.Keys[0].Values[0].Time == 0.5f; }},
          {[&](TNodePropertiesForm& w) { Enter(alphaRow(w)->Edits[0], "0"); },
           [&] { return glow()->BasicApp.Alpha.Keys[0].Values[0].Time == 0.0f; }}}},
        {"clone key, delete the clone", 1,
         {{[&](TNodePropertiesForm& w) {
               // ItemMenu takes the position of the key. Cloning key 0 gives two keys.
               EditorNamed<TFloatAnimationEdit>(w, "Alpha").List->ItemMenu(0)->CloneMenuItem->trigger();
           },
           [&] { return glow()->BasicApp.Alpha.Keys.size() == 2; }},
          {[&](TNodePropertiesForm& w) {
               // Position 1 exists only because the step before cloned a key; removing it leaves
               // the single key of the start.
               EditorNamed<TFloatAnimationEdit>(w, "Alpha").List->ItemMenu(1)->DeleteMenuItem->trigger();
           },
           [&] { return glow()->BasicApp.Alpha.Keys.size() == 1; }},
          {[&](TNodePropertiesForm& w) {
               // Cloning once more shows that the deletion, too, became the editor's new compare
               // base: from one key there are two again.
               EditorNamed<TFloatAnimationEdit>(w, "Alpha").List->ItemMenu(0)->CloneMenuItem->trigger();
           },
           [&] { return glow()->BasicApp.Alpha.Keys.size() == 2; }}}},
        {"clone value, delete the clone", 1,
         {{[&](TNodePropertiesForm& w) { alphaKey(w, 0)->List->ItemMenu(0)->CloneMenuItem->trigger(); },
           [&] { return glow()->BasicApp.Alpha.Keys[0].Values.size() == 2; }},
          {[&](TNodePropertiesForm& w) { alphaKey(w, 0)->List->ItemMenu(1)->DeleteMenuItem->trigger(); },
           [&] { return glow()->BasicApp.Alpha.Keys[0].Values.size() == 1; }}}},
        {"animation interpolation", 1,
         {{[](TNodePropertiesForm& w) {
               // Entry 2 of the list is EaseIn and entry 1 is Linear. This head belongs to the
               // whole animation, whereas the next case works on the interpolation of one key.
               EditorNamed<TFloatAnimationEdit>(w, "Alpha").Head->InterpolationEdit->Input->setCurrentIndex(2);
           },
           [&] { return glow()->BasicApp.Alpha.Interpolation == TInterpolation::EaseIn; }},
          {[](TNodePropertiesForm& w) {
               EditorNamed<TFloatAnimationEdit>(w, "Alpha").Head->InterpolationEdit->Input->setCurrentIndex(1);
           },
           [&] { return glow()->BasicApp.Alpha.Interpolation == TInterpolation::Linear; }}}},
        {"key interpolation and key", 1,
         {{[&](TNodePropertiesForm& w) { alphaKey(w, 0)->Head->InterpolationEdit->Input->setCurrentIndex(2); },
           [&] { return glow()->BasicApp.Alpha.Keys[0].Interpolation == TInterpolation::EaseIn; }},
          {[&](TNodePropertiesForm& w) { alphaKey(w, 0)->Head->InterpolationEdit->Input->setCurrentIndex(1); },
           [&] { return glow()->BasicApp.Alpha.Keys[0].Interpolation == TInterpolation::Linear; }},
          {[&](TNodePropertiesForm& w) { Enter(alphaKey(w, 0)->Head->KeyEdit->Input, "2"); },
           [&] { return glow()->BasicApp.Alpha.Keys[0].Time == 2; }},
          {[&](TNodePropertiesForm& w) { Enter(alphaKey(w, 0)->Head->KeyEdit->Input, "0"); },
           [&] { return glow()->BasicApp.Alpha.Keys[0].Time == 0; }}}},
        {"colour, picked and picked again", 1,
         {{[&](TNodePropertiesForm& w) { PickColor(*colorRow(w), QColor(255, 0, 0)); },
           [&] { return glow()->BasicApp.Color.Keys[0].Values[0].Value == std::array<float, 3>{1, 0, 0}; }},
          {[&](TNodePropertiesForm& w) { PickColor(*colorRow(w), QColor(0, 255, 0)); },
           [&] { return glow()->BasicApp.Color.Keys[0].Values[0].Value == std::array<float, 3>{0, 1, 0}; }},
          {[&](TNodePropertiesForm& w) { PickColor(*colorRow(w), QColor(255, 0, 0)); },
           [&] { return glow()->BasicApp.Color.Keys[0].Values[0].Value == std::array<float, 3>{1, 0, 0}; }}}},
        {"curve key value and loop", 0,
         {{[&](TNodePropertiesForm& w) { Enter(emitCount(w)->Head->ValueEdit->Input, "12"); },
           [&] { return cone()->Emitter.EmitCount.Keys[0].Value == 12; }},
          {[&](TNodePropertiesForm& w) { Enter(emitCount(w)->Head->ValueEdit->Input, "0"); },
           [&] { return cone()->Emitter.EmitCount.Keys[0].Value == 0; }},
          {[&](TNodePropertiesForm& w) { emitCount(w)->Head->LoopEdit->Input->setCurrentIndex(1); },
           [&] { return cone()->Emitter.EmitCount.Keys[0].Loop == TLoop::Reset; }},
          {[&](TNodePropertiesForm& w) { emitCount(w)->Head->LoopEdit->Input->setCurrentIndex(0); },
           [&] { return cone()->Emitter.EmitCount.Keys[0].Loop == TLoop::None; }}}},
        {"curve points added and removed", 0,
         {{[&](TNodePropertiesForm& w) { emitCount(w)->AddFirstValueMenuItem()->trigger(); },
           [&] { return cone()->Emitter.EmitCount.Keys[0].Points.size() == 1; }},
          {[&](TNodePropertiesForm& w) { emitCount(w)->List->ItemMenu(0)->DeleteMenuItem->trigger(); },
           [&] { return cone()->Emitter.EmitCount.Keys[0].Points.empty(); }},
          {[&](TNodePropertiesForm& w) { emitCount(w)->AddFirstValueMenuItem()->trigger(); },
           [&] { return cone()->Emitter.EmitCount.Keys[0].Points.size() == 1; }}}},
        {"transform translation there and back", 0,
         {{[&](TNodePropertiesForm& w) { Enter(translationX(w)->Head->ValueEdit->Input, "3"); },
           [&] { return cone()->Basic.Transform.Components[TranslationX].Keys[0].Value == 3; }},
          {[&](TNodePropertiesForm& w) { Enter(translationX(w)->Head->ValueEdit->Input, "0"); },
           [&] { return cone()->Basic.Transform.Components[TranslationX].Keys[0].Value == 0; }},
          {[&](TNodePropertiesForm& w) { Enter(translationX(w)->Head->ValueEdit->Input, "3"); },
           [&] { return cone()->Basic.Transform.Components[TranslationX].Keys[0].Value == 3; }}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Every case gets a new sample document, so its starting values do not depend on the cases
        // before it.
        Editor->Store.Reset(Nodes());
        Settle();
        TNodePropertiesForm* window = Open(c.node);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            // Taken again for each step. A step that commits twice and one that does not commit at
            // all both fail, and neither can make up for the other.
            const std::size_t history = Editor->Store.HistoryCount();
            c.steps[i].first(*window);
            // Lets the window's refresh and any deferred deletion finish, so the checks see the
            // state the next step will start from.
            Settle();
            EXPECT_EQ(Editor->Store.HistoryCount(), history + 1);
            EXPECT_TRUE(c.steps[i].second());
            // The window shows the node: loading it again would change nothing.
            for (auto& panel : window->Panels) {
                // Writes into a clone, so the check cannot alter the document. Unchanged means
                // that what the panel's editors show equals what the node holds.
                std::unique_ptr<TFxNode> copy = window->CurrentNode()->Clone();
                EXPECT_EQ(panel->WriteBack(*copy), TRecordWrite::Unchanged);
            }
            TFxNode& node = *window->CurrentNode();
            // A property is recognised by the address of its descriptor. A cone emitter has Emit
            // Count, an appearance has Alpha and Color; a property that gets no caption here is
            // skipped.
            for (const auto& slot : node.Properties()) {
                const QString caption = slot.Info == &prop::BasicApp_Alpha   ? "Alpha"
                                        : slot.Info == &prop::BasicApp_Color ? "Color"
                                        : slot.Info == &prop::Emitter_EmitCount ? "Emit Count"
                                                                                 : QString();
                if (caption.isEmpty()) continue;
                // The slot holds a pointer whose type depends on the property. The branches are
                // chosen at compile time because each names a different editor class and a plot
                // comparison for its own animation type, which would not compile for the others.
                std::visit(
                    [&](auto* field) {
                        using TField = std::remove_pointer_t<decltype(field)>;
                        if constexpr (std::is_same_v<TField, TFloatAnimation>) {
                            EXPECT_TRUE(PlotShows(*EditorNamed<TFloatAnimationEdit>(*window, caption).Plot, *field));
                        } else if constexpr (std::is_same_v<TField, TColorAnimation>) {
                            EXPECT_TRUE(PlotShows(*EditorNamed<TColorAnimationEdit>(*window, caption).Plot, *field));
                        } else if constexpr (std::is_same_v<TField, TCurveAnimation>) {
                            EXPECT_TRUE(PlotShows(*EditorNamed<TCurveAnimationEdit>(*window, caption).Plot, *field));
                        }
                    },
                    slot.Field);
            }
            // The transform is part of Basic, which both node types have, so this check runs in
            // every case. Its plot belongs to the component's own editor, one level below the
            // captioned one.
            const auto& x = node.Basic.Transform.Components[TranslationX];
            EXPECT_TRUE(PlotShows(*EditorNamed<TTransformAnimationEdit>(*window, "Transform")
                                       .List->ComponentEdits[TranslationX]
                                       ->Plot,
                                  x));
        }
        // Saved and opened again, the file holds the last step.
        ASSERT_TRUE(Main().SaveToFile(InDir("steps.ale")));
        TEffectLibrary saved;
        // A copy is needed because opening the file replaces the document that it is to be
        // compared with.
        CopyDocument(saved, Editor->Store.Document);
        ASSERT_TRUE(Main().OpenFile(InDir("steps.ale")));
        Settle();
        for (std::size_t n = 0; n < saved.Nodes.size(); ++n) {
            // Nodes and properties are paired by position, which relies on saving and loading
            // keeping the order and the type of the nodes. If two paired properties had different
            // types, std::get would throw instead of comparing them.
            TPropertyList a = saved.Nodes[n]->Properties(), b = Editor->Store.Document.Nodes[n]->Properties();
            for (std::size_t i = 0; i < a.size(); ++i)
                EXPECT_TRUE(std::visit([&](auto* v) { return *v == *std::get<decltype(v)>(b[i].Field); }, a[i].Field))
                    << a[i].Info->Name;
        }
    }
}

// Every node of the corpus shows in a window: every property has its editor, and what the editors
// read back from a load is what the node holds (the two normalisations the editors make aside).
// Counts the paint events of a window's widgets.
class PaintCounter : public QObject {
public:
    // Watches the widgets that exist inside the window at this moment. The window itself and
    // widgets created later are not counted. Qt drops the filters when the counter is destroyed.
    explicit PaintCounter(QWidget* window) {
        for (QWidget* w : window->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    /// Of every widget, or of one widget and the widgets inside it.
    int Paints(QObject* of = nullptr) const {
        if (of == nullptr) return total_;
        // Climbs from each painted widget through its parents and adds its count if the chain
        // meets the given object. The break stops the climb at the match, so a widget is added
        // once at most.
        int n = 0;
        for (auto it = perWidget_.begin(); it != perWidget_.end(); ++it)
            for (QObject* o = it.key(); o != nullptr; o = o->parent())
                if (o == of) {
                    n += it.value();
                    break;
                }
        return n;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Both tallies grow together, so the total equals the sum over all widgets. The function
        // returns false to let the event go on; returning true would swallow it and keep the
        // widgets from painting.
        if (event->type() == QEvent::Paint) ++total_, ++perWidget_[watched];
        return false;
    }

private:
    int total_ = 0;
    // The keys are plain pointers, and Paints asks them for their parents, so the watched widgets
    // must still exist whenever a count for one object is taken.
    QHash<QObject*, int> perWidget_;
};

// Changes the document directly, commits, and counts paint events to see which editors of the
// front window were touched. The counter runs through the whole test, so the count for the name's
// input covers both the other node's edit and this node's.
TEST_F(NodeProperties, ACommitRepaintsOnlyTheEditorsWhoseValuesChanged) {
    TNodePropertiesContainerForm container; // a window of its own, large enough to show the editors
    container.resize(500, 900);
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    // Node 1 gets a window as well, behind the counted one, so its edit below has a window of its
    // own to refresh.
    OpenNodeProperties(Editor->Store, container, 1);
    TNodePropertiesForm* smoke = OpenNodeProperties(Editor->Store, container, 3); // in front
    Settle();
    auto& lifespan = EditorNamed<TFloatEditInfinite>(*smoke, "Life Span");
    auto& name = EditorNamed<TStringEdit>(*smoke, "Name");
    // A widget that is hidden or clipped away gets no paint events, and a count of zero would then
    // mean nothing.
    ASSERT_FALSE(lifespan.Input->visibleRegion().isEmpty());
    // The window's first paints, and any late layout of the dock that follows them, are over before
    // counting starts: on a busy machine they can come well after the window was shown.
    {
        PaintCounter settling(smoke);
        // Starting at -1 makes the first pass run even when nothing has been painted yet. The loop
        // ends once a wait of 300 ms brings no further paint, and after 100 waits, about 30
        // seconds, in any case.
        int seen = -1;
        for (int i = 0; i < 100 && settling.Paints() != seen; ++i) {
            seen = settling.Paints();
            QTest::qWait(300);
        }
    }
    // A new counter starts at zero, leaving out everything painted while the window settled.
    PaintCounter counter(smoke);

    // Another node's edit: nothing in this window changes, nothing repaints.
    Editor->Store.Document.Nodes[1]->Basic.Lifespan = 3;
    // Writing to the node alone tells nobody; Commit is what makes the windows compare their
    // editors with the document.
    Editor->Store.Commit();
    Settle();
    EXPECT_EQ(counter.Paints(), 0);

    // This node's life span: its editor shows the new value; the name's input stays as it was.
    Editor->Store.Document.Nodes[3]->Basic.Lifespan = 7;
    Editor->Store.Commit();
    Settle();
    EXPECT_FLOAT_EQ(lifespan.GetInputValue(), 7.0f);
    // Asks for at least one paint and not for an exact number, since how updates are merged into
    // paint events is up to Qt and the platform.
    EXPECT_GT(counter.Paints(lifespan.Input), 0);
    EXPECT_EQ(counter.Paints(name.Input), 0);

    // Undo brings the old value back into the same editor.
    Main().UndoItemClick();
    Settle();
    // Compares with the document instead of a literal, so the test does not depend on the default
    // life span. That alone would also pass if undo had done nothing and both sides still held 7,
    // which the next check rules out.
    EXPECT_FLOAT_EQ(lifespan.GetInputValue(), Editor->Store.Document.Nodes[3]->Basic.Lifespan);
    EXPECT_NE(lifespan.GetInputValue(), 7.0f);
}

// A refused name must leave no trace: the node keeps its name, the history does not grow and the
// input goes back to the old text. The status bar is where the user learns why.
TEST_F(NodeProperties, ARenameToAnotherNodesNameIsRefusedWithAMessage) {
    TNodePropertiesForm* window = Open(0);
    auto& name = EditorNamed<TStringEdit>(*window, "Name");
    const std::size_t history = Editor->Store.HistoryCount();
    // Glow is the name of node 1 in the sample document, while this window shows node 0.
    Enter(name.Input, "Glow");
    Settle();
    EXPECT_EQ(Editor->Store.Document.Nodes[0]->Name(), "Sparks");
    EXPECT_EQ(Editor->Store.HistoryCount(), history);
    EXPECT_EQ(name.Input->text(), "Sparks");
    // Looks just for the quoted name, so the wording around it can change freely.
    EXPECT_TRUE(Main().statusBar()->currentMessage().contains("\"Glow\"")) << Main().statusBar()->currentMessage().toStdString();
    // The editor compares with the name the node kept: a free name and the old one both commit.
    Enter(name.Input, "Embers");
    // Sparks is the name the refused edit left in place. It commits here because Embers was
    // committed in between and is now what the editor compares with.
    Enter(name.Input, "Sparks");
    EXPECT_EQ(Editor->Store.Document.Nodes[0]->Name(), "Sparks");
    // Counted from before the refused edit: none for Glow, one for Embers and one for Sparks.
    EXPECT_EQ(Editor->Store.HistoryCount(), history + 2);
}

// The document's strings are single bytes, shown as Latin-1: every byte value survives a commit of
// another editor of the group and a save, a typed Latin-1 character is one byte, and a name of any
// length stays whole.
TEST_F(NodeProperties, NamesAndTextureNamesKeepEveryByteAndTheirLength) {
    std::string high;
    // Collects the 128 byte values from 0x80 to 0xFF. The counter is an int because no 8-bit type
    // can reach the 256 that ends the loop.
    for (int b = 128; b < 256; ++b) high += static_cast<char>(b);
    auto& doc = Editor->Store.Document;
    auto glow = [&] { return dynamic_cast<TFxBasicAppearance*>(doc.Nodes[1].get()); };
    doc.Nodes[1]->Basic.Name = "caf\xE9_" + high;
    glow()->BasicApp.TexName = "tex_" + high;
    Editor->Store.Commit();
    TNodePropertiesForm* window = Open(1);
    // A commit writes the whole property set an editor belongs to. These two clicks therefore send
    // the name and the texture name through their inputs and back to the node without anyone
    // typing in them, and any byte lost in the conversion would show.
    EditorNamed<TFloatEditInfinite>(*window, "Life Span").Infinite->click(); // the name's group
    EditorNamed<TBooleanEdit>(*window, "Motion Blur").Input->click();       // the texture name's group
    Settle();
    EXPECT_EQ(glow()->Name(), "caf\xE9_" + high);
    EXPECT_EQ(glow()->BasicApp.TexName, "tex_" + high);

    // Typed as a keyboard types them, one character after the other.
    auto type = [](QWidget* input, const QString& text) {
        // Selects the old text first, so the typed characters replace it, and Return at the end
        // commits. The characters are sent as text with an unknown key, because not all of them
        // have a key code of their own.
        QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, input, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::keyClick(input, Qt::Key_Return);
    };
    type(EditorNamed<TStringEdit>(*window, "Texture Name").Input, QString::fromUtf8("caf\u00E9"));
    // The accented letter is U+00E9 and is stored as the single byte 0xE9, where UTF-8 would use
    // two. The result is four bytes long.
    EXPECT_EQ(glow()->BasicApp.TexName, "caf\xE9");
    // A character beyond Latin-1 has no byte: it is not taken.
    type(EditorNamed<TStringEdit>(*window, "Texture Name").Input, QString::fromUtf8("a\u20ACb"));
    // The euro sign is U+20AC, above the 0xFF where Latin-1 ends. It is dropped while the letters
    // on both sides stay.
    EXPECT_EQ(glow()->BasicApp.TexName, "ab");

    // 40000 characters are more than the 32767 a QLineEdit accepts by default, so a limit left in
    // place would show up as a shortened name.
    const std::string longName(40000, 'n');
    auto* name = EditorNamed<TStringEdit>(*window, "Name").Input;
    name->setText(QString::fromLatin1(longName.c_str())); // pasted
    QTest::keyClick(name, Qt::Key_Return);
    Settle();
    EXPECT_EQ(glow()->Name(), longName);
    // The long name also has to survive commits of other editors, the second of them in the name's
    // own group.
    EditorNamed<TBooleanEdit>(*window, "Motion Blur").Input->click();
    EditorNamed<TFloatEditInfinite>(*window, "Life Span").Infinite->click();
    Settle();
    EXPECT_EQ(glow()->Name(), longName);

    ASSERT_TRUE(Main().SaveToFile(InDir("bytes.ale")));
    ASSERT_TRUE(Main().OpenFile(InDir("bytes.ale")));
    // doc refers to the store's document itself, so after opening it reads the loaded nodes and
    // not the earlier ones.
    EXPECT_EQ(doc.Nodes[1]->Name(), longName);
}

// Gives an empty string when an editor has no label, so it can be used in failure messages for any
// editor.
QString CaptionOf(const QWidget* editor) {
    const auto* label = editor->findChild<QLabel*>();
    return label != nullptr ? label->text() : QString();
}

// Changes what one editor shows and commits it, whatever kind of editor it is.
void ChangeAndCommit(TEditableWinControl* editor) {
    // Always picks an index other than the current one: 1 becomes 2, and anything else, including
    // -1 for no selection, becomes 1. Setting the index already in force would send no change
    // signal and commit nothing.
    auto otherIndex = [](QComboBox* box) { box->setCurrentIndex(box->currentIndex() == 1 ? 2 : 1); };
    if (auto* text = dynamic_cast<TStringEdit*>(editor)) {
        text->Input->setText(text->Input->text() + "x");
        // Setting the text from code does not finish an edit, so the step that Return or leaving
        // the field would trigger is called directly. The integer branch below does the same.
        text->InputEditingDone();
    } else if (auto* flag = dynamic_cast<TBooleanEdit*>(editor)) {
        flag->Input->click();
    } else if (auto* number = dynamic_cast<TIntegerEdit*>(editor)) {
        // Yields 5, or 6 if 5 is already shown, so the value differs from the node's in every
        // case.
        number->Input->setValue(number->Input->value() == 5 ? 6 : 5);
        number->InputEditingDone();
    } else if (auto* span = dynamic_cast<TFloatEditInfinite*>(editor)) {
        span->Infinite->click();
    } else if (auto* blend = dynamic_cast<TBlendModeEdit*>(editor)) {
        otherIndex(blend->Input);
    } else if (auto* transform = dynamic_cast<TTransformAnimationEdit*>(editor)) {
        // One component is enough to change the transform, which counts as a single property when
        // nodes are compared.
        otherIndex(transform->List->ComponentEdits[ScaleY]->Head->InterpolationEdit->Input);
    } else if (auto* f = dynamic_cast<TFloatAnimationEdit*>(editor)) {
        otherIndex(f->Head->InterpolationEdit->Input);
    } else if (auto* c = dynamic_cast<TColorAnimationEdit*>(editor)) {
        otherIndex(c->Head->InterpolationEdit->Input);
    } else if (auto* curve = dynamic_cast<TCurveAnimationEdit*>(editor)) {
        otherIndex(curve->Head->InterpolationEdit->Input);
    } else {
        // Leaves this helper and not the test that called it. The caller stops at its own
        // assertion, since nothing was committed. typeid of the dereferenced pointer names the
        // actual editor class, which tells which branch is needed.
        FAIL() << "no way to change " << typeid(*editor).name();
    }
}

// The properties in which two nodes differ.
std::vector<std::string> Differences(TFxNode& a, TFxNode& b) {
    // Pairs the properties by position, so both nodes must be of the same type; std::get throws if
    // the types of two paired fields differ. An empty result means the nodes are equal in every
    // listed property.
    std::vector<std::string> names;
    TPropertyList x = a.Properties(), y = b.Properties();
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!std::visit([&](auto* v) { return *v == *std::get<decltype(v)>(y[i].Field); }, x[i].Field))
            names.push_back(x[i].Info->Name);
    return names;
}

// Every node of the corpus and the examples shows in a window, every property has its editor, and
// what the editors read back is exactly what the node holds, also values no editor can show (the
// largest single as a life span, a blend pair or loop code without a name, negative colour
// channels): a commit of one editor of a set changes that property and no other.
TEST(CorpusPropertyPanels, ACommitOfOneEditorChangesOnlyItsProperty) {
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::path& folder :
         {std::filesystem::path(SPARKLOOM_CORPUS_DIR) / "ale", std::filesystem::path(SPARKLOOM_EXAMPLES_DIR)})
        if (std::filesystem::exists(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().extension() == ".ale") files.push_back(entry.path());
    QWidget container;
    std::size_t nodes = 0, commits = 0;
    for (const auto& file : files) {
        TEffectLibrary doc;
        // A file that does not load is passed over and adds nothing to the counts.
        if (!LoadALE(file, doc).Ok) continue;
        for (auto& node : doc.Nodes) {
            SCOPED_TRACE(file.filename().string() + " " + node->Name());
            // Declared before the panels, whose callback writes to it, so it is destroyed after
            // them.
            std::unique_ptr<TFxNode> committed;
            auto panels = CreatePropertyPanels(&container, *node, [&](const TRecordWriter& write) {
                // The change goes into a clone. The loaded node stays as it was and serves as the
                // reference for Differences and for putting the panel back.
                committed = node->Clone();
                write(*committed);
            });
            std::size_t editors = 0;
            for (auto& panel : panels) {
                // The panels were created for this node, so each must accept it; a refusal would
                // make the checks after it meaningless.
                ASSERT_TRUE(panel->LoadFrom(*node));
                editors += panel->Editors.size();
                std::unique_ptr<TFxNode> copy = node->Clone();
                EXPECT_EQ(panel->WriteBack(*copy), TRecordWrite::Unchanged);
            }
            // Summed over all panels. A property without an editor, or one with two, makes the
            // numbers differ.
            EXPECT_EQ(editors, node->Properties().size());
            for (auto& panel : panels) {
                // The first editor of each set that is not the one a value cannot be shown in.
                for (TEditableWinControl* editor : panel->Editors) {
                    // Cleared first, so that a commit left from the previous panel cannot pass for
                    // one made by this editor.
                    committed.reset();
                    ChangeAndCommit(editor);
                    ASSERT_NE(committed, nullptr) << CaptionOf(editor).toStdString();
                    // Exactly one: none would mean the change was lost, and more would mean that
                    // reading the other editors of the set altered values nobody touched.
                    EXPECT_EQ(Differences(*node, *committed).size(), 1u) << CaptionOf(editor).toStdString();
                    // The loop is left after the first editor of a panel, so this counts panels
                    // and not editors.
                    ++commits;
                    panel->LoadFrom(*node); // back to the node's values
                    break;
                }
            }
            ++nodes;
        }
    }
    // Both folders may be absent or hold no readable file. The test is then skipped; otherwise the
    // last check would compare 0 with 0 and fail.
    if (nodes == 0) GTEST_SKIP() << "no corpus and no examples";
    // With one commit per panel, this holds only if some nodes have more than one panel, so it
    // notices when the panels beyond the first go missing.
    EXPECT_GT(commits, nodes);
}

// The plots take their game parameter from the preview's settings. Covered are a window already
// open, one opened after the change, and a second change that reaches the later window.
TEST_F(NodeProperties, ThePlotsFollowThePreviewsGameParameter) {
    TNodePropertiesForm* window = Open(1); // an appearance: float and colour animations
    const auto plots = window->findChildren<TCurvePlot*>();
    // front() is used below and needs at least one plot.
    ASSERT_FALSE(plots.isEmpty());
    TPreviewStore& view = Main().Windows().Preview->ViewSettings();
    view.GameParameter = 0.75f;
    // Assigning the field changes nothing by itself; Notify passes the new value on to those who
    // follow these settings.
    view.Notify();
    // Followed at once, or within a tenth of a second when the parameter moved just before.
    EXPECT_TRUE(QTest::qWaitFor([&] { return plots.front()->GameParameter() == 0.75f; }, 1000));
    // The wait watched the first plot alone, so by now the others must have followed with it. 0.75
    // is exact in binary and can be compared with ==.
    for (const TCurvePlot* plot : plots) EXPECT_EQ(plot->GameParameter(), 0.75f);
    // A window opened later starts at the parameter in force.
    TNodePropertiesForm* later = Open(0);
    // Checked without waiting: the parameter has to be there when Open returns, not with the next
    // notification.
    for (const TCurvePlot* plot : later->findChildren<TCurvePlot*>()) EXPECT_EQ(plot->GameParameter(), 0.75f);
    view.GameParameter = 0;
    view.Notify();
    // Going back to 0 shows that the window opened later also follows changes, beyond having
    // started with the right value.
    EXPECT_TRUE(QTest::qWaitFor([&] { return later->findChild<TCurvePlot*>()->GameParameter() == 0; }, 1000));
}

} // namespace
} // namespace sparkloom::test
