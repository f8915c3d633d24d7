// The graph of a float or curve animation, driven with real mouse, wheel and key events: what it
// draws is read back from its pixels, what it reports is checked after each step.
#include "CurveGraph.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace sparkloom;

namespace {

// One key of values at 0 -> 0, 0.5 -> 2, 1 -> 1.
TFloatAnimation Floats() {
    TFloatAnimation animation;
    // Exactly one key, whatever a new animation starts with.
    animation.Keys.assign(1, {});
    animation.Keys[0].Interpolation = TInterpolation::EaseOut;
    animation.Keys[0].Values = {{0, 0}, {0.5f, 2}, {1, 1}};
    return animation;
}

// Two keys (game parameter 0 and 1) of points with tangents that must survive every edit.
TCurveAnimation Curves(TLoop loop) {
    TCurveAnimation curve;
    // Drops any keys a new animation starts with, so that indices 0 and 1 are the two made here.
    curve.Keys.clear();
    for (int k = 0; k < 2; ++k) {
        TCurveKey key;
        key.Time = static_cast<float>(k);
        key.Loop = loop;
        // The middle value is 1 in key 0 and 2 in key 1, which shows a test which of the two keys
        // the graph is on.
        key.Points = {{0, {0, 0.25f, -0.25f}}, {0.5f, {1.0f + static_cast<float>(k), 0.5f, 0.5f}},
                      {1, {0.5f, -1, 1}}};
        key.UpdateLength();
        curve.Keys.push_back(key);
    }
    return curve;
}

// Gives each test a fresh graph that is shown, active and focused. Show loads an animation, At
// turns a handle or a graph position into a pixel, and Mouse and Drag send events there. What the
// graph reports back collects in edits and drags.
class CurveGraph : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed size keeps the graph distance covered by one pixel, and so the tolerances below,
        // the same from run to run.
        graph.resize(500, 300);
        graph.SetGameParameter(0);
        QObject::connect(&graph, &TCurveGraph::Edited, [this](const TGraphAnimation& a) { edits.push_back(a); });
        QObject::connect(&graph, &TCurveGraph::Dragging, [this](const TGraphAnimation&) { ++drags; });
        graph.show();
        graph.activateWindow();
        // A failure here in SetUp also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&graph));
        graph.setFocus();
    }
    // Framing changes how graph positions map to pixels, so call this before working out positions
    // with At.
    void Show(const TGraphAnimation& animation) {
        graph.SetAnimation(animation);
        graph.FrameAll();
    }
    // Rounds to a whole pixel, so a drag can miss its aim by up to half a pixel on each axis;
    // dragged values are therefore compared with a tolerance.
    QPoint At(int handle) const { return graph.ToScreen(graph.Point(handle)).toPoint(); }
    QPoint At(double time, double value) const { return graph.ToScreen({time, value}).toPoint(); }
    // As in Qt's own events, button is the one that caused the event and held is the state after
    // it: a press includes its button in held, a move has no button, and a release of the last one
    // holds none.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers keys = {}) {
        QMouseEvent event(type, at, graph.mapToGlobal(at), button, held, keys);
        // Delivered directly and not queued, so results can be checked on the next line.
        QApplication::sendEvent(&graph, &event);
    }
    /// Press at from, move through the points, release at the last one.
    void Drag(QPoint from, std::initializer_list<QPoint> through, Qt::KeyboardModifiers keys = {},
              Qt::MouseButton button = Qt::LeftButton) {
        Mouse(QEvent::MouseButtonPress, from, button, button, keys);
        QPoint last = from;
        // Assigning last inside the call remembers where to release. With an empty list it stays
        // at from, which makes the drag a plain click.
        for (const QPoint p : through) Mouse(QEvent::MouseMove, last = p, Qt::NoButton, button, keys);
        Mouse(QEvent::MouseButtonRelease, last, button, Qt::NoButton, keys);
    }
    // The reference points into the animation given. One taken from edits.back() is good only
    // until the next edit is recorded, since the vector may then move its elements. The wrong kind
    // of animation makes std::get throw.
    const TFloatKey& FloatKey(const TGraphAnimation& a, int k = 0) const {
        return std::get<TFloatAnimation>(a).Keys[static_cast<std::size_t>(k)];
    }
    const TCurveKey& CurveKey(const TGraphAnimation& a, int k) const {
        return std::get<TCurveAnimation>(a).Keys[static_cast<std::size_t>(k)];
    }

    TCurveGraph graph;
    // A whole copy of the animation for each report, oldest first.
    std::vector<TGraphAnimation> edits;
    int drags = 0;
};

} // namespace

