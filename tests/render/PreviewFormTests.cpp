#include "ALEFile.h"
#include "Fixtures.h"
#include "GizmoPicking.h"
#include "ImageFixtures.h"
#include "PreviewForm.h"
#include "PreviewView.h"
#include "TextureLibraryInfo.h"
#include "Timeline.h"
#include "UTFReader.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

using namespace sparkloom;
using namespace sparkloom::test;
namespace fs = std::filesystem;

namespace {

// Two effects of one cone emitter feeding a basic appearance; the appearance's size has keys on the
// game-controlled parameter at -1 and 2.
TEffectLibrary Document() {
    TEffectLibrary doc;
    auto emitter = std::make_unique<TFxConeEmitter>();
    emitter->Basic.Name = "e";
    emitter->Basic.Lifespan = std::numeric_limits<float>::infinity();
    emitter->Emitter.InitialParticles = 3;
    auto app = std::make_unique<TFxBasicAppearance>();
    app->Basic.Name = "a";
    app->BasicApp.Size.Keys[0].Time = -1;
    app->BasicApp.Size.Keys.push_back({2, TInterpolation::EaseInOut, {{0, 3}}});
    doc.Nodes.push_back(std::move(emitter));
    doc.Nodes.push_back(std::move(app));
    for (const char* name : {"first", "second"}) {
        TEffect& fx = doc.Effects.emplace_back();
        fx.Name = name;
        EnsureRootInstance(fx);
        auto* e = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes[0].get()));
        e->Appearance = static_cast<TAppearanceData*>(AddInstance(fx, doc.Nodes[1].get()));
    }
    return doc;
}

