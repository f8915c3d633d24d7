// Property windows in the whole editor: opened from the node library, docked in the container,
// bound to node indices, one history entry per edit, closed by the user and by New and Open.
#include "AnimationEditors.h"
#include "CurvePlot.h"
#include "DockHostSite.h"
#include "EditorFixture.h"
#include "NodeLibraryForm.h"
#include "NodePropertiesContainerForm.h"
#include "NodePropertiesForm.h"
#include "PreviewForm.h"

#include "ALEFile.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <QHash>

#include <cmath>
#include <filesystem>
#include <map>
#include <typeindex>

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

namespace sparkloom::test {
namespace {

template <class TEditor> TEditor& EditorNamed(TNodePropertiesForm& window, const QString& caption) {
    for (auto& panel : window.Panels)
        for (auto* editor : panel->Editors)
            if (editor->findChild<QLabel*>()->text() == caption) return dynamic_cast<TEditor&>(*editor);
    throw std::runtime_error("no editor " + caption.toStdString());
}

void Enter(QWidget* input, const QString& text) {
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(input, text);
    QTest::keyClick(input, Qt::Key_Return);
}

TEST_F(NodeProperties, AnEditInEveryKindOfEditorIsOneHistoryEntry) {
    Main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    auto& doc = Editor->Store.Document;
    auto cone = [&] { return dynamic_cast<TFxConeEmitter*>(doc.Nodes[0].get()); };
    auto glow = [&] { return dynamic_cast<TFxBasicAppearance*>(doc.Nodes[1].get()); };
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
             auto& curve = EditorNamed<TCurveAnimationEdit>(w, "Emit Count");
             Enter(static_cast<TCurveAnimationKeyEdit*>(curve.List->Items[0])->Head->ValueEdit->Input, "12");
         },
         [&] { return cone()->Emitter.EmitCount.Keys[0].Value == 12; }},
        {"transform", 0,
         [](TNodePropertiesForm& w) {
             auto& transform = EditorNamed<TTransformAnimationEdit>(w, "Transform");
             auto* key = static_cast<TCurveAnimationKeyEdit*>(
                 transform.List->ComponentEdits[TranslationY]->List->Items[0]);
             Enter(key->Head->ValueEdit->Input, "2.5");
         },
         [&] {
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
             auto* key = static_cast<TFloatAnimationKeyEdit*>(alpha.List->Items[0]);
             Enter(static_cast<TFloatAnimationKeyValueEdit*>(key->List->Items[0])->Edits[1], "0.25");
         },
         [&] { return glow()->BasicApp.Alpha.Keys[0].Values[0].Value == 0.25f; }},
        {"colour animation", 1,
         [](TNodePropertiesForm& w) {
             auto& color = EditorNamed<TColorAnimationEdit>(w, "Color");
             auto* key = static_cast<TColorAnimationKeyEdit*>(color.List->Items[0]);
             auto* row = static_cast<TColorAnimationKeyValueEdit*>(key->List->Items[0]);
             QTimer::singleShot(0, [] {
                 auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
                 ASSERT_NE(dialog, nullptr);
                 dialog->setCurrentColor(QColor(255, 0, 0));
                 dialog->accept();
             });
             row->ColorButton->click();
         },
         [&] {
             return glow()->BasicApp.Color.Keys[0].Values[0].Value == std::array<float, 3>{1, 0, 0};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TNodePropertiesForm* window = Open(c.node);
        const std::size_t history = Editor->Store.HistoryCount();
        c.edit(*window);
        EXPECT_EQ(Editor->Store.HistoryCount(), history + 1);
        EXPECT_TRUE(c.done());
    }
}

// Every node of the corpus shows in a window: every property has its editor, and what the editors
// read back from a load is what the node holds (the two normalisations the editors make aside).
// Counts the paint events of a window's widgets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) {
        for (QWidget* w : window->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    /// Of every widget, or of one widget and the widgets inside it.
    int Paints(QObject* of = nullptr) const {
        if (of == nullptr) return total_;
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
        if (event->type() == QEvent::Paint) ++total_, ++perWidget_[watched];
        return false;
    }

private:
    int total_ = 0;
    QHash<QObject*, int> perWidget_;
};

TEST_F(NodeProperties, ACommitRepaintsOnlyTheEditorsWhoseValuesChanged) {
    TNodePropertiesContainerForm container; // a window of its own, large enough to show the editors
    container.resize(500, 900);
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    OpenNodeProperties(Editor->Store, container, 1);
    TNodePropertiesForm* smoke = OpenNodeProperties(Editor->Store, container, 3); // in front
    Settle();
    auto& lifespan = EditorNamed<TFloatEditInfinite>(*smoke, "Life Span");
    auto& name = EditorNamed<TStringEdit>(*smoke, "Name");
    ASSERT_FALSE(lifespan.Input->visibleRegion().isEmpty());
    QTest::qWait(100); // the window's first paint
    PaintCounter counter(smoke);

    // Another node's edit: nothing in this window changes, nothing repaints.
    Editor->Store.Document.Nodes[1]->Basic.Lifespan = 3;
    Editor->Store.Commit();
    Settle();
    EXPECT_EQ(counter.Paints(), 0);

    // This node's life span: its editor shows the new value; the name's input stays as it was.
    Editor->Store.Document.Nodes[3]->Basic.Lifespan = 7;
    Editor->Store.Commit();
    Settle();
    EXPECT_FLOAT_EQ(lifespan.GetInputValue(), 7.0f);
    EXPECT_GT(counter.Paints(lifespan.Input), 0);
    EXPECT_EQ(counter.Paints(name.Input), 0);

    // Undo brings the old value back into the same editor.
    Main().UndoItemClick();
    Settle();
    EXPECT_FLOAT_EQ(lifespan.GetInputValue(), Editor->Store.Document.Nodes[3]->Basic.Lifespan);
    EXPECT_NE(lifespan.GetInputValue(), 7.0f);
}

TEST(CorpusPropertyPanels, EveryNodeLoadsIntoItsEditorsAndReadsBackUnchanged) {
    const std::filesystem::path folder = std::filesystem::path(SPARKLOOM_CORPUS_DIR) / "ale";
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no corpus";
    QWidget container;
    std::map<std::type_index, std::vector<std::unique_ptr<TPropertiesControls>>> panelsByClass;
    std::size_t nodes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        TEffectLibrary doc;
        if (!LoadALE(entry.path(), doc).Ok) continue;
        for (auto& node : doc.Nodes) {
            SCOPED_TRACE(entry.path().filename().string() + " " + node->Name());
            auto& panels = panelsByClass[typeid(*node)];
            if (panels.empty()) panels = CreatePropertyPanels(&container, *node, [](const TRecordWriter&) {});
            std::size_t editors = 0;
            for (auto& panel : panels) {
                ASSERT_TRUE(panel->LoadFrom(*node));
                editors += panel->Editors.size();
            }
            EXPECT_EQ(editors, node->Properties().size());
            // Reading back: the editors' records written into a copy leave it equal to the node.
            std::unique_ptr<TFxNode> copy = node->Clone();
            for (auto& panel : panels) panel->WriteBack(*copy);
            if (std::isinf(copy->Basic.Lifespan) && node->Basic.Lifespan == std::numeric_limits<float>::max())
                copy->Basic.Lifespan = node->Basic.Lifespan; // both mean "never expires"
            auto expected = node->Clone();
            for (const auto& slot : expected->Properties())
                if (auto* color = std::get_if<TColorAnimation*>(&slot.Field))
                    for (auto& key : (*color)->Keys)
                        for (auto& value : key.Values)
                            for (float& channel : value.Value)
                                if (channel < 0) channel = 0; // shown and stored as 0
            TPropertyList a = copy->Properties(), b = expected->Properties();
            for (std::size_t i = 0; i < a.size(); ++i)
                EXPECT_TRUE(
                    std::visit([&](auto* x) { return *x == *std::get<decltype(x)>(b[i].Field); }, a[i].Field))
                    << a[i].Info->Name;
            ++nodes;
        }
    }
    EXPECT_GT(nodes, 0u);
}


TEST_F(NodeProperties, ThePlotsFollowThePreviewsGameParameter) {
    TNodePropertiesForm* window = Open(1); // an appearance: float and colour animations
    const auto plots = window->findChildren<TCurvePlot*>();
    ASSERT_FALSE(plots.isEmpty());
    TPreviewStore& view = Main().Windows().Preview->ViewSettings();
    view.GameParameter = 0.75f;
    view.Notify();
    // Followed at once, or within a tenth of a second when the parameter moved just before.
    EXPECT_TRUE(QTest::qWaitFor([&] { return plots.front()->GameParameter() == 0.75f; }, 1000));
    for (const TCurvePlot* plot : plots) EXPECT_EQ(plot->GameParameter(), 0.75f);
    // A window opened later starts at the parameter in force.
    TNodePropertiesForm* later = Open(0);
    for (const TCurvePlot* plot : later->findChildren<TCurvePlot*>()) EXPECT_EQ(plot->GameParameter(), 0.75f);
    view.GameParameter = 0;
    view.Notify();
    EXPECT_TRUE(QTest::qWaitFor([&] { return later->findChild<TCurvePlot*>()->GameParameter() == 0; }, 1000));
}

} // namespace
} // namespace sparkloom::test
