/*
 * Drives the single-value property editors with simulated keys, clicks and wheel turns and checks
 * when an edit reaches Value. SetValue loads an input without committing; a user action then
 * changes it, and the change is committed on leaving a text or number box, or at once from a
 * drop-down, a check box or the wheel. Count ties an editor to the shared commits counter, so it
 * comes before the action to be counted, and the expected numbers are running totals.
 * GetInputValue reads what the input holds now, Value what was last loaded or committed.
 */
#include "EditorHost.h"
#include "ScalarEditors.h"

#include <cmath>
#include <limits>

using namespace sparkloom;

namespace {

using ScalarEditors = EditorHost;

TEST_F(ScalarEditors, ATextChangedAndChangedBackCommitsNothingAndAChangeCommitsOnce) {
    TStringEdit edit(&host, "Name");
    Count(edit, false);
    edit.SetValue("Sparks");
    EXPECT_EQ(edit.Input->text(), "Sparks");
    EXPECT_EQ(commits, 0);

    edit.Input->setFocus();
    // End drops any selection and puts the caret last. With the text selected, x would replace it
    // and Backspace would leave an empty box instead of "Sparks".
    QTest::keyClick(edit.Input, Qt::Key_End);
    QTest::keyClicks(edit.Input, "x");
    QTest::keyClick(edit.Input, Qt::Key_Backspace);
    Leave();
    EXPECT_EQ(commits, 0);

    TypeAndLeave(edit.Input, "Smoke");
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(edit.Value, "Smoke");
    // Leaving again without a change commits nothing more.
    edit.Input->setFocus();
    Leave();
    EXPECT_EQ(commits, 1);
}

// Count is not called here, so nothing takes the edit over: the input reads 12 while Value keeps
// the loaded 7.
TEST_F(ScalarEditors, WithoutAHandlerEditingNeverChangesTheValue) {
    TIntegerEdit edit(&host, "Count");
    edit.SetValue(7);
    TypeAndLeave(edit.Input, "12");
    EXPECT_EQ(edit.GetInputValue(), 12);
    EXPECT_EQ(edit.Value, 7);
}

TEST_F(ScalarEditors, IntegersTakeTheWhole32BitRange) {
    TIntegerEdit edit(&host, "Count");
    Count(edit, false);
    // The lowest value has no positive counterpart in 32 bits, so reading the digits first and
    // negating afterwards would overflow.
    TypeAndLeave(edit.Input, "-2147483648");
    EXPECT_EQ(edit.Value, std::numeric_limits<std::int32_t>::min());
    TypeAndLeave(edit.Input, "2147483647");
    EXPECT_EQ(edit.Value, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(edit.Input->singleStep(), 1);
}

TEST_F(ScalarEditors, FloatRangesAndDecimals) {
    TFloatEdit plain(&host, "Plain");
    TFloatEdit signedEdit(&host, "Signed", -kMaxSingle, kMaxSingle, 1, 8, true);
    Count(plain, false);
    plain.SetValue(0);
    EXPECT_EQ(plain.Input->text(), "0.00000000");
    EXPECT_EQ(plain.Input->minimum(), 0);
    EXPECT_EQ(plain.Input->maximum(), static_cast<double>(kMaxSingle));
    EXPECT_EQ(plain.Input->singleStep(), 1);
    // The minus sign cannot be typed where the minimum is 0.
    TypeAndLeave(plain.Input, "-1");
    // The commit count below says more than this bound: a box that dropped the minus and took 1
    // would differ from the loaded 0 and commit.
    EXPECT_GE(plain.GetInputValue(), 0.0f);
    EXPECT_EQ(commits, 0);
    TypeAndLeave(plain.Input, "2");
    EXPECT_EQ(plain.Value, 2.0f);

    Count(signedEdit, false);
    TypeAndLeave(signedEdit.Input, "-2.5");
    EXPECT_EQ(signedEdit.Value, -2.5f);
    EXPECT_EQ(signedEdit.Input->decimals(), 8);
    EXPECT_EQ(commits, 2);
}

TEST_F(ScalarEditors, AnUntouchedFloatGivesBackTheVerySingleItWasLoadedWith) {
    // Eight decimals show these rounded; leaving the box must not store the rounded number.
    for (const float stored : {1.0f / 300.0f, 1.5e-9f, -3.0f, 123456.789f}) {
        TFloatEdit edit(&host, "Value", -kMaxSingle, kMaxSingle, 1, 8, true);
        commits = 0;
        Count(edit, false);
        // At eight decimals 1.5e-9 shows as 0.00000000 and 1/300 as 0.00333333, so the text alone
        // cannot bring the loaded single back.
        edit.SetValue(stored);
        edit.Input->setFocus();
        Leave();
        EXPECT_EQ(edit.GetInputValue(), stored);
        EXPECT_EQ(commits, 0) << stored;
        // Changing and changing back is no change either.
        edit.Input->setFocus();
        // The step is 1, so 0.00333333 goes to 1.00333333 and back. The shown number is the loaded
        // one again, and that counts as unchanged although it is not the stored single.
        QTest::keyClick(edit.Input, Qt::Key_Up);
        QTest::keyClick(edit.Input, Qt::Key_Down);
        Leave();
        EXPECT_EQ(commits, 0) << stored;
    }
}

// NaN compares unequal to itself, so comparing the input with the loaded value finds a change even
// when nothing was typed.
TEST_F(ScalarEditors, ANotANumberAlwaysCommits) {
    TFloatEdit edit(&host, "Value", -kMaxSingle, kMaxSingle, 1, 8, true);
    Count(edit, false);
    edit.SetValue(std::numeric_limits<float>::quiet_NaN());
    edit.Input->setFocus();
    Leave();
    EXPECT_EQ(commits, 1);
}

TEST_F(ScalarEditors, InfiniteLoadsChecksAndUnchecks) {
    TFloatEditInfinite edit(&host, "Lifespan");
    Count(edit, false);
    EXPECT_EQ(edit.Infinite->text(), "Infinite");
    EXPECT_EQ(edit.Infinite->width(), 64);
    for (const float infinite : {kMaxSingle, std::numeric_limits<float>::infinity()}) {
        edit.SetValue(infinite);
        EXPECT_TRUE(edit.Infinite->isChecked());
        EXPECT_FALSE(edit.Input->isEnabled());
        EXPECT_EQ(edit.Input->value(), 0);
        // Both mean "never expires"; either is given back as loaded.
        EXPECT_EQ(edit.GetInputValue(), infinite);
    }
    EXPECT_EQ(commits, 0);

    // Unchecking commits without leaving the editor. The number box was set to 0 while infinite,
    // so 0 becomes the new value.
    QTest::mouseClick(edit.Infinite, Qt::LeftButton);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(edit.Value, 0.0f);
    EXPECT_TRUE(edit.Input->isEnabled());

    TypeAndLeave(edit.Input, "2.5");
    EXPECT_EQ(edit.Value, 2.5f);
    QTest::mouseClick(edit.Infinite, Qt::LeftButton);
    // The uncheck, the typed 2.5 and this check make three. Checking by hand stores a true
    // infinity, not kMaxSingle, and sets the number box back to 0.
    EXPECT_EQ(commits, 3);
    EXPECT_EQ(edit.Value, std::numeric_limits<float>::infinity());
    EXPECT_EQ(edit.Input->value(), 0);

    edit.SetValue(4);
    EXPECT_FALSE(edit.Infinite->isChecked());
    EXPECT_TRUE(edit.Input->isEnabled());
    EXPECT_EQ(edit.GetInputValue(), 4.0f);
}

TEST_F(ScalarEditors, DropDownsSelectByValueAndGiveBackAValueWithoutAnItemAsLoaded) {
    TBlendModeEdit blend(&host, "Blend");
    TInterpolationEdit interpolation(&host, "Interpolation");
    TLoopEdit loop(&host, "Loop");
    auto texts = [](const QComboBox* box) {
        QStringList all;
        for (int i = 0; i < box->count(); ++i) all << box->itemText(i);
        return all;
    };
    EXPECT_EQ(texts(blend.Input), QStringList({"Additive", "Opaque", "Normal"}));
    EXPECT_EQ(texts(interpolation.Input),
              QStringList({"None", "Linear", "Ease In", "Ease Out", "Ease In and Out", "???", "???"}));
    EXPECT_EQ(texts(loop.Input), QStringList({"None", "Reset", "Oscillate", "Continue", "???"}));

    // No item stands for this pair, so the index is -1, and the loaded pair is still given back.
    blend.SetValue({1, 1});
    EXPECT_EQ(blend.Input->currentIndex(), -1);
    EXPECT_EQ(blend.GetInputValue(), (TIntegerPair{1, 1}));
    blend.SetValue({5, 6});
    EXPECT_EQ(blend.Input->currentText(), "Normal");

    interpolation.SetValue(TInterpolation{5});
    EXPECT_EQ(interpolation.Input->currentIndex(), 5);
    EXPECT_EQ(interpolation.GetInputValue(), TInterpolation{5});

    loop.SetValue(TLoop{17});
    EXPECT_EQ(loop.Input->currentIndex(), -1);
    EXPECT_EQ(loop.GetInputValue(), TLoop{17});
    // Values are not row numbers here: 51 selects row 4, while 17 above has no row at all.
    loop.SetValue(TLoop{51});
    EXPECT_EQ(loop.Input->currentIndex(), 4);
}

TEST_F(ScalarEditors, ADropDownCommitsANewSelectionAtOnceAndLoadingCommitsNothing) {
    TBlendModeEdit edit(&host, "Blend");
    Count(edit, false);
    edit.SetValue({2, 2});
    edit.SetValue({5, 2});
    EXPECT_EQ(commits, 0);
    edit.Input->setFocus();
    // Moves from {5, 2} to the next row, {5, 6}. The commit comes with the key press, before the
    // focus leaves.
    QTest::keyClick(edit.Input, Qt::Key_Down);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(edit.Value, (TIntegerPair{5, 6}));
}

TEST_F(ScalarEditors, ABooleanCaptionFollowsItsStateAndAClickCommits) {
    TBooleanEdit edit(&host, "Motion Blur");
    EXPECT_EQ(edit.Input->text(), "False");
    Count(edit, false);
    edit.SetValue(true);
    EXPECT_EQ(edit.Input->text(), "True");
    EXPECT_EQ(commits, 0);
    QApplication::processEvents();
    // A check box reacts only over its indicator and caption, so the click goes near the left
    // edge; the centre of a wide box could miss both.
    QTest::mouseClick(edit.Input, Qt::LeftButton, {}, QPoint(8, edit.Input->height() / 2));
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(edit.Value);
    EXPECT_EQ(edit.Input->text(), "False");
}

TEST_F(ScalarEditors, ClickingACaptionFocusesTheInputWithoutChangingIt) {
    TFloatEdit number(&host, "Size");
    TBooleanEdit flag(&host, "Flip");
    Count(flag, false);
    QTest::mouseClick(number.Label, Qt::LeftButton);
    EXPECT_TRUE(number.Input->hasFocus());
    QTest::mouseClick(flag.Label, Qt::LeftButton);
    EXPECT_TRUE(flag.Input->hasFocus());
    EXPECT_FALSE(flag.Input->isChecked());
    // A press on the editor's own panel does the same.
    QTest::mouseClick(&number, Qt::LeftButton, {}, QPoint(number.width() - 1, 1));
    EXPECT_TRUE(number.Input->hasFocus());
    EXPECT_EQ(commits, 0);
}

TEST_F(ScalarEditors, InputsSitAtTheInputColumnOrFollowTheirCaption) {
    TFloatEdit column(&host, "Size");
    TFloatEdit attached(&host, "Key", -kMaxSingle, kMaxSingle, 1, 8, true);
    attached.AttachInputToLabel();
    QApplication::processEvents();
    EXPECT_EQ(column.height(), 30);
    EXPECT_EQ(column.Label->x(), 2);
    EXPECT_EQ(column.Input->x(), 160);
    EXPECT_EQ(column.Input->geometry().right(), column.width() - 1);
    // QRect::right() is the last pixel inside the label, so + 1 gives the first free one, and 4 is
    // the gap before the input.
    EXPECT_EQ(attached.Input->x(), attached.Label->geometry().right() + 1 + 4);
    // As wide as the caption needs (its drawn extent may pass its advance by a pixel), not the column.
    EXPECT_EQ(attached.Label->width(), attached.Label->sizeHint().width());
    EXPECT_GE(attached.Label->width(), attached.Label->fontMetrics().horizontalAdvance("Key"));
    EXPECT_LT(attached.Label->width(), 160);
    // Stacked in creation order without gaps.
    EXPECT_EQ(attached.y(), column.y() + column.height());
}

TEST_F(ScalarEditors, TheWheelChangesOnlyAFocusedInputAndThenCommits) {
    TFloatEdit edit(&host, "Size");
    Count(edit, false);
    edit.SetValue(3);
    EXPECT_FALSE(Wheel(edit.Input));
    EXPECT_EQ(edit.Input->value(), 3);
    EXPECT_EQ(commits, 0);
    edit.Input->setFocus();
    EXPECT_TRUE(Wheel(edit.Input));
    EXPECT_EQ(edit.Input->value(), 4);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(edit.Value, 4.0f);

    TLoopEdit loop(&host, "Loop");
    loop.SetValue(TLoop::None);
    // The focus is still on edit, so the drop-down ignores the turn and stays on row 0.
    Wheel(loop.Input, -1);
    EXPECT_EQ(loop.Input->currentIndex(), 0);
}

} // namespace