// Waits, handling events, until the condition holds or a few seconds pass.
template <class Condition> bool WaitFor(Condition condition, int tries = 300) {
    for (int i = 0; i < tries && !condition(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class PreviewForm : public ::testing::Test {
protected:
    void SetUp() override {
        form.ShowError = [this](const QString& text) { errors << text; };
        form.SelectEffect = [this](int index) {
            selected = index;
            form.DocumentChanged(doc, index);
        };
        form.resize(640, 480);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.DocumentChanged(doc, 0);
    }
    void TearDown() override { GameControlledParameter.store(0); }
    QPushButton* Button(const char* name) { return form.findChild<QPushButton*>(name); }
    QToolButton* Tool(const char* name) { return form.findChild<QToolButton*>(name); }
    QString PlayCaption() {
        form.FrameTimerTimer();
        return Button("PlayButton")->text();
    }

    TEffectLibrary doc = Document();
    TPreviewForm form;
    QStringList errors;
    int selected = -2;
};

} // namespace

TEST_F(PreviewForm, ButtonsFollowPlayback) {
    EXPECT_TRUE(form.GLReady());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(form.windowTitle(), "Preview - first");
    EXPECT_EQ(PlayCaption(), "Play");
    EXPECT_FALSE(Button("StopButton")->isVisibleTo(&form));
    EXPECT_FALSE(Button("RestartButton")->isVisibleTo(&form));

    form.PlayButtonClick();
    ASSERT_TRUE(WaitFor([&] { return form.Simulation().IsRunning(form.Effect()); }));
    EXPECT_EQ(PlayCaption(), "Pause");
    EXPECT_TRUE(Button("StopButton")->isVisibleTo(&form));
    EXPECT_TRUE(Button("RestartButton")->isVisibleTo(&form));
    ASSERT_TRUE(WaitFor([&] { return form.Effect()->Steps > 20; }));

    form.PlayButtonClick(); // pause
    EXPECT_EQ(PlayCaption(), "Resume");
    form.PlayButtonClick(); // resume without restarting
    EXPECT_EQ(PlayCaption(), "Pause");
    EXPECT_TRUE(WaitFor([&] { return form.Effect()->Steps > 40; }));

    form.RestartButtonClick();
    // The restart happens at the thread's next iteration, from time 0.
    EXPECT_TRUE(
        WaitFor([&] { return form.Simulation().IsRunning(form.Effect()) && form.Effect()->Steps < 20; }));

    form.StopButtonClick();
    EXPECT_EQ(PlayCaption(), "Play");
    EXPECT_FALSE(Button("StopButton")->isVisibleTo(&form));
    EXPECT_TRUE(form.Simulation().IsPaused());
}

TEST_F(PreviewForm, WheelAndMouseMoveTheCamera) {
    TPreviewStore& s = form.ViewSettings();
    const struct {
        Qt::KeyboardModifiers keys;
        int zoom;
    } wheel[] = {{Qt::NoModifier, -24},
                 {Qt::ShiftModifier, -240},
                 {Qt::ControlModifier, -2},
                 {Qt::ShiftModifier | Qt::ControlModifier, -24}};
    for (const auto& c : wheel) {
        s.Zoom = 0;
        form.WheelTurned(240, c.keys);
        EXPECT_EQ(s.Zoom, c.zoom);
    }
    form.WheelTurned(-480, Qt::NoModifier); // back past 0
    EXPECT_EQ(s.Zoom, 0);
    EXPECT_EQ(form.findChild<QSpinBox*>("ZoomEdit")->value(), 0);

    form.MousePressed({10, 10});
    form.MouseMoved({15, 13}, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(s.Yaw, 5);
    EXPECT_EQ(s.Pitch, 3);
    form.MouseMoved({20, 20}, Qt::LeftButton | Qt::RightButton, Qt::NoModifier); // two buttons: nothing
    form.MouseMoved({20, 20}, Qt::LeftButton, Qt::ShiftModifier);                // a key: nothing
    EXPECT_EQ(s.Yaw, 5);
    form.MouseMoved({25, 10}, Qt::RightButton, Qt::NoModifier);
    EXPECT_EQ(s.PanX, 10);
    EXPECT_EQ(s.PanY, 3);
    // The middle button zooms, but never through the point the camera looks at.
    s.Zoom = -30;
    form.MouseMoved({25, 20}, Qt::MiddleButton, Qt::NoModifier); // from y 10
    EXPECT_EQ(s.Zoom, -20);
    form.MouseMoved({25, 120}, Qt::MiddleButton, Qt::NoModifier);
    EXPECT_EQ(s.Zoom, 0);
    EXPECT_EQ(form.findChild<QSpinBox*>("ZoomEdit")->value(), 0);
    form.MouseMoved({25, 70}, Qt::MiddleButton, Qt::NoModifier);
    EXPECT_EQ(s.Zoom, -50);
    // Nor beyond the farthest distance the zoom box can show.
    s.Zoom = kFarthestZoom + 5;
    form.MouseMoved({25, 60}, Qt::MiddleButton, Qt::NoModifier);
    EXPECT_EQ(s.Zoom, kFarthestZoom);
    form.WheelTurned(2400, Qt::ShiftModifier);
    EXPECT_EQ(s.Zoom, kFarthestZoom);
    EXPECT_EQ(form.findChild<QSpinBox*>("ZoomEdit")->value(), std::numeric_limits<std::int32_t>::max());
    // A Frame over points spread beyond what a zoom can hold stops at the same distance.
    const TCameraFit fit = FitCamera({{-3e38f, 0, 0}, {3e38f, 0, 0}}, 0, 0, 640, 480);
    EXPECT_EQ(fit.Zoom, kFarthestZoom);

    form.ResetCameraButtonClick();
    EXPECT_EQ(s.Pitch, 0);
    EXPECT_EQ(s.Yaw, 0);
    EXPECT_EQ(s.PanX, 0);
    EXPECT_EQ(s.Zoom, kDefaultCameraZoom);
}

TEST(PreviewCamera, StartsAndResetsFarEnoughBackToSeeAnEffect) {
    // Zoom 0 puts the camera inside the effect: Play would show black.
    TPreviewForm form;
    EXPECT_EQ(form.ViewSettings().Zoom, -30);
    EXPECT_EQ(form.findChild<QSpinBox*>("ZoomEdit")->value(), 30);
    form.ViewSettings().Zoom = -5;
    form.ResetCameraButtonClick();
    EXPECT_EQ(form.findChild<QSpinBox*>("ZoomEdit")->value(), 30);
}

TEST_F(PreviewForm, PlayingChangesNoSizeOfTheWindow) {
    // The dock beside the preview must not shrink when Play turns into Pause and Restart and Stop show.
    auto* panel = form.findChild<QWidget*>("PreviewControlsPanel");
    const QSize minimum = form.minimumSizeHint(), hint = panel->sizeHint();
    const QRect play = Button("PlayButton")->geometry();
    form.PlayButtonClick();
    ASSERT_TRUE(WaitFor([&] { return form.Simulation().IsRunning(form.Effect()); }));
    for (int i = 0; i < 2; ++i) {
        form.FrameTimerTimer();
        QApplication::processEvents();
        EXPECT_EQ(form.minimumSizeHint(), minimum);
        EXPECT_EQ(panel->sizeHint(), hint);
        EXPECT_EQ(Button("PlayButton")->geometry(), play);
        form.PlayButtonClick(); // "Resume", then "Pause" again
    }
}

TEST_F(PreviewForm, ANodeRemovedUnderTheRunningEffectShowsItStopped) {
    form.PlayButtonClick();
    ASSERT_TRUE(WaitFor([&] { return form.Simulation().IsRunning(form.Effect()); }));
    const std::unique_ptr<TFxNode> removed = std::move(doc.Nodes.back());
    doc.Nodes.pop_back();
    for (TEffect& effect : doc.Effects) RemoveNodeInstances(effect, removed.get());
    form.DocumentChanged(doc, 0);
    EXPECT_FALSE(form.Simulation().IsRunning(form.Effect()));
    EXPECT_EQ(Button("PlayButton")->text(), "Play"); // at once, not at the next frame
    EXPECT_FALSE(Button("StopButton")->isVisibleTo(&form));
}

TEST_F(PreviewForm, ARunawayEmitterIsHeldAtTheBudgetAndTheViewSaysSo) {
    auto& emitter = dynamic_cast<TFxConeEmitter&>(*doc.Nodes[0]);
    emitter.Emitter.Frequency.Init(1e9f);
    emitter.Emitter.MaxParticles.Init(-1);
    form.DocumentChanged(doc, 0);
    form.Simulation().SetParticleBudget(500, 100);
    auto* line = form.findChild<QLabel*>("BudgetLabel");
    form.FrameTimerTimer();
    EXPECT_FALSE(line->isVisibleTo(&form));
    form.PlayButtonClick();
    ASSERT_TRUE(WaitFor([&] { return form.Simulation().BudgetReached(); }));
    EXPECT_LE(form.Simulation().LiveParticleCount(), 500u);
    form.FrameTimerTimer();
    EXPECT_TRUE(line->isVisibleTo(&form));
    EXPECT_TRUE(line->text().contains("500")) << line->text().toStdString();
    form.StopButtonClick();
    form.FrameTimerTimer();
    EXPECT_FALSE(line->isVisibleTo(&form));
}

TEST_F(PreviewForm, ATextureTooLargeToDrawIsNamedUnderTheView) {
    TempDir dir;
    TUTFFile utf;
    PTreeNode library = utf.AddChild(utf.AddChild(utf.Root(), "\\"), kTextureLibraryEntry);
    utf.SetData(utf.AddChild(utf.AddChild(library, "giant"), "MIPS"), Dds(65535, 65535, 1, kA8R8G8B8, {}));
    utf.SaveToFile(dir.Path / "giant.txm");
    ASSERT_TRUE(form.Simulation().Textures().AddTextureLibrary(dir.Path / "giant.txm"));
    dynamic_cast<TFxBasicAppearance&>(*doc.Nodes[1]).BasicApp.TexName = "giant";
    form.DocumentChanged(doc, 0);
    EXPECT_TRUE(form.MissingTextures().isEmpty()); // it is there, it just cannot be drawn
    form.PlayButtonClick();
    ASSERT_TRUE(WaitFor([&] {
        form.FrameTimerTimer(); // draws, and so uploads
        return !form.RefusedTextures().isEmpty();
    }));
    auto* line = form.findChild<QLabel*>("MissingTexturesLabel");
    EXPECT_TRUE(line->isVisibleTo(&form));
    EXPECT_TRUE(line->text().contains("texture \"giant\"")) << line->text().toStdString();
}

TEST_F(PreviewForm, MissingTextureNamesAreListedUnderTheView) {
    auto& app = dynamic_cast<TFxBasicAppearance&>(*doc.Nodes[1]);
    app.BasicApp.TexName = "fx_missing";
    auto* other = new TFxBasicAppearance;
    other->Basic.Name = "b";
    other->BasicApp.TexName = "another_missing";
    doc.Nodes.emplace_back(other);
    AddInstance(doc.Effects[0], other);
    AddInstance(doc.Effects[0], other); // listed once
    form.DocumentChanged(doc, 0);
    EXPECT_EQ(form.MissingTextures(), QStringList({"another_missing", "fx_missing"}));
    // The readout names them; with the readout hidden, a line of its own does.
    auto* readout = form.findChild<QLabel*>("ReadoutLabel");
    auto* line = form.findChild<QLabel*>("MissingTexturesLabel");
    EXPECT_TRUE(readout->isVisibleTo(&form));
    EXPECT_TRUE(readout->text().contains("Missing: another_missing, fx_missing")) << readout->text().toStdString();
    EXPECT_FALSE(line->isVisibleTo(&form));
    TPreviewOptions options = form.Options();
    options.Readout = false;
    form.SetOptions(options);
    EXPECT_FALSE(readout->isVisibleTo(&form));
    EXPECT_TRUE(line->isVisibleTo(&form));
    EXPECT_TRUE(line->text().contains("another_missing, fx_missing"));
    form.DocumentChanged(doc, 1); // the other effect uses only fx_missing
    EXPECT_EQ(form.MissingTextures(), QStringList({"fx_missing"}));
    app.BasicApp.TexName.clear(); // no texture asked for: nothing missing
    form.DocumentChanged(doc, 1);
    EXPECT_TRUE(form.MissingTextures().isEmpty());
    EXPECT_FALSE(line->isVisibleTo(&form));
    options.Readout = true;
    form.SetOptions(options);
    EXPECT_FALSE(form.ReadoutText().contains("Missing"));
}

TEST_F(PreviewForm, StepAdvancesOneStepAndPublishesWhilePlaybackIsPausedOrStopped) {
    auto* time = form.findChild<QLabel*>("EffectTimeLabel");
    // Stopped: the first step starts the effect, paused. The simulation thread takes the step; the
    // user-interface thread waits for nothing.
    // The frame timer (run by hand here) shows the step once it is published.
    auto shown = [&](std::uint32_t steps, const char* text) {
        return WaitFor(
            [&] {
                form.FrameTimerTimer();
                return form.Effect()->Steps == steps && time->text() == text;
            },
            3000);
    };
    Tool("StepButton")->click();
    EXPECT_TRUE(form.Simulation().IsPaused());
    ASSERT_TRUE(shown(1, "0.01 s"));
    EXPECT_TRUE(form.Simulation().IsRunning(form.Effect()));
    EXPECT_EQ(PlayCaption(), "Resume");
    EXPECT_TRUE(form.ReadoutText().startsWith("Alive 3  \u00b7  Drawn 3")) << form.ReadoutText().toStdString();
    Tool("StepButton")->click();
    ASSERT_TRUE(shown(2, "0.02 s"));

    // Playing: a step pauses where the thread stands, then moves exactly one step.
    form.PlayButtonClick();
    ASSERT_TRUE(WaitFor([&] { return form.Effect()->Steps > 10; }));
    Tool("StepButton")->click();
    EXPECT_TRUE(form.Simulation().IsPaused());
    QTest::qWait(100);
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t before = form.Effect()->Steps;
        Tool("StepButton")->click();
        ASSERT_TRUE(WaitFor([&] { return form.Effect()->Steps != before; }, 3000));
        QTest::qWait(50);
        EXPECT_EQ(form.Effect()->Steps, before + 1);
    }
    const auto figures = form.Simulation().LastIterationFigures();
    EXPECT_EQ(figures.Drawn, figures.Live);
    EXPECT_GT(figures.Live, 3u);
}

TEST_F(PreviewForm, SpeedAndLoopReachTheSimulation) {
    auto* speed = form.findChild<QComboBox*>("SpeedEdit");
    EXPECT_EQ(speed->currentText(), "1x");
    EXPECT_EQ(form.Simulation().PlaybackSpeed(), 1.0);
    QStringList offered;
    for (int i = 0; i < speed->count(); ++i) offered << speed->itemText(i);
    EXPECT_EQ(offered, QStringList({"0.1x", "0.25x", "0.5x", "1x", "2x", "4x"}));
    speed->setCurrentIndex(4);
    EXPECT_EQ(form.Simulation().PlaybackSpeed(), 2.0);

    // A burst whose emitter ends and whose particles die: looping, it is never found empty for long.
    auto& emitter = dynamic_cast<TFxConeEmitter&>(*doc.Nodes[0]);
    emitter.Basic.Lifespan = 0.05f;
    emitter.Emitter.InitLifeSpan.Init(0.1f);
    form.DocumentChanged(doc, 0);
    Tool("LoopButton")->click();
    EXPECT_TRUE(form.Effect()->Loop);
    form.PlayButtonClick();
    std::uint32_t highest = 0, restarts = 0, last = 0;
    ASSERT_TRUE(WaitFor([&] {
        const std::uint32_t steps = form.Effect()->Steps;
        if (steps < last) ++restarts;
        last = steps;
        highest = std::max(highest, steps);
        return restarts >= 2;
    }));
    EXPECT_LT(highest, 40u); // restarted each time it finished, after 0.15 s or so
    Tool("LoopButton")->click();
    EXPECT_FALSE(form.Effect()->Loop);
    EXPECT_TRUE(WaitFor([&] { return form.Effect()->Steps > 60; }));
}

namespace {

/// The pixels of the view as drawn now.
QImage ViewPixels(TPreviewForm& form) {
    auto* view = form.findChild<TPreviewView*>();
    return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

/// The box of pixels that differ from the colour, or an empty one.
QRect LitBox(const QImage& image, QRgb background) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST_F(PreviewForm, FramePutsTheFountainsParticlesInsideTheView) {
    const fs::path fountain = fs::path(SPARKLOOM_SHADER_DIR).parent_path() / "examples" / "fountain.ale";
    if (!fs::exists(fountain)) GTEST_SKIP() << "no examples built";
    TEffectLibrary example;
    ASSERT_TRUE(LoadALE(fountain, example).Ok);
    TPreviewOptions particlesOnly;
    particlesOnly.Gizmos = false;
    form.SetOptions(particlesOnly);
    form.DocumentChanged(example, 0);
    for (int i = 0; i < 150; ++i) form.StepButtonClick();
    // Taken by the simulation thread; a busy machine may need a while.
    ASSERT_TRUE(WaitFor([&] { return form.Effect()->Steps == 150u; }, 3000));
    ASSERT_GT(form.Simulation().LastIterationFigures().Drawn, 50u);
    // Looked at from far off to one side, nothing shows.
    TPreviewStore& s = form.ViewSettings();
    s.Yaw = 30;
    s.Pitch = 20;
    s.PanX = 4000;
    s.Zoom = -5;
    s.Notify();
    EXPECT_TRUE(LitBox(ViewPixels(form), qRgb(0, 0, 0)).isEmpty());

    form.FrameButtonClick();
    EXPECT_EQ(s.Yaw, 30); // the turn stays, pan and zoom follow the particles
    EXPECT_EQ(s.Pitch, 20);
    const QImage image = ViewPixels(form);

    const QRect lit = LitBox(image, qRgb(0, 0, 0));
    ASSERT_FALSE(lit.isEmpty());
    // Inside the view with a margin, and filling a good part of it.
    EXPECT_TRUE(image.rect().adjusted(1, 1, -1, -1).contains(lit)) << lit.x() << "," << lit.y() << " " << lit.width() << "x" << lit.height();
    EXPECT_GT(std::max(lit.width() * 1.0 / image.width(), lit.height() * 1.0 / image.height()), 0.3);
}

TEST_F(PreviewForm, TheGridTheAxesAndTheBackgroundAreDrawnAsChosenAndTold) {
    int told = 0;
    form.OptionsChanged = [&] { ++told; };
    TPreviewOptions options;
    options.Background = QColor(40, 60, 80);
    options.Gizmos = false;
    form.SetOptions(options); // set by the application: not told back
    EXPECT_EQ(told, 0);
    QImage image = ViewPixels(form);
    EXPECT_TRUE(LitBox(image, qRgb(40, 60, 80)).isEmpty());

    auto* menu = form.findChild<QMenu*>("ViewOptionsMenu");
    QAction* grid = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == "GridAction") grid = a;
    ASSERT_NE(grid, nullptr);
    grid->trigger();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(form.Options().Grid);
    form.ViewSettings().Pitch = 30; // looking down on the ground
    form.ViewSettings().Notify();
    image = ViewPixels(form);
    int red = 0, green = 0, blue = 0, grey = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > c.green() + 60 && c.red() > c.blue() + 60) ++red;
            if (c.green() > c.red() + 60 && c.green() > c.blue() + 60) ++green;
            if (c.blue() > c.red() + 60 && c.blue() > 150) ++blue;
            if (c.red() > 60 && std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 24) ++grey;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(green, 20);
    EXPECT_GT(blue, 5); // the z axis points at the camera, so it is short on screen
    EXPECT_GT(grey, 500);
}

namespace {

QAction* MenuAction(TPreviewForm& form, const QString& name) {
    for (QAction* a : form.findChildren<QAction*>())
        if (a->objectName() == name) return a;
    ADD_FAILURE() << "no action " << name.toStdString();
    return nullptr;
}

/// The document's cone opened wide, so that its lines stand apart from the instances' axes.
void OpenTheCone(TEffectLibrary& doc, TPreviewForm& form) {
    auto& cone = static_cast<TFxConeEmitter&>(*doc.Nodes[0]);
    cone.Cone.MaxSpread.Init(40);
    cone.Cone.MaxRadius.Init(5);
    form.DocumentChanged(doc, 0);
}

/// Pixels of the image whose brightest channel exceeds the level.
int Brighter(const QImage& image, int level) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) > level) ++n;
        }
    return n;
}

} // namespace

