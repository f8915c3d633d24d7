// The gradient bar of a colour key, driven with real mouse and key events; the key it reports is
// checked after each step.
#include "GradientBar.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace sparkloom;

namespace {

// Red at 0, a green above full intensity at 0.5, blue at 1.
TColorKey ThreeStops() {
    // A green of 2.5 cannot survive a trip through a colour limited to 1, so a test that still
    // finds 2.5 knows that the stop was not rebuilt from the colour shown for it.
    TColorKey key;
    key.Values = {{0, {1, 0, 0}}, {0.5f, {0, 2.5f, 0}}, {1, {0, 0, 1}}};
    return key;
}

// GoogleTest builds a new fixture object for each test, so the bar, the list of edits and the drag
// count start afresh and no test depends on what another one did.
class GradientBar : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed width ties pixels to times: with 416 pixels one pixel is worth at least 1/416,
        // about 0.0024, and the tolerance of 0.005 in the drag test rests on that.
        bar.resize(416, bar.sizeHint().height());
        // The key goes in before the signals are connected, so nothing that setting it might emit
        // is counted as an edit of the user.
        bar.SetKey(ThreeStops());
        QObject::connect(&bar, &TGradientBar::Edited, [this](const TColorKey& key) { edits.push_back(key); });
        QObject::connect(&bar, &TGradientBar::Dragging, [this](const TColorKey&) { ++drags; });
        bar.show();
        // A fatal failure in SetUp keeps the test body from running, so no mouse event is sent to
        // a bar that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }
    /// The key of the last finished edit.
    TColorKey LastEdit() const { return edits.empty() ? TColorKey() : edits.back(); }
    // The y of 10 has to land on the gradient and not on a handle: a double click on a handle asks
    // for a colour, one on the gradient adds a stop.
    QPoint OnBar(float time) const { return {bar.XOf(time), 10}; }

    TGradientBar bar;
    std::vector<TColorKey> edits;
    int drags = 0;
};

} // namespace

TEST_F(GradientBar, ADraggedStopMovesInTimeAsOneEditAndTheOthersStayBitForBit) {
    const TColorKey before = bar.Key();
    QTest::mousePress(&bar, Qt::LeftButton, {}, bar.HandleOf(1));
    // The pointer keeps the height of the handle, because a release far below the bar would remove
    // the stop instead of moving it.
    QTest::mouseMove(&bar, QPoint(bar.XOf(0.6f), bar.HandleOf(1).y()));
    QTest::mouseMove(&bar, QPoint(bar.XOf(0.7f), bar.HandleOf(1).y()));
    EXPECT_TRUE(edits.empty());
    EXPECT_GE(drags, 2); // the preview can follow while the button is down
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(bar.XOf(0.7f), bar.HandleOf(1).y()));
    ASSERT_EQ(edits.size(), 1u);
    const TColorKey after = LastEdit();
    ASSERT_EQ(after.Values.size(), 3u);
    // The time was read back from a whole pixel, so it is compared with a tolerance; the values
    // and the untouched stops went through no pixel and must match exactly.
    EXPECT_NEAR(after.Values[1].Time, 0.7f, 0.005f);
    EXPECT_EQ(after.Values[1].Value, before.Values[1].Value); // 2.5 stays 2.5
    EXPECT_EQ(after.Values[0], before.Values[0]);
    EXPECT_EQ(after.Values[2], before.Values[2]);

    // A click that moves nothing commits nothing.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.HandleOf(2));
    EXPECT_EQ(edits.size(), 1u);
    EXPECT_EQ(bar.Selected(), 2);
}

TEST_F(GradientBar, ADoubleClickAddsAStopThatLeavesTheGradientAsItWas) {
    const TColorKey before = bar.Key();
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, OnBar(0.25f));
    ASSERT_EQ(edits.size(), 1u);
    const TColorKey after = LastEdit();
    ASSERT_EQ(after.Values.size(), 4u);
    // The new stop takes index 1 because 0 < 0.25 < 0.5, and the selection follows it there; the
    // green stop moves on to index 2.
    EXPECT_EQ(bar.Selected(), 1); // in time order, before the stop at 0.5
    // The samples take in the three old stops, the new one at 0.25 and points on both sides of it,
    // where a wrong colour in the new stop would bend the gradient.
    for (float t : {0.0f, 0.1f, 0.25f, 0.4f, 0.5f, 0.75f, 1.0f}) {
        const TColor3 a = before.Evaluate(t), b = after.Evaluate(t);
        EXPECT_NEAR(a.R, b.R, 1e-5f) << t;
        EXPECT_NEAR(a.G, b.G, 1e-5f) << t;
        EXPECT_NEAR(a.B, b.B, 1e-5f) << t;
    }
}

TEST_F(GradientBar, AStopLeavesByDraggingItOffTheBarOrByDeleteButNeverTheLastOne) {
    QTest::mousePress(&bar, Qt::LeftButton, {}, bar.HandleOf(0));
    // Dragging off means well below the lower edge, here by 80 pixels; the removal arrives as one
    // edit when the button is released.
    QTest::mouseMove(&bar, QPoint(bar.HandleOf(0).x(), bar.height() + 80));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(bar.HandleOf(0).x(), bar.height() + 80));
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(LastEdit().Values, (std::vector<TTimeValue3f>{{0.5f, {0, 2.5f, 0}}, {1, {0, 0, 1}}}));

    bar.setFocus();
    // Indices shift after a removal: with red gone, green is 0 and blue is 1, so this selects
    // blue.
    bar.Select(1);
    QTest::keyClick(&bar, Qt::Key_Delete);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(LastEdit().Values, (std::vector<TTimeValue3f>{{0.5f, {0, 2.5f, 0}}}));
    QTest::keyClick(&bar, Qt::Key_Delete); // the last stop stays
    EXPECT_EQ(edits.size(), 2u);
    EXPECT_EQ(bar.Key().Values.size(), 1u);
}