TEST_F(CurveGraph, TheDrawnLineIsWhatTheEvaluationGivesAtEveryColumn) {
    TFloatAnimation outOfOrder = Floats();
    outOfOrder.Keys[0].Values = {{0, 0}, {0.8f, 2}, {0.3f, -1}, {1, 1}}; // read as the evaluation reads it
    const std::pair<const char*, TGraphAnimation> cases[] = {
        {"float values", Floats()},
        {"values out of time order", outOfOrder},
        {"reset loop", Curves(TLoop::Reset)},
        {"oscillating loop", Curves(TLoop::Oscillate)},
        {"continuing loop", Curves(TLoop::Continue)},
    };
    for (const auto& [name, animation] : cases) {
        SCOPED_TRACE(name);
        Show(animation);
        const QImage image = graph.grab().toImage();
        const QColor line = graph.palette().color(QPalette::Text);
        int checked = 0, drawn = 0;
        // Every seventh column with 20 pixels left free on both sides: at a width of 500 that is x
        // = 20, 27, up to 475, or 66 columns before any are skipped.
        for (int x = 20; x < graph.width() - 20; x += 7) {
            const double p = graph.ToGraph(QPointF(x, 0)).x();
            // Columns left of time 0 are not compared.
            if (p < 0) continue;
            // What the command line's eval gives at the game parameter the graph shows.
            const float expected = std::visit([p](const auto& a) { return a.ValueAt(static_cast<float>(p), 0); },
                                              graph.Animation());
            const int y = static_cast<int>(std::lround(graph.ToScreen({p, expected}).y()));
            // Leaves out values beyond the view and keeps the rows above and below, read further
            // down, inside the image.
            if (y < 2 || y >= graph.height() - 2) continue;
            bool nearHandle = false; // a handle's box is drawn over the line
            for (int i = 0; i < graph.PointCount(); ++i)
                nearHandle = nearHandle || std::abs(graph.ToScreen(graph.Point(i)).x() - x) < 6;
            if (nearHandle) continue;
            ++checked;
            bool dark = false;
            // Rounding can put the line one row off and smoothing can lighten it, so it is enough
            // that one of three rows is less than 90 grey levels lighter than the text colour.
            for (int dy = -1; dy <= 1; ++dy) dark = dark || qGray(image.pixel(x, y + dy)) < qGray(line.rgb()) + 90;
            drawn += dark;
        }
        // Without this, a loop that skipped every column would pass with 0 equal to 0.
        EXPECT_GT(checked, 40);
        EXPECT_EQ(drawn, checked);
    }
    // A loop's range shows two periods.
    Show(Curves(TLoop::Oscillate));
    EXPECT_GE(graph.View().right(), 2.0);
}