// The document's emitter sits at the origin and emits from a cone: its lines and the instances' axes
// show over the black view while the effect is stopped.
TEST_F(PreviewForm, GizmosShowAsTheViewMenuSaysAndTheSelectionBrighter) {
    int told = 0;
    form.OptionsChanged = [&] { ++told; };
    OpenTheCone(doc, form);
    ASSERT_TRUE(form.Options().Gizmos);
    const int shown = Brighter(ViewPixels(form), 20);
    EXPECT_GT(shown, 100);

    MenuAction(form, "GizmosAction")->trigger();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(form.Options().Gizmos);
    EXPECT_EQ(Brighter(ViewPixels(form), 20), 0);
    MenuAction(form, "GizmosAction")->trigger();
    EXPECT_TRUE(form.Options().Gizmos);

    // Every kind but the axes hidden: fewer lines; the axes hidden too: none.
    for (std::size_t k = 0; k + 1 < kGizmoKinds; ++k)
        MenuAction(form, QString("Gizmo%1Action").arg(GizmoKindName(static_cast<TGizmoKind>(k))))->trigger();
    const int axes = Brighter(ViewPixels(form), 20);
    EXPECT_GT(axes, 10);
    EXPECT_LT(axes, shown);
    MenuAction(form, "GizmoAxesAction")->trigger();
    EXPECT_EQ(Brighter(ViewPixels(form), 20), 0);
    EXPECT_EQ(told, 2 + static_cast<int>(kGizmoKinds));
    form.SetOptions({});

    // The selected emitter's cone is opaque and lighter than its own orange (half transparent, it
    // stays below 180 in red where it crosses nothing).
    auto lightOrange = [&] {
        const QImage image = ViewPixels(form);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 245 && c.green() > 170 && c.blue() < 160) ++n;
            }
        return n;
    };
    EXPECT_EQ(lightOrange(), 0);
    const std::int32_t emitter = (*doc.Effects[0].Emitters.begin())->Id;
    form.SetHighlight({{emitter}, {}});
    EXPECT_GT(lightOrange(), 100);
    form.SetHighlight({});
    EXPECT_EQ(lightOrange(), 0);
    EXPECT_EQ(told, 2 + static_cast<int>(kGizmoKinds)); // the selection is no option
}