TEST_F(GradientBar, TheKeyboardWalksMovesAndColoursTheStops) {
    int asked = 0;
    QColor answer;
    // The callback takes the place of a colour dialog. The colour passed in is the one shown,
    // returning false means cancelled, and an invalid answer, as QColor starts out, leads to that.
    bar.ChooseColour = [&](QColor& colour) {
        ++asked;
        if (!answer.isValid()) return false;
        colour = answer;
        return true;
    };
    bar.setFocus();
    QTest::keyClick(&bar, Qt::Key_Tab);
    EXPECT_EQ(bar.Selected(), 0);
    QTest::keyClick(&bar, Qt::Key_Tab);
    EXPECT_EQ(bar.Selected(), 1);
    QTest::keyClick(&bar, Qt::Key_Right);
    ASSERT_EQ(edits.size(), 1u);
    // Plain arrows step by 0.01 and with Shift by 0.1, so 0.5 becomes 0.51 here and 0.41 after the
    // next key, each step an edit of its own.
    EXPECT_FLOAT_EQ(LastEdit().Values[1].Time, 0.51f);
    QTest::keyClick(&bar, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(LastEdit().Values[1].Time, 0.41f);

    // Enter asks for the colour: cancelled, or the shown colour taken back, the 2.5 stays.
    QTest::keyClick(&bar, Qt::Key_Return);
    answer = QColor::fromRgbF(0, 1, 0);
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, bar.HandleOf(1));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(edits.size(), 2u);
    EXPECT_EQ(bar.Key().Values[1].Value, (std::array<float, 3>{0, 2.5f, 0}));
    // Another colour is taken.
    answer = QColor::fromRgbF(1, 1, 0);
    // Yellow differs from the green on show, so it replaces the whole value and the 2.5 is gone.
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, bar.HandleOf(1));
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(LastEdit().Values[1].Value, (std::array<float, 3>{1, 1, 0}));
}

TEST_F(GradientBar, EveryActionIsInTheMenuWithItsKey) {
    QStringList entries;
    bool deleted = false;
    // The popup blocks inside sendEvent below, so the lambda is queued first and runs from the
    // menu's own event loop. An ASSERT in here leaves only the lambda, not the test.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) entries << a->text() + " " + a->shortcut().toString();
        for (QAction* a : menu->actions())
            if (a->text() == "Delete Stop") {
                a->trigger();
                deleted = true;
            }
        // Closing the popup lets sendEvent return, after which the test can look at what was
        // collected.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, bar.HandleOf(1), bar.mapToGlobal(bar.HandleOf(1)));
    QApplication::sendEvent(&bar, &event);
    EXPECT_TRUE(deleted);
    // An action without a shortcut still gets the joining blank, hence the one at the end of "Add
    // Stop Here ".
    EXPECT_EQ(entries, QStringList({"Add Stop Here ", "Choose Colour ... Return", "Delete Stop Del",
                                    "Move Earlier by 0.01 Left", "Move Later by 0.01 Right",
                                    "Move Earlier by 0.1 Shift+Left", "Move Later by 0.1 Shift+Right",
                                    "Next Stop Tab", "Previous Stop Shift+Tab"}));
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(LastEdit().Values.size(), 2u);
    EXPECT_EQ(LastEdit().Values[1], ThreeStops().Values[2]);
}


TEST_F(GradientBar, AlphaShowsInTheLowerPartOverACheckerboard) {
    TColorKey red;
    red.Values = {{0, {1, 0, 0}}};
    bar.SetKey(red);
    EXPECT_TRUE(bar.AlphaRect().isEmpty());
    TFloatKey fading;
    fading.Values = {{0, 0}, {1, 1}};
    bar.SetAlpha(fading);
    const QRect alpha = bar.AlphaRect();
    ASSERT_FALSE(alpha.isEmpty());
    const QImage image = bar.grab().toImage();
    // Both columns lie slightly inside the ends, where alpha is close to 0 and to 1 but not
    // exactly there, so the nearly opaque pixel is checked against 250 and 5 instead of 255 and 0.
    const int clear = bar.XOf(0) + 1, opaque = bar.XOf(1) - 3, y = alpha.top() + 1;
    EXPECT_EQ(QColor(image.pixel(clear, 3)), QColor(255, 0, 0)); // the colour row above stays
    const QColor nearlyOpaque(image.pixel(opaque, y));
    EXPECT_GE(nearlyOpaque.red(), 250);
    EXPECT_LE(nearlyOpaque.green(), 5);
    const QColor behind(image.pixel(clear, y));
    // Any visible red would lift red above green. One pixel in, alpha is roughly 1/400, which
    // moves a grey of 120 by about a third of a level, too little to show.
    EXPECT_EQ(behind.red(), behind.green()); // only the checkerboard where alpha is 0
    EXPECT_TRUE(behind.green() == 120 || behind.green() == 200) << behind.green();
    bar.SetAlpha(std::nullopt);
    EXPECT_TRUE(bar.AlphaRect().isEmpty());
}
