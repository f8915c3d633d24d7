// Property windows in the whole editor: opened from the node library, docked in the container,
// bound to node indices, one history entry per edit, closed by the user and by New and Open.
#include "AnimationEditors.h"
#include "DockHostSite.h"
#include "EditorFixture.h"
#include "NodeLibraryForm.h"
#include "NodePropertiesContainerForm.h"
#include "NodePropertiesForm.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTest>

namespace sparkloom::test {
namespace {

TEffectLibrary Nodes() {
    TEffectLibrary doc;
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

class NodeProperties : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        Start();
        Editor->Store.Reset(Nodes());
    }
    TNodePropertiesContainerForm& Container() { return *Main().Windows().NodeProperties; }
    TNodePropertiesForm* Open(int index) { return OpenNodeProperties(Editor->Store, Container(), index); }
    static void Settle() {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    static QStringList Titles() {
        QStringList titles;
        for (const auto* window : TNodePropertiesForm::OpenWindows()) titles << window->windowTitle();
        return titles;
    }
    static QStringList FirstCaptions(const TNodePropertiesForm* window) {
        QStringList captions;
        for (const auto& panel : window->Panels)
            for (const auto* editor : panel->Editors) captions << editor->findChild<QLabel*>()->text();
        return captions;
    }
    void DeleteNode(int index) {
        auto& nodes = Editor->Store.Document.Nodes;
        nodes.erase(nodes.begin() + index);
        Editor->Store.Commit();
        Settle();
    }
};

TEST_F(NodeProperties, ANodeGetsOneWindowAndTwoNodesTwoDockedWindows) {
    Main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    TNodePropertiesForm* first = Open(0);
    EXPECT_EQ(Open(0), first);
    TNodeLibraryForm& library = *Main().Windows().NodeLibrary;
    library.OpenNodeProperties(1); // what Edit, Enter and a double click in the library call
    ASSERT_EQ(TNodePropertiesForm::OpenWindows().size(), 2u);
    EXPECT_EQ(Container().DockedWindowCount(), 2);
    EXPECT_EQ(Titles(), (QStringList{"Sparks (Cone Emitter)", "Glow (Basic Appearance)"}));
    auto* site = qobject_cast<TSparkloomDockHostSite*>(first->parentWidget());
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->windowTitle(), "Sparks (Cone Emitter)");
    EXPECT_TRUE(Container().isVisibleTo(&Main()));
    // The window opened last is the one in front, filling the container.
    TNodePropertiesForm* last = TNodePropertiesForm::OpenWindows().back();
    QTest::qWait(50);
    EXPECT_TRUE(last->isVisible());
    EXPECT_GT(last->height(), Container().height() / 2);
    EXPECT_GT(last->width(), Container().width() / 2);
    // Like every tool window, the sites follow the docking options.
    TDockingSettings settings = Main().DockingSettings();
    settings.HeaderStyle = "Frame";
    Main().SetDockingSettings(settings);
    EXPECT_EQ(site->HeaderStyle(), "Frame");
    EXPECT_TRUE(static_cast<bool>(site->HeaderMenuRequested));
}

TEST_F(NodeProperties, DeletionsMoveWindowsOnOrCloseThem) {
    Open(0);
    Open(1);
    Open(3);
    DeleteNode(3);
    EXPECT_EQ(Titles(), (QStringList{"Sparks (Cone Emitter)", "Glow (Basic Appearance)"}));
    DeleteNode(0);
    EXPECT_EQ(Titles(), (QStringList{"Glow (Basic Appearance)", "Pull (Gravity Field)"}));
    // The window now showing an appearance shows an appearance's editors, and writes into it.
    const TNodePropertiesForm* moved = TNodePropertiesForm::OpenWindows().front();
    EXPECT_EQ(FirstCaptions(moved).mid(3, 1), QStringList{"Alpha"});
    EXPECT_EQ(moved->CurrentNode, Editor->Store.Document.Nodes[0].get());
}

TEST_F(NodeProperties, AnEditIsOneHistoryEntryAndUndoReloadsTheWindow) {
    TNodePropertiesForm* window = Open(1);
    auto& blend = static_cast<TBlendModeEdit&>(*window->Panels[1]->Editors[1]);
    ASSERT_EQ(blend.Label->text(), "Blend Mode");
    EXPECT_EQ(blend.Input->currentText(), "Opaque");
    const std::size_t history = Editor->Store.HistoryCount();
    blend.Input->setCurrentIndex(2);
    EXPECT_EQ(Editor->Store.HistoryCount(), history + 1);
    auto& glow = dynamic_cast<TFxBasicAppearance&>(*Editor->Store.Document.Nodes[1]);
    EXPECT_EQ(glow.BasicApp.BlendInfo, (TIntegerPair{5, 6}));

    // A record equal to the node's values costs no history entry.
    auto& set = static_cast<TBasicAppearancePropertiesControls&>(*window->Panels[1]);
    set.OnChange(set.GetValues());
    EXPECT_EQ(Editor->Store.HistoryCount(), history + 1);

    Main().UndoItemClick();
    EXPECT_EQ(TNodePropertiesForm::OpenWindows().size(), 1u);
    EXPECT_EQ(blend.Input->currentText(), "Opaque");
    EXPECT_EQ(window->CurrentNode, Editor->Store.Document.Nodes[1].get());
}

TEST_F(NodeProperties, ClosingTheDockedWindowFreesItAndOpeningAgainMakesAFreshOne) {
    const std::size_t subscribers = Editor->Store.SubscriberCount();
    QPointer<TNodePropertiesForm> window = Open(2);
    EXPECT_EQ(Editor->Store.SubscriberCount(), subscribers + 1);
    qobject_cast<QDockWidget*>(window->parentWidget())->close();
    Settle();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(TNodePropertiesForm::OpenWindows().empty());
    EXPECT_EQ(Editor->Store.SubscriberCount(), subscribers);
    TNodePropertiesForm* fresh = Open(2);
    EXPECT_EQ(fresh->windowTitle(), "Pull (Gravity Field)");
    EXPECT_EQ(Container().DockedWindowCount(), 1);
}

TEST_F(NodeProperties, NewAndOpenCloseEveryWindowBeforeTheNewDocument) {
    Open(0);
    Open(2);
    Main().NewItemClick();
    Settle();
    EXPECT_TRUE(TNodePropertiesForm::OpenWindows().empty());
    EXPECT_EQ(Container().DockedWindowCount(), 0);

    Editor->Store.Reset(Nodes());
    ASSERT_TRUE(Main().SaveToFile(InDir("nodes.ale")));
    Open(1);
    ASSERT_TRUE(Main().OpenFile(InDir("nodes.ale")));
    Settle();
    EXPECT_TRUE(TNodePropertiesForm::OpenWindows().empty());
    // Exiting with windows open frees them before the store goes.
    Open(3);
    Stop();
    EXPECT_TRUE(TNodePropertiesForm::OpenWindows().empty());
}

} // namespace
} // namespace sparkloom::test