TEST_F(PreviewForm, AClickOnAGizmoPicksItsInstanceADoubleClickOpensItAndADragOnlyTurns) {
    std::vector<std::int32_t> clicked, opened;
    form.InstanceClicked = [&](const TNodeListData& instance) { clicked.push_back(instance.Id); };
    form.InstanceDoubleClicked = [&](const TNodeListData& instance) { opened.push_back(instance.Id); };
    OpenTheCone(doc, form);
    auto* view = form.findChild<TPreviewView*>();
    const std::int32_t emitter = (*doc.Effects[0].Emitters.begin())->Id;
    const std::optional<QPoint> cone = WhereAGizmoIs(form, TGizmoKind::ConeEmitter, view->size());
    ASSERT_TRUE(cone.has_value());

    QTest::mouseClick(view, Qt::LeftButton, {}, *cone);
    EXPECT_EQ(clicked, std::vector<std::int32_t>{emitter});
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(3, 3)); // empty space
    QTest::mouseClick(view, Qt::RightButton, {}, *cone);       // not the button that picks
    EXPECT_EQ(clicked.size(), 1u);
    EXPECT_TRUE(opened.empty());
    QTest::mouseDClick(view, Qt::LeftButton, {}, *cone);
    EXPECT_EQ(opened, std::vector<std::int32_t>{emitter});

    // A drag that comes back to where it started turned the camera: it picks nothing.
    clicked.clear();
    form.MousePressed(*cone);
    form.MouseMoved(*cone + QPoint(30, 0), Qt::LeftButton, Qt::NoModifier);
    form.MouseMoved(*cone, Qt::LeftButton, Qt::NoModifier);
    form.MouseReleased(*cone, Qt::LeftButton);
    EXPECT_TRUE(clicked.empty());

    // Playing, the lines come from the running effect: the same instance is picked.
    form.PlayButtonClick();
    ASSERT_TRUE(WaitFor([&] { return form.Simulation().IsRunning(form.Effect()); }));
    form.MousePressed(*cone);
    form.MouseReleased(*cone, Qt::LeftButton);
    EXPECT_EQ(clicked, std::vector<std::int32_t>{emitter});
}

