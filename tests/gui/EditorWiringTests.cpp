// The whole editor as its start-up wires it: the preview follows the document commands, an open rename
// never outlives the list it belongs to, the filter boxes leave Undo and Redo to the document, exit
// writes both layout files on their own, and a file given on the command line is ready to play.
#include "ALEFile.h"
#include "ALEStore.h"
#include "AnimationEditors.h"
#include "EditorFixture.h"
#include "EffectsForm.h"
#include "GizmoPicking.h"
#include "InlineEditListBox.h"
#include "NodeLibraryForm.h"
#include "NodeLinkingForm.h"
#include "NodePropertiesContainerForm.h"
#include "NodePropertiesForm.h"
#include "ScalarEditors.h"
#include "PreviewForm.h"
#include "QtText.h"
#include "TransformForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <limits>

namespace sparkloom::test {
namespace {

// Two effects ("alpha", "beta") of a cone emitter feeding a basic appearance.
TEffectLibrary TwoEffects() {
    TEffectLibrary doc;
    auto emitter = std::make_unique<TFxConeEmitter>();
    emitter->Basic.Name = "e";
    emitter->Basic.Lifespan = std::numeric_limits<float>::infinity();
    emitter->Emitter.InitialParticles = 3;
    auto app = std::make_unique<TFxBasicAppearance>();
    app->Basic.Name = "a";
    app->BasicApp.Size.Keys[0].Time = -1; // the game-controlled parameter ranges over [-1, 2]
    app->BasicApp.Size.Keys.push_back({2, TInterpolation::EaseInOut, {{0, 3}}});
    doc.Nodes.push_back(std::move(emitter));
    doc.Nodes.push_back(std::move(app));
    for (const char* name : {"alpha", "beta"}) {
        TEffect& fx = doc.Effects.emplace_back();
        fx.Name = name;
        EnsureRootInstance(fx);
        auto* e = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes[0].get()));
        e->Appearance = static_cast<TAppearanceData*>(AddInstance(fx, doc.Nodes[1].get()));
    }
    return doc;
}

// The menu commands that replace or restore the whole document.
const std::pair<const char*, void (*)(TMainForm&)> kDocumentCommands[] = {
    {"Undo", [](TMainForm& m) { m.UndoItem->trigger(); }},
    {"Redo", [](TMainForm& m) { m.RedoItem->trigger(); }},
    {"New", [](TMainForm& m) { m.NewItem->trigger(); }},
    {"Open", [](TMainForm& m) { m.OpenItem->trigger(); }},
};

class EditorWiring : public EditorTest {
protected:
    /// Starts the editor on the two-effect document saved as name below the test's folder.
    void StartOn(const std::string& name = "two.ale") {
        const std::filesystem::path file = Dir.Path / name;
        std::filesystem::create_directories(file.parent_path());
        SaveALE(file, TwoEffects());
        Start();
        FileName = QString::fromStdString(file.string());
        ASSERT_TRUE(Main().OpenFile(FileName));
    }
    TPreviewForm& Preview() { return *Main().Windows().Preview; }
    TEffectsForm& Effects() { return *Main().Windows().Effects; }
    TNodeLibraryForm& Library() { return *Main().Windows().NodeLibrary; }
    bool Playing() { return Preview().Simulation().IsRunning(Preview().Effect()); }
    void PreviewAndPlay(int effect) {
        Effects().EffectsList()->setCurrentRow(effect);
        Effects().EffectsListDblClick();
        Preview().PlayButtonClick();
        Preview().Simulation().RunIteration(); // starts the queued effect at once
        ASSERT_TRUE(Playing());
    }
    void ShowActive() {
        Main().show();
        Main().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
    }
    QString FileName;
};

TEST_F(EditorWiring, DocumentCommandsStopThePreview) {
    for (const auto& [name, command] : kDocumentCommands) {
        SCOPED_TRACE(name);
        StartOn();
        OpenAnswer = FileName;
        Library().AddNode("FxGravityField");
        Library().AddNode("FxAirField");
        Main().UndoItem->trigger(); // so that both Undo and Redo have something to do
        PreviewAndPlay(1);
        Preview().ViewSettings().GameParameter = 0.5f;
        command(Main());
        EXPECT_FALSE(Playing());
        EXPECT_EQ(Preview().ViewSettings().GameParameter, 0.0f);
        Stop();
    }
}