TEST_F(CurveGraph, ADragMovesOnlyTheDraggedValueAsOneEditAndKeepsTangents) {
    const TCurveAnimation before = Curves(TLoop::None);
    Show(before);
    // The game parameter is 0 from SetUp, so the drags below act on the first key.
    ASSERT_EQ(graph.Key(), 0);
    // Takes the middle point from (0.5, 1) to (0.6, 1.5). Each of the two moves reports dragging,
    // but only the release reports an edit.
    Drag(At(1), {At(0.55, 1.2), At(0.6, 1.5)});
    EXPECT_GE(drags, 2);
    ASSERT_EQ(edits.size(), 1u);
    const TCurveKey& key = CurveKey(edits.back(), 0);
    EXPECT_NEAR(key.Points[1].Time, 0.6f, 0.01f);
    EXPECT_NEAR(key.Points[1].Value[0], 1.5f, 0.02f);
    EXPECT_EQ(key.Points[1].Value[1], 0.5f); // tangents as stored
    EXPECT_EQ(key.Points[1].Value[2], 0.5f);
    EXPECT_EQ(key.Points[0], before.Keys[0].Points[0]);
    EXPECT_EQ(key.Points[2], before.Keys[0].Points[2]);
    EXPECT_EQ(CurveKey(edits.back(), 1), before.Keys[1]); // the other key stays bit for bit

    // Shift keeps to the axis moved most; Ctrl puts the grabbed value on the grid.
    Show(Floats());
    edits.clear();
    // From (0.5, 2) to (0.7, 2.05) the time moves much further than the value, so the value must
    // stay exactly 2 while the time follows the pointer.
    Drag(At(1), {At(0.7, 2.05)}, Qt::ShiftModifier);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_NEAR(FloatKey(edits.back()).Values[1].Time, 0.7f, 0.01f);
    EXPECT_EQ(FloatKey(edits.back()).Values[1].Value, 2.0f);
    // Puts the values back without reporting an edit, so the count of edits goes on from 1.
    graph.SetAnimation(Floats());
    Drag(At(1), {At(0.63, 1.37)}, Qt::ControlModifier);
    ASSERT_EQ(edits.size(), 2u);
    const TTimeValue1s snapped = FloatKey(edits.back()).Values[1];
    // std::remainder measures to the nearest multiple, so a value a hair below a grid line gives
    // almost 0; fmod would give almost a whole step.
    EXPECT_NEAR(std::remainder(snapped.Time, graph.TimeStep()), 0.0, 1e-6);
    EXPECT_NEAR(std::remainder(snapped.Value, graph.ValueStep()), 0.0, 1e-6);

    // A click that moves nothing, and a drag taken back with Escape, edit nothing.
    graph.SetAnimation(Floats());
    Drag(At(2), {});
    // Sent by hand because Escape has to come between the move and the release, which Drag cannot
    // do.
    Mouse(QEvent::MouseButtonPress, At(2), Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, At(0.9, 0), Qt::NoButton, Qt::LeftButton);
    QTest::keyClick(&graph, Qt::Key_Escape);
    EXPECT_EQ(std::get<TFloatAnimation>(graph.Animation()), Floats());
    // The button is still down after Escape; letting it go must not report the abandoned drag, so
    // the count stays at 2.
    Mouse(QEvent::MouseButtonRelease, At(0.9, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(edits.size(), 2u);
}

TEST_F(CurveGraph, ARubberBandSelectsSeveralThatMoveTogether) {
    Show(Floats());
    // The band starts on empty ground and spans times 0.25 to 1.1 and values -0.5 to 2.5. That
    // takes in (0.5, 2) and (1, 1) but not (0, 0).
    Drag(At(0.25, 2.5), {At(1.1, -0.5)}); // around the last two values
    EXPECT_EQ(graph.Selection(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(edits.empty());
    // Pulls the last value from 1 down to 0.5, so the other selected one must go from 2 to 1.5.
    Drag(At(2), {At(1, 0.5)});
    ASSERT_EQ(edits.size(), 1u);
    const TFloatKey& key = FloatKey(edits.back());
    EXPECT_EQ(key.Values[0], (TTimeValue1s{0, 0}));
    // Both shifts come from the same drag and are compared closely with each other; only their
    // size, checked next, depends on pixel rounding.
    EXPECT_NEAR(key.Values[1].Value - 2, key.Values[2].Value - 1, 1e-5);
    EXPECT_NEAR(key.Values[1].Value, 1.5f, 0.02f);
    // Ctrl+click takes one out of the selection.
    Mouse(QEvent::MouseButtonPress, At(1), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    Mouse(QEvent::MouseButtonRelease, At(1), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(graph.Selection(), (std::vector<int>{2}));
}

TEST_F(CurveGraph, ADoubleClickAddsAValueOnTheCurveAndDeleteRemovesDownToWhatTheKeyNeeds) {
    Show(Floats());
    // A copy, because the graph's own animation changes with the double click.
    const TFloatKey before = FloatKey(graph.Animation());
    // Only the time comes from the pointer. The height of -0.4 is off the curve and must be
    // ignored, so that adding a value leaves the shape as it was.
    QTest::mouseDClick(&graph, Qt::LeftButton, {}, At(0.25, -0.4));
    ASSERT_EQ(edits.size(), 1u);
    const TFloatKey& added = FloatKey(edits.back());
    ASSERT_EQ(added.Values.size(), 4u);
    EXPECT_NEAR(added.Values[1].Time, 0.25f, 0.01f); // before the first value that lies later
    // Goes on to 1.2 to cover the stretch after the last value as well.
    for (float p = 0; p <= 1.2f; p += 0.05f) EXPECT_NEAR(added.Evaluate(p), before.Evaluate(p), 1e-5) << p;
    EXPECT_EQ(graph.Selection(), (std::vector<int>{1}));

    QTest::keyClick(&graph, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&graph, Qt::Key_Delete);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(FloatKey(edits.back()).Values, (std::vector<TTimeValue1s>{{0, 0}})); // a float key keeps one

    // A curve key may lose every point; a double click then starts it again at its constant value.
    TCurveAnimation constant = Curves(TLoop::None);
    // With no points left, the key takes the constant set on the next line.
    constant.Keys[0].Points.clear();
    constant.Keys[0].Value = 3;
    Show(constant);
    // The click is at height 0, yet the new point gets the constant 3, with both tangents 0.
    QTest::mouseDClick(&graph, Qt::LeftButton, {}, At(0.5, 0));
    ASSERT_EQ(CurveKey(edits.back(), 0).Points.size(), 1u);
    EXPECT_EQ(CurveKey(edits.back(), 0).Points[0].Value, (std::array<float, 3>{3, 0, 0}));
    // The point just added is already selected, so Delete takes it away without another click.
    QTest::keyClick(&graph, Qt::Key_Delete);
    EXPECT_TRUE(CurveKey(edits.back(), 0).Points.empty());
}

TEST_F(CurveGraph, TheKeyFollowsTheGameParameterUntilOneIsChosen) {
    Show(Curves(TLoop::None));
    EXPECT_EQ(graph.Key(), 0);
    // Past the last key, at time 1, the last key stays in use.
    graph.SetGameParameter(1.5f);
    EXPECT_EQ(graph.Key(), 1);
    EXPECT_EQ(graph.Point(1).y(), 2.0); // the second key's point
    // Steps from key 1 back to key 0 and, by choosing a key, ends the following.
    QTest::keyClick(&graph, Qt::Key_PageUp);
    EXPECT_EQ(graph.Key(), 0);
    EXPECT_FALSE(graph.FollowsGameParameter());
    graph.SetGameParameter(0.9f);
    EXPECT_EQ(graph.Key(), 0);
    QTest::keyClick(&graph, Qt::Key_Home);
    EXPECT_TRUE(graph.FollowsGameParameter());
    // Following takes the last key at or before the parameter and not the nearest: 0.9 still gives
    // key 0, and 1 gives key 1.
    EXPECT_EQ(graph.Key(), 0);
    graph.SetGameParameter(1);
    EXPECT_EQ(graph.Key(), 1);
    // Dragging edits the key shown and no other.
    Drag(At(0), {At(0, 0.5)});
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(CurveKey(edits.back(), 0), Curves(TLoop::None).Keys[0]);
    EXPECT_NEAR(CurveKey(edits.back(), 1).Points[0].Value[0], 0.5f, 0.02f);
}

TEST_F(CurveGraph, TheKeyboardWalksAndMovesTheHandlesAndEveryActionIsInTheMenu) {
    Show(Floats());
    // With nothing selected, Tab begins at the first handle; the next Tab moves on to the second.
    QTest::keyClick(&graph, Qt::Key_Tab);
    EXPECT_EQ(graph.Selection(), (std::vector<int>{0}));
    QTest::keyClick(&graph, Qt::Key_Tab);
    EXPECT_EQ(graph.Selection(), (std::vector<int>{1}));
    QTest::keyClick(&graph, Qt::Key_Right);
    QTest::keyClick(&graph, Qt::Key_Up);
    // Each arrow press is an edit of its own, unlike the many moves of one drag.
    ASSERT_EQ(edits.size(), 2u);
    const TTimeValue1s moved = FloatKey(edits.back()).Values[1];
    EXPECT_FLOAT_EQ(moved.Time, static_cast<float>(0.5 + graph.TimeStep()));
    EXPECT_FLOAT_EQ(moved.Value, static_cast<float>(2 + graph.ValueStep()));
    QTest::keyClick(&graph, Qt::Key_Left, Qt::ShiftModifier);
    // Shift makes the step a tenth of the normal one, counted from where the last press left the
    // value.
    EXPECT_FLOAT_EQ(FloatKey(edits.back()).Values[1].Time, static_cast<float>(moved.Time - graph.TimeStep() / 10));

    QStringList entries;
    // A std::function, so that the lambda can call itself for submenus; their entries land in the
    // same flat list.
    const std::function<void(const QMenu*)> collect = [&](const QMenu* menu) {
        for (const QAction* a : menu->actions()) {
            if (a->menu() != nullptr) collect(a->menu());
            else if (!a->isSeparator()) entries << a->text() + " " + a->shortcut().toString();
        }
    };
    collect(graph.Menu());
    // Each entry is the text, a space and the shortcut, so one without a shortcut ends in a space.
    // The menu counts keys from 1: "Key 1" is index 0.
    for (const char* expected : {"Add Value Ins", "Delete Selected Del", "Select All Ctrl+A", "Earlier Left",
                                 "Up Up", "Follow the Game Parameter Home", "Key 1 (game parameter 0) ",
                                 "Next Key PgDown", "Frame All F"})
        EXPECT_TRUE(entries.contains(expected)) << expected << "\n" << entries.join("\n").toStdString();
}

TEST_F(CurveGraph, TheWheelZoomsAroundThePointerAndTheMiddleButtonPans) {
    Show(Floats());
    const QPoint pointer(200, 100);
    // The graph position under the pointer, which zooming must leave in place.
    const QPointF under = graph.ToGraph(pointer);
    const QRectF before = graph.View();
    // A positive angle zooms in; 240 is two notches of a common mouse wheel.
    QWheelEvent wheel(pointer, graph.mapToGlobal(pointer), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&graph, &wheel);
    EXPECT_LT(graph.View().width(), before.width());
    EXPECT_LT(graph.View().height(), before.height());
    EXPECT_NEAR(graph.ToGraph(pointer).x(), under.x(), 1e-9);
    EXPECT_NEAR(graph.ToGraph(pointer).y(), under.y(), 1e-9);
    // Shift with the wheel zooms the time axis alone, so the height must stay exactly equal, even
    // while zooming out.
    QWheelEvent timeOnly(pointer, graph.mapToGlobal(pointer), {}, QPoint(0, -120), Qt::NoButton,
                         Qt::ShiftModifier, Qt::NoScrollPhase, false);
    const double height = graph.View().height();
    QApplication::sendEvent(&graph, &timeOnly);
    EXPECT_EQ(graph.View().height(), height);

    const QRectF beforePan = graph.View();
    Drag(QPoint(100, 100), {QPoint(150, 80)}, {}, Qt::MiddleButton);
    // The drag goes 50 pixels right and 20 up. The content follows the pointer, so the view shifts
    // the other way: its left edge drops by 50/500 of the width and its lowest value by 20/300 of
    // the height.
    EXPECT_NEAR(graph.View().left(), beforePan.left() - 50.0 / graph.width() * beforePan.width(), 1e-9);
    EXPECT_NEAR(graph.View().top(), beforePan.top() - 20.0 / graph.height() * beforePan.height(), 1e-9);
    EXPECT_TRUE(edits.empty());
    QTest::keyClick(&graph, Qt::Key_F);
    // Framing depends on the animation and not on the current view, so after zooming and panning
    // it gives back exactly the view that Show set.
    EXPECT_EQ(graph.View(), before);
}