TEST_F(PreviewForm, GameParameterRangeSliderAndEdit) {
    auto* slider = form.findChild<QSlider*>("ScriptSlider");
    auto* edit = form.findChild<QDoubleSpinBox*>("ScriptEdit");
    EXPECT_EQ(slider->minimum(), -100);
    EXPECT_EQ(slider->maximum(), 200);
    EXPECT_EQ(edit->minimum(), -1.0);
    EXPECT_EQ(edit->maximum(), 2.0);

    slider->setValue(150);
    EXPECT_FLOAT_EQ(form.ViewSettings().GameParameter, 1.5f);
    EXPECT_DOUBLE_EQ(edit->value(), 1.5);
    EXPECT_FLOAT_EQ(GameControlledParameter.load(), 1.5f);
    edit->setValue(-0.5);
    EXPECT_EQ(slider->value(), -50);

    // A document whose effect has no keys off 0 narrows the range to [0, 0] and the parameter to 0.
    TEffectLibrary flat = Document();
    dynamic_cast<TFxBasicAppearance&>(*flat.Nodes[1]).BasicApp.Size.Init(1);
    form.DocumentChanged(flat, 0);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 0);
    EXPECT_EQ(form.ViewSettings().GameParameter, 0.0f);
    form.DocumentChanged(flat, 5); // no such effect
    EXPECT_EQ(form.windowTitle(), "Preview");
}