TEST_F(EditorWiring, DeletingANodeStopsThePreviewAndAddingOneKeepsItPlaying) {
    StartOn();
    PreviewAndPlay(0);
    Library().AddNode("FxGravityField"); // appended: nothing running uses it
    EXPECT_TRUE(Playing());
    Library()
        .NodeLibraryTree()
        ->findItems("e", Qt::MatchExactly | Qt::MatchRecursive)
        .front()
        ->setSelected(true);
    Library().DeleteItemClick();
    EXPECT_FALSE(Playing());
}

// A paste and an import add to the document without touching what the playing preview runs; an
// import previews what came in.
TEST_F(EditorWiring, PasteKeepsThePreviewPlayingAndImportBringsEffectsWithTheirNodes) {
    StartOn();
    PreviewAndPlay(0);
    Effects().EffectsList()->setCurrentRow(1);
    Effects().CopyItemClick();
    Effects().PasteItemClick();
    EXPECT_TRUE(Playing());
    EXPECT_EQ(Editor->Store.PreviewedEffect, 0);
    ASSERT_EQ(Editor->Store.Document.Effects.size(), 3u);
    EXPECT_EQ(Editor->Store.Document.Effects[2].Name, "beta (1)");
    EXPECT_EQ(Editor->Store.Document.Nodes.size(), 2u) << "the nodes are equal to the document's own: shared";

    // Another file whose emitter "e" differs from this document's.
    TEffectLibrary other = TwoEffects();
    static_cast<TFxConeEmitter&>(*other.Nodes[0]).Emitter.InitialParticles = 9;
    other.Effects[0].Name = "gamma";
    const std::filesystem::path otherFile = Dir.Path / "other.ale";
    SaveALE(otherFile, other);
    OpenAnswer = QString::fromStdString(otherFile.string());
    ChooseEffectsAnswer = [](const QStringList&) { return std::vector<int>{}; }; // cancelled
    Main().ImportEffectsItem->trigger();
    EXPECT_EQ(Editor->Store.Document.Effects.size(), 3u);
    ASSERT_EQ(EffectChoices.size(), 1u);
    EXPECT_EQ(EffectChoices[0].first, "Import Effects");
    EXPECT_EQ(EffectChoices[0].second, (QStringList{"gamma", "beta"}));

    const std::size_t entries = Editor->Store.HistoryCount();
    ChooseEffectsAnswer = [](const QStringList&) { return std::vector<int>{0}; };
    Main().ImportEffectsItem->trigger();
    auto& doc = Editor->Store.Document;
    ASSERT_EQ(doc.Effects.size(), 4u);
    EXPECT_EQ(doc.Effects[3].Name, "gamma");
    ASSERT_EQ(doc.Nodes.size(), 3u);
    EXPECT_EQ(doc.Nodes[2]->Name(), "e (1)");
    EXPECT_EQ(static_cast<TFxConeEmitter&>(*doc.Nodes[0]).Emitter.InitialParticles, 3);
    for (const TNodeListData* instance : doc.Effects[3].AllInstances())
        if (instance->Node != nullptr && instance->Node->Family() == TNodeFamily::Emitter) {
            EXPECT_EQ(instance->Node, doc.Nodes[2].get());
        }
    EXPECT_EQ(Editor->Store.HistoryCount(), entries + 1);
    EXPECT_EQ(Editor->Store.PreviewedEffect, 3);
    EXPECT_EQ(Main().statusBar()->currentMessage(), "Imported 1 effect: 1 node added, 1 equal node shared.");
    EXPECT_EQ(Library().NodeLibraryTree()->findItems("e (1)", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);

    // A file that cannot be read says why and changes nothing.
    OpenAnswer = QString::fromStdString((Dir.Path / "missing.ale").string());
    Main().ImportEffectsItem->trigger();
    EXPECT_EQ(Errors.size(), 1);
    EXPECT_EQ(doc.Effects.size(), 4u);
}

// The templates come in by the import's rules with their texture library, and play at once.
TEST_F(EditorWiring, ATemplateComesWithItsSubEffectAndTexturesAndPlays) {
    StartOn();
    ChooseEffectsAnswer = [](const QStringList&) { return std::vector<int>{4}; }; // the explosion
    Main().NewFromTemplateItem->trigger();
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    ASSERT_EQ(EffectChoices.size(), 1u);
    EXPECT_EQ(EffectChoices[0].first, "New Effect from Template");
    EXPECT_EQ(EffectChoices[0].second, (QStringList{"Fountain", "Burst", "Engine Trail", "Smoke", "Explosion"}))
        << "the effect the explosion's debris start is not offered on its own";
    auto& doc = Editor->Store.Document;
    ASSERT_EQ(doc.Effects.size(), 4u);
    EXPECT_EQ(doc.Effects[2].Name, "Explosion");
    EXPECT_EQ(doc.Effects[3].Name, "tpl_explosion_debris");
    EXPECT_EQ(Editor->Store.PreviewedEffect, 2);
    const QString textures = QDir(InDir("config")).filePath("templates/sparkloom_templates.txm");
    EXPECT_TRUE(QFileInfo::exists(textures)) << textures.toStdString();
    EXPECT_TRUE(Preview().MissingTextures().isEmpty()) << Preview().MissingTextures().join(", ").toStdString();

    Preview().PlayButtonClick();
    std::uint32_t drawn = 0;
    for (int step = 0; step < 30 && drawn == 0; ++step) {
        Preview().Simulation().RunIteration();
        for (const auto& entry : Preview().Simulation().LastPublished())
            for (const auto& kind : entry.Kinds) drawn += kind.Count;
    }
    EXPECT_GT(drawn, 0u) << "the explosion shows within its first 0.3 s";

    // Once more: the debris effect is held as it is, and the texture library is selected once.
    ChooseEffectsAnswer = [](const QStringList&) { return std::vector<int>{4, 0}; };
    Main().NewFromTemplateItem->trigger();
    ASSERT_EQ(doc.Effects.size(), 6u);
    EXPECT_EQ(doc.Effects[4].Name, "Explosion (1)");
    EXPECT_EQ(doc.Effects[5].Name, "Fountain");
    EXPECT_EQ(Main().DockingSettings().TextureLibraries.size(), 1);
}

// What is selected in the node library or a structure window is drawn brighter in the preview; a click
// on a gizmo in the view selects its instance in the structure windows and its node in the library,
// and a double click opens its property window. None of it changes the document.
TEST_F(EditorWiring, SelectionFollowsBetweenThePreviewTheStructureWindowsAndTheLibrary) {
    StartOn();
    ShowActive();
    Effects().EffectsList()->setCurrentRow(1);
    Effects().EffectsListDblClick();
    TALEStore& store = Editor->Store;
    auto& cone = static_cast<TFxConeEmitter&>(*store.Document.Nodes[0]);
    cone.Cone.MaxSpread.Init(40); // wide, so that its lines stand apart from the axes
    cone.Cone.MaxRadius.Init(5);
    store.Commit();
    const std::uint64_t version = store.Version();
    const TEffect& beta = store.Document.Effects[1];
    const std::int32_t emitter = (*beta.Emitters.begin())->Id, appearance = (*beta.Appearances.begin())->Id;
    TNodeLinkingForm& nodes = *Main().Windows().NodeLinking;
    TTransformForm& transforms = *Main().Windows().Transforms;

    Library().SelectNode(store.Document.Nodes[1].get());
    EXPECT_EQ(Preview().Highlight(), (TGizmoHighlight{{}, {store.Document.Nodes[1].get()}}));
    nodes.SelectInstance(appearance);
    EXPECT_EQ(Preview().Highlight(), (TGizmoHighlight{{appearance}, {}}));
    transforms.SelectInstance(emitter);
    EXPECT_EQ(Preview().Highlight(), (TGizmoHighlight{{emitter}, {}}));

    nodes.SelectInstance(appearance);
    const std::optional<QPoint> at = WhereAGizmoIs(Preview(), TGizmoKind::ConeEmitter, Preview().size());
    ASSERT_TRUE(at.has_value());
    Preview().MousePressed(*at);
    Preview().MouseReleased(*at, Qt::LeftButton);
    EXPECT_EQ(nodes.SelectedIds, std::vector<std::int32_t>{emitter});
    EXPECT_EQ(transforms.SelectedIds, std::vector<std::int32_t>{emitter});
    EXPECT_EQ(Library().SelectedNodes(), std::vector<TFxNode*>{store.Document.Nodes[0].get()});
    EXPECT_EQ(Preview().Highlight(), (TGizmoHighlight{{emitter}, {}}));
    EXPECT_TRUE(TNodePropertiesForm::OpenWindows().empty());

    Preview().MouseDoubleClicked(*at, Qt::LeftButton);
    ASSERT_EQ(TNodePropertiesForm::OpenWindows().size(), 1u);
    EXPECT_EQ(TNodePropertiesForm::OpenWindows().front()->windowTitle(), "e (Cone Emitter)");
    EXPECT_EQ(store.Version(), version);
    EXPECT_EQ(store.HistoryCount(), 2u);
}

TEST_F(EditorWiring, ADoubleClickedEffectNamesThePreview) {
    StartOn();
    Effects().EffectsList()->setCurrentRow(1);
    Effects().EffectsListDblClick();
    EXPECT_EQ(Editor->Store.PreviewedEffect, 1);
    EXPECT_EQ(Preview().windowTitle(), "Preview - beta");
}

TEST_F(EditorWiring, TheVisEffectEntryNamesTheOpenedFileBelowTheDataFolder) {
    StartOn("DATA/FX/Engines/two.ale");
    Effects().EffectsList()->setCurrentRow(0);
    Effects().VisEffectItemClick();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("alchemy = FX\\Engines\\two.ale\r\n"))
        << QGuiApplication::clipboard()->text().toStdString();
}

