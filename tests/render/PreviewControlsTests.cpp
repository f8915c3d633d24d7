// The preview's controls on their own: what the form shows in them never comes back as an edit, and
// what the user edits comes out in the units of the view settings.

#include "PreviewControls.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

using namespace sparkloom;

namespace {

/// Everything the controls report, in order.
struct Edits {
    // Each signal adds one number to the same list: a bool as 1 or 0, an index or a zoom as it is,
    // a float widened to double. Loop, grid, readout, gizmos and tint therefore look alike, and
    // only the position in the list tells them apart. The lambdas hold this, so the object has to
    // stay where it was built while the controls can still report.
    explicit Edits(TPreviewControls& c) {
        QObject::connect(&c, &TPreviewControls::LoopToggled,
                         [this](bool on) { Reported.push_back(on ? 1 : 0); });
        QObject::connect(&c, &TPreviewControls::SpeedChosen, [this](int i) { Reported.push_back(i); });
        QObject::connect(&c, &TPreviewControls::GridToggled,
                         [this](bool on) { Reported.push_back(on ? 1 : 0); });
        QObject::connect(&c, &TPreviewControls::ReadoutToggled,
                         [this](bool on) { Reported.push_back(on ? 1 : 0); });
        QObject::connect(&c, &TPreviewControls::ZoomEdited,
                         [this](std::int32_t z) { Reported.push_back(z); });
        QObject::connect(&c, &TPreviewControls::TimeEdited, [this](float t) { Reported.push_back(t); });
        QObject::connect(&c, &TPreviewControls::GameParameterEdited,
                         [this](float v) { Reported.push_back(v); });
        QObject::connect(&c, &TPreviewControls::GizmosToggled, [this](bool on) { Reported.push_back(on ? 1 : 0); });
        // The kind and its new state share one number, from 100 up: kind 7 switched off gives 100
        // + 7 * 10 + 0 = 170.
        QObject::connect(&c, &TPreviewControls::GizmoKindToggled, [this](TGizmoKind kind, bool on) {
            Reported.push_back(100 + static_cast<int>(kind) * 10 + (on ? 1 : 0));
        });
        QObject::connect(&c, &TPreviewControls::TintToggled, [this](bool on) { Reported.push_back(on ? 1 : 0); });
    }
    std::vector<double> Reported;
};

// Searches the whole tree under the controls by object name. An unknown name gives null, which the
// callers dereference unchecked.
QAction* Action(TPreviewControls& c, const char* name) {
    return c.findChild<QAction*>(name);
}

} // namespace

TEST(PreviewControls, WhatTheFormShowsNeverComesBackAsAnEdit) {
    TPreviewControls c;
    // Connected before the first Show call, so that a report caused by setting the range would be
    // caught too.
    Edits edits(c);
    // The range comes before the value: a slider clamps to its limits, and 1.25 has to fit between
    // -1 and 2 to show as 125.
    c.ShowGameParameterRange(-1, 2);
    TPreviewStore s;
    s.Zoom = -12;
    s.Time = 0.5f;
    s.GameParameter = 1.25f;
    c.ShowViewSettings(s);
    c.ShowLooping(true);
    c.ShowSpeed(4);
    c.ShowViewOptions(true, false);
    std::array<bool, kGizmoKinds> kinds{};
    kinds.fill(true);
    // One kind differs from the rest, so that a state applied to the wrong action shows up below.
    kinds[static_cast<std::size_t>(TGizmoKind::RadialField)] = false;
    c.ShowGizmoOptions(true, kinds, true);
    EXPECT_TRUE(edits.Reported.empty());

    EXPECT_EQ(c.findChild<QSpinBox*>("ZoomEdit")->value(), 12);
    EXPECT_EQ(c.findChild<QSlider*>("TimeSlider")->value(), 50);
    EXPECT_EQ(c.findChild<QSlider*>("ScriptSlider")->value(), 125);
    EXPECT_DOUBLE_EQ(c.findChild<QDoubleSpinBox*>("ScriptEdit")->value(), 1.25);
    EXPECT_TRUE(c.findChild<QToolButton*>("LoopButton")->isChecked());
    EXPECT_EQ(c.findChild<QComboBox*>("SpeedEdit")->currentText(), "2x");
    EXPECT_TRUE(Action(c, "GridAction")->isChecked());
    EXPECT_FALSE(Action(c, "ReadoutAction")->isChecked());
    EXPECT_TRUE(Action(c, "GizmosAction")->isChecked());
    EXPECT_TRUE(Action(c, "TintAction")->isChecked());
    EXPECT_TRUE(Action(c, "GizmoConeEmitterAction")->isChecked());
    EXPECT_FALSE(Action(c, "GizmoRadialFieldAction")->isChecked());
    // Without gizmos the kinds cannot be chosen.
    c.ShowGizmoOptions(false, kinds, false);
    EXPECT_FALSE(Action(c, "GizmoConeEmitterAction")->isEnabled());

    // An effect without game-controlled keys leaves nothing to choose.
    c.ShowGameParameterRange(0, 0);
    EXPECT_FALSE(c.findChild<QSlider*>("ScriptSlider")->isEnabled());
    EXPECT_FALSE(c.findChild<QDoubleSpinBox*>("ScriptEdit")->isEnabled());
    // Checked again because narrowing the range to [0, 0] forces the sliders' 125 to 0, a change
    // of value that must stay silent as well.
    EXPECT_TRUE(edits.Reported.empty());
}

TEST(PreviewControls, EditsComeOutInTheUnitsOfTheViewSettings) {
    TPreviewControls c;
    c.ShowGameParameterRange(-1, 2);
    Edits edits(c);
    c.findChild<QSpinBox*>("ZoomEdit")->setValue(40);    // the distance: the camera's zoom is its negative
    c.findChild<QSlider*>("ScriptSlider")->setValue(75); // hundredths
    c.findChild<QSlider*>("TimeSlider")->setValue(20);
    c.findChild<QComboBox*>("SpeedEdit")->setCurrentIndex(0);
    c.findChild<QToolButton*>("LoopButton")->click();
    Action(c, "ReadoutAction")->trigger();
    // Gives the three toggles below a known start, gizmos and kinds on and tint off, and must add
    // nothing to the list itself.
    c.ShowGizmoOptions(true, {true, true, true, true, true, true, true, true}, false);
    Action(c, "GizmosAction")->trigger();
    Action(c, "GizmoAxesAction")->trigger();
    Action(c, "TintAction")->trigger();
    // Compares the whole list, so an extra report fails too: the script slider has a spin box
    // showing the same value, yet 0.75 may appear only once. The time is written 0.2f because the
    // reported float, widened to double, differs from 0.2. The last four are gizmos off, axes off
    // (170) and tint on, preceded by the readout's 1.
    EXPECT_EQ(edits.Reported, (std::vector<double>{-40, 0.75f, 0.2f, 0, 1, 1, 0, 170, 1}));
}