TEST_F(PreviewForm, DroppingAnEffectStopsAndSelectsWithoutStarting) {
    form.PlayButtonClick();
    ASSERT_TRUE(WaitFor([&] { return form.Simulation().IsRunning(form.Effect()); }));
    form.EffectDropped("second");
    EXPECT_EQ(selected, 1);
    EXPECT_FALSE(form.Simulation().IsRunning(form.Effect()));
    EXPECT_EQ(form.windowTitle(), "Preview - second");
    EXPECT_EQ(PlayCaption(), "Play");
    form.EffectDropped("nobody");
    EXPECT_EQ(selected, -1);
}

TEST_F(PreviewForm, EditsReachTheRunningEffect) {
    form.PlayButtonClick();
    ASSERT_TRUE(WaitFor([&] { return form.Simulation().IsRunning(form.Effect()); }));
    auto& app = dynamic_cast<TFxBasicAppearance&>(*doc.Nodes[1]);
    app.BasicApp.Size.Init(4);
    form.DocumentChanged(doc, 0); // what the store's notification after a commit does
    // The simulation's copy now holds the edit; the effect keeps running.
    EXPECT_TRUE(WaitFor([&] {
        const auto& buffer = form.Simulation().Buffer(form.Simulation().AcquireReadBuffer());
        for (const auto& entry : buffer)
            for (std::uint32_t i = 0; i < entry.Kinds[0].Count; ++i)
                if (entry.Kinds[0].Record(i).Size == 8.0f) return true;
        return false;
    }));
    EXPECT_TRUE(form.Simulation().IsRunning(form.Effect()));
}