TEST_F(EditorWiring, AnOpenRenameEndsWithoutRenamingWhenTheListIsRebuilt) {
    // The menu bar takes the focus without closing the edit; afterwards another effect (or another
    // document's) sits at the edited row.
    for (const auto& [name, command] : kDocumentCommands) {
        SCOPED_TRACE(name);
        StartOn();
        OpenAnswer = FileName;
        ShowActive();
        Library().AddNode("FxGravityField");
        Library().AddNode("FxAirField");
        Main().UndoItem->trigger(); // so that both Undo and Redo rebuild
        TInlineEditListBox* list = Effects().EffectsList();
        list->setCurrentRow(0);
        Effects().RenameItemClick();
        ASSERT_GE(list->EditIndex(), 0);
        list->Editor()->setText("renamed");
        command(Main());
        EXPECT_EQ(list->EditIndex(), -1);
        EXPECT_FALSE(list->Editor()->isVisible());
        QTest::keyClick(list, Qt::Key_Return);
        for (const TEffect& effect : Editor->Store.Document.Effects) EXPECT_NE(effect.Name, "renamed");
        Stop();
    }
}

TEST_F(EditorWiring, UndoAndRedoKeysInAFilterBoxActOnTheDocument) {
    StartOn();
    ShowActive();
    Library().AddNode("FxGravityField");
    const std::size_t nodes = Editor->Store.Document.Nodes.size();
    for (QLineEdit* filter :
         {Library().NodeLibraryFilterEdit(), Effects().findChild<QLineEdit*>("EffectsListFilterEdit")}) {
        SCOPED_TRACE(filter->objectName().toStdString());
        filter->setFocus();
        QTest::keyClicks(filter, "a");
        QTest::keyClick(filter, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Editor->Store.Document.Nodes.size(), nodes - 1);
        EXPECT_EQ(filter->text(), "a");
        QTest::keyClick(filter, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(Editor->Store.Document.Nodes.size(), nodes);
        // With nothing to redo the key still leaves the typed text alone.
        QTest::keyClick(filter, Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(filter, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(filter, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(filter->text(), "a");
        filter->clear();
    }
}

// After Enter the focus stays in a property field; Ctrl+Z and Ctrl+Y there are the document's.
TEST_F(EditorWiring, UndoAndRedoKeysInAPropertyFieldActOnTheDocument) {
    StartOn();
    ShowActive();
    Library().AddNode("FxGravityField");
    const int index = static_cast<int>(Editor->Store.Document.Nodes.size()) - 1;
    TNodePropertiesForm* window = OpenNodeProperties(Editor->Store, *Main().Windows().NodeProperties, index);
    auto* lifespan = dynamic_cast<TFloatEditInfinite*>(window->Panels[0]->Editors[2]);
    auto* name = dynamic_cast<TStringEdit*>(window->Panels[0]->Editors[0]);
    ASSERT_NE(lifespan, nullptr);
    ASSERT_NE(name, nullptr);
    auto node = [&] { return Editor->Store.Document.Nodes[static_cast<std::size_t>(index)].get(); };
    const float before = node()->Basic.Lifespan;
    for (QWidget* field : std::initializer_list<QWidget*>{lifespan->Input, name->Input}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, field == name->Input ? "Renamed" : "5");
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(field->hasFocus());
    }
    EXPECT_EQ(node()->Basic.Lifespan, 5.0f);
    EXPECT_EQ(node()->Name(), "Renamed");
    QTest::keyClick(name->Input, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(node()->Name(), "Renamed");
    EXPECT_EQ(name->Input->text().toStdString(), node()->Name());
    QTest::keyClick(lifespan->Input, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(node()->Basic.Lifespan, before);
    QTest::keyClick(lifespan->Input, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(node()->Basic.Lifespan, 5.0f);
    EXPECT_EQ(lifespan->GetInputValue(), 5.0f);
}

TEST_F(EditorWiring, TheTitleIsExactlyTheMainWindowsText) {
    // A display name set on the application would be appended to every window title by the platform.
    Start();
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    EXPECT_EQ(Main().windowTitle(), "Sparkloom (Version 4.2) - Unsaved Project[*]");
}

TEST_F(EditorWiring, ALayoutFileThatCannotBeWrittenLeavesTheSettingsWrittenAndSaysWhy) {
    Start();
    // Folders where the file goes, in the start folder and in the user's configuration folder.
    std::filesystem::create_directory(Dir.Path / ".window_layout");
    std::filesystem::create_directories(Dir.Path / "config" / ".window_layout");
    Stop();
    EXPECT_TRUE(std::filesystem::is_regular_file(Dir.Path / ".window_settings"));
    EXPECT_TRUE(Informations.isEmpty());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(".window_layout")) << Errors[0].toStdString();
}

TEST_F(EditorWiring, AFileFromTheCommandLineOpensWithItsFirstEffectReadyToPlay) {
    const std::filesystem::path file = Dir.Path / "given.ale";
    SaveALE(file, TwoEffects());
    Start();
    Editor->OpenCommandLine({QString::fromStdString(file.string())});
    EXPECT_EQ(Main().windowTitle(), "Sparkloom (Version 4.2) - given.ale[*]");
    EXPECT_EQ(Editor->Store.PreviewedEffect, 0);
    EXPECT_EQ(Preview().windowTitle(), "Preview - alpha");
    EXPECT_FALSE(Playing());

    // A file that does not open leaves the editor as it was.
    Editor->OpenCommandLine({InDir("missing.ale")});
    EXPECT_EQ(Editor->Store.PreviewedEffect, 0);
    EXPECT_EQ(Errors.size(), 1);

    // File > Open previews the first effect as well.
    Main().NewItemClick();
    OpenAnswer = QString::fromStdString(file.string());
    Main().OpenItem->trigger();
    EXPECT_EQ(Editor->Store.PreviewedEffect, 0);
    EXPECT_EQ(Preview().windowTitle(), "Preview - alpha");
}

TEST_F(EditorWiring, PlayWithNothingPreviewedSaysWhy) {
    Start();
    auto* notice = Preview().findChild<QLabel*>("NoticeLabel");
    ASSERT_NE(notice, nullptr);
    Preview().PlayButtonClick();
    EXPECT_FALSE(Playing());
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(notice->text().contains("no effect")) << notice->text().toStdString();
    Stop();
    StartOn();
    Editor->Store.PreviewedEffect = -1;
    Editor->Store.Notify();
    notice = Preview().findChild<QLabel*>("NoticeLabel");
    Preview().PlayButtonClick();
    EXPECT_TRUE(notice->text().contains("Effects")) << notice->text().toStdString();
    EXPECT_FALSE(notice->isHidden());
    PreviewAndPlay(1);
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(EditorWiring, ADraggedStopShowsInThePlayingPreviewAndOnlyItsReleaseCommits) {
    StartOn();
    ShowActive();
    TALEStore& store = Editor->Store;
    const auto stops = [](const TEffectLibrary& doc) {
        return static_cast<const TFxBasicAppearance&>(*doc.Nodes[1]).BasicApp.Color.Keys[0].Values;
    };
    static_cast<TFxBasicAppearance&>(*store.Document.Nodes[1]).BasicApp.Color.Keys[0].Values = {
        {0, {1, 0, 0}}, {1, {0, 0, 1}}};
    store.Commit();
    PreviewAndPlay(0);
    TNodePropertiesForm* window = OpenNodeProperties(store, *Main().Windows().NodeProperties, 1);
    TColorAnimationEdit* colors = nullptr;
    for (const auto& panel : window->Panels)
        for (TEditableWinControl* editor : panel->Editors)
            if (colors == nullptr) colors = dynamic_cast<TColorAnimationEdit*>(editor);
    ASSERT_NE(colors, nullptr);
    auto* key = dynamic_cast<TColorAnimationKeyEdit*>(colors->List->Items.at(0));
    ASSERT_NE(key, nullptr);
    key->EditGradient();
    TGradientBar* bar = key->GradientBar();
    const auto committed = stops(store.Document);
    const std::size_t entries = store.HistoryCount();
    const int y = bar->HandleOf(1).y();

    // The drawn particles change before the release: red turns to blue from 2 % of their life on.
    const auto redOverBlue = [&] {
        Preview().Simulation().RunIteration();
        double sum = 0;
        int count = 0;
        for (const auto& entry : Preview().Simulation().LastPublished())
            for (const auto& kind : entry.Kinds)
                for (std::uint32_t i = 0; i < kind.Count; ++i, ++count) {
                    const TRenderData r = kind.Record(i);
                    sum += r.Color[0] - r.Color[2];
                }
        EXPECT_GT(count, 0);
        return count > 0 ? sum / count : 0.0;
    };
    for (int i = 0; i < 5; ++i) Preview().Simulation().RunIteration();
    const double before = redOverBlue();
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->HandleOf(1));
    QTest::mouseMove(bar, QPoint(bar->XOf(0.02f), y));
    EXPECT_LT(redOverBlue(), before - 0.5);
    for (const float time : {0.8f, 0.6f, 0.4f}) {
        SCOPED_TRACE(time);
        QTest::mouseMove(bar, QPoint(bar->XOf(time), y));
        // Each move reaches the running simulation, the rows and the plot; the document stays.
        EXPECT_NEAR(stops(Preview().Simulation().DocumentCopy()).at(1).Time, time, 0.005f);
        EXPECT_NEAR(key->List->GetValues().at(1).Time, time, 0.005f);
        EXPECT_EQ(colors->Plot->ColorSamples().back(), (TColor3{0, 0, 1}));
        EXPECT_EQ(stops(store.Document), committed);
        EXPECT_EQ(store.HistoryCount(), entries);
        EXPECT_TRUE(Playing());
    }
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->XOf(0.4f), y));
    QApplication::processEvents();
    EXPECT_EQ(store.HistoryCount(), entries + 1);
    const auto released = stops(store.Document);
    EXPECT_NEAR(released.at(1).Time, 0.4f, 0.005f);
    EXPECT_EQ(stops(Preview().Simulation().DocumentCopy()), released);
    EXPECT_TRUE(Playing());

    // A drag that ends where it began commits nothing, and the preview runs on the document again.
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->HandleOf(1));
    QTest::mouseMove(bar, QPoint(bar->XOf(0.9f), y));
    EXPECT_NE(stops(Preview().Simulation().DocumentCopy()), released);
    QTest::mouseMove(bar, QPoint(bar->XOf(0.4f), y));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->XOf(0.4f), y));
    QApplication::processEvents();
    EXPECT_EQ(store.HistoryCount(), entries + 1);
    EXPECT_EQ(stops(store.Document), released);
    EXPECT_EQ(stops(Preview().Simulation().DocumentCopy()), released);

    // The undo key works in the gradient's window too.
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar->window()));
    QTest::keyClick(bar, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(stops(store.Document), committed);
    EXPECT_EQ(key->List->GetValues(), committed);
    EXPECT_EQ(bar->Key().Values, committed);
}

} // namespace
} // namespace sparkloom::test