TEST(PreviewFormGL, ShaderErrorsShowOnceAndANewContextIsSetUpAgain) {
    // Started where there is no ./shader folder, the preview cannot compile its programs.
    const QString here = QDir::currentPath();
    QTemporaryDir empty;
    ASSERT_TRUE(QDir::setCurrent(empty.path()));
    QStringList errors;
    bool shownWhileSettingUp = false;
    {
        QWidget first;
        auto* form = new TPreviewForm(&first);
        form->ShaderFolders = {"shader"}; // no shader folder found from the executable either
        // A modal box inside the view's set-up would run while the window is being shown.
        form->ShowError = [&](const QString& text) {
            errors << text;
            shownWhileSettingUp = shownWhileSettingUp || !form->GLReady();
        };
        first.resize(400, 300);
        form->resize(400, 300);
        first.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
        ASSERT_TRUE(WaitFor([&] { return form->GLReady() && !errors.isEmpty(); }));
        EXPECT_FALSE(shownWhileSettingUp);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(
            errors[0].startsWith("Error while compiling shaders: \r\nCompling Basic Particle Shader\r\n"))
            << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains("Vertex shader not found: shader/particleBasic.vs"));
        EXPECT_TRUE(form->GLReady());

        // Moving the window to another top-level window makes its view's context anew: the preview
        // sets GL up again, keeps the thread's pause state, and does not repeat the message.
        form->Simulation().SetPaused(false);
        QWidget second;
        second.resize(400, 300);
        form->setParent(&second);
        second.show();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
        EXPECT_TRUE(WaitFor([&] { return form->GLInitialisations() == 2; }));
        EXPECT_TRUE(form->GLReady());
        EXPECT_FALSE(form->Simulation().IsPaused());
        EXPECT_EQ(errors.size(), 1);
        form->setParent(nullptr);
        delete form;
    }
    QDir::setCurrent(here);
}

TEST(PreviewFormGL, ShadersAreFoundFromTheExecutablesFolderWhenTheCurrentFolderHasNone) {
    const QString here = QDir::currentPath();
    QTemporaryDir empty;
    ASSERT_TRUE(QDir::setCurrent(empty.path()));
    QStringList errors;
    {
        TPreviewForm form;
        form.ShowError = [&](const QString& text) { errors << text; };
        form.resize(400, 300);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(WaitFor([&] { return form.GLReady(); }));
        QApplication::processEvents();
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    }
    QDir::setCurrent(here);
}

TEST(ShaderFolder, TheCurrentFolderComesFirstThenTheFirstCompleteCandidate) {
    QTemporaryDir root;
    const QString complete = root.path() + "/complete", partial = root.path() + "/partial";
    QDir().mkpath(complete);
    QDir().mkpath(partial);
    for (const QString& name : ShaderFileNames()) {
        QFile file(complete + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFile one(partial + "/particleBasic.vs");
    ASSERT_TRUE(one.open(QIODevice::WriteOnly));
    EXPECT_EQ(FindShaderFolder({partial, complete}), complete);
    EXPECT_EQ(FindShaderFolder({complete, partial}), complete);
    EXPECT_EQ(FindShaderFolder({partial, root.path()}),
              partial); // none complete: the first names what is missing
    EXPECT_EQ(ShaderFolderCandidates().front(), "shader");
}

TEST(PreviewDrop, OnlyTheEffectsListWithASelectionIsAccepted) {
    QListWidget list;
    list.addItems({"first", "second"});
    EXPECT_TRUE(EffectNameOfDragSource(&list).isEmpty()); // not the effects list
    list.setObjectName("EffectsList");
    EXPECT_TRUE(EffectNameOfDragSource(&list).isEmpty()); // nothing selected
    list.setCurrentRow(1);
    EXPECT_EQ(EffectNameOfDragSource(&list), "second");
    QLabel label("first");
    label.setObjectName("EffectsList");
    EXPECT_TRUE(EffectNameOfDragSource(&label).isEmpty()); // not a list
    EXPECT_TRUE(EffectNameOfDragSource(nullptr).isEmpty());
}

namespace {

// The records a buffer holds, in order, with the texture of each slot.
std::vector<std::uint8_t> RecordBytes(const TRenderBuffer& buffer) {
    std::vector<std::uint8_t> bytes;
    for (const auto& slot : buffer)
        for (const auto& kind : slot.Kinds) {
            const auto* first = reinterpret_cast<const std::uint8_t*>(kind.Data.data());
            bytes.insert(bytes.end(), first, first + kind.Count * kind.RecordBytes);
        }
    return bytes;
}

} // namespace

TEST(TimelineSpan, TheLongestEmitterLifeSpanAtLeastFiveSecondsOrOpenEnded) {
    const float neverEnds = std::numeric_limits<float>::infinity();
    const struct {
        std::vector<float> Lifespans;
        TTimelineSpan Expected;
    } cases[] = {
        {{}, {5, false}},
        {{0, 2}, {5, false}},
        {{2, 8.5f, 3}, {8.5, false}},
        {{8.5f, neverEnds}, {8.5, true}},
        {{neverEnds}, {5, true}},
        {{std::numeric_limits<float>::quiet_NaN(), 1}, {5, false}},
    };
    for (const auto& c : cases) {
        TEffectLibrary doc;
        TEffect& fx = doc.Effects.emplace_back();
        EnsureRootInstance(fx);
        for (const float lifespan : c.Lifespans) {
            auto emitter = std::make_unique<TFxConeEmitter>();
            emitter->Basic.Lifespan = lifespan;
            AddInstance(fx, emitter.get());
            doc.Nodes.push_back(std::move(emitter));
        }
        EXPECT_EQ(TimelineSpan(fx), c.Expected) << c.Lifespans.size();
    }
}

TEST_F(PreviewForm, TheTimelineShowsTheEffectAtTheTimeDraggedToTheSameEveryTimeAndPlayGoesOn) {
    auto* ruler = form.findChild<TTimeline*>("Timeline");
    auto* length = form.findChild<QDoubleSpinBox*>("TimelineLengthEdit");
    ASSERT_NE(ruler, nullptr);
    // The emitter never expires: the ruler is open-ended, as long as the user says.
    EXPECT_TRUE(ruler->OpenEnded());
    EXPECT_TRUE(length->isVisibleTo(&form));
    EXPECT_EQ(ruler->Length(), kMinTimelineSeconds);
    length->setValue(10);
    EXPECT_EQ(ruler->Length(), 10.0);
    form.DocumentChanged(doc, 0); // an edit keeps the length the user set
    EXPECT_EQ(ruler->Length(), 10.0);

    // Shown once the simulation thread has computed it: paused, at the ruler's time.
    auto shownAt = [&](double seconds) {
        const bool done = WaitFor(
            [&] {
                form.FrameTimerTimer();
                return !form.Scrubbing();
            },
            3000);
        EXPECT_NEAR(ruler->Time(), seconds, 0.02);
        return done && form.Simulation().IsPaused() &&
               form.Effect()->Steps == static_cast<std::uint32_t>(std::lround(ruler->Time() / SimulationStep));
    };
    const int y = ruler->height() / 2;
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(ruler->XOf(1.0), y));
    QTest::mouseMove(ruler, QPoint(ruler->XOf(1.5), y));
    QTest::mouseMove(ruler, QPoint(ruler->XOf(2.0), y));
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(ruler->XOf(2.0), y));
    ASSERT_TRUE(shownAt(2.0));
    EXPECT_TRUE(form.Simulation().IsRunning(form.Effect()));
    const auto first = RecordBytes(form.Simulation().Buffer(form.Simulation().AcquireNewestBuffer()));
    ASSERT_FALSE(first.empty());

    // Elsewhere and back again: the same particles, byte for byte.
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(ruler->XOf(0.5), y));
    ASSERT_TRUE(shownAt(0.5));
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(ruler->XOf(2.0), y));
    ASSERT_TRUE(shownAt(2.0));
    EXPECT_EQ(RecordBytes(form.Simulation().Buffer(form.Simulation().AcquireNewestBuffer())), first);

    // The keys move by a tenth of a second, with Shift by a second.
    const std::uint32_t at = form.Effect()->Steps;
    ruler->setFocus();
    QTest::keyClick(ruler, Qt::Key_Right);
    ASSERT_TRUE(shownAt((at + 10) * 0.01));
    EXPECT_EQ(form.Effect()->Steps, at + 10);
    QTest::keyClick(ruler, Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_TRUE(shownAt((at - 90) * 0.01));
    EXPECT_EQ(form.Effect()->Steps, at - 90);

    // Play goes on from there, and the playhead follows.
    form.PlayButtonClick();
    EXPECT_FALSE(form.Simulation().IsPaused());
    ASSERT_TRUE(WaitFor([&] { return form.Effect()->Steps > at; }));
    form.FrameTimerTimer();
    EXPECT_GT(ruler->Time(), (at - 90) * 0.01);
    // Stop goes back to the start.
    form.StopButtonClick();
    form.FrameTimerTimer();
    EXPECT_EQ(ruler->Time(), 0.0);
}
