/*
 * Drives the editing of list rows in place with key and focus events. BeginEdit opens a line
 * editor over a row; Return, Enter, a lost focus or another BeginEdit accept its text, and Escape
 * drops it. An accepted text goes through OnEdited, whose handler may change it, and then
 * OnEditingEnd follows; a cancelled edit reports just the end. The fixture logs both callbacks
 * into one vector of strings, so the tests compare their order along with their content.
 */
#include "InlineEditListBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace sparkloom;

namespace {

// A shown list of five items that records its two events in order.
class InlineEditListBox : public ::testing::Test {
protected:
    void SetUp() override {
        list.addItems({"zero", "one", "two", "three", "four"});
        // The text comes by reference, and what the handler leaves in it is what the item gets. It
        // is logged before replaceWith changes it, so the log shows what was typed.
        list.OnEdited = [this](TCustomInlineEditListBox* sender, int index, QString& text) {
            EXPECT_EQ(sender, &list);
            events.push_back("edited " + std::to_string(index) + " " + text.toStdString());
            if (replaceWith) text = *replaceWith;
        };
        list.OnEditingEnd = [this](TCustomInlineEditListBox* sender, int index, bool cancelled) {
            EXPECT_EQ(sender, &list);
            events.push_back("end " + std::to_string(index) + (cancelled ? " cancelled" : ""));
        };
        list.resize(200, 200);
        list.show();
        list.activateWindow();
        // Keyboard focus needs an active window; without the wait the hasFocus checks and the test
        // of losing the focus would depend on timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    }
    QStringList Texts() const {
        QStringList texts;
        for (int row = 0; row < list.count(); ++row) texts << list.item(row)->text();
        return texts;
    }
    void Type(const QString& text, Qt::Key finish) {
        // Selecting first makes the typed text replace the old one; the finishing key decides
        // between accepting and cancelling.
        list.Editor()->selectAll();
        QTest::keyClicks(list.Editor(), text);
        QTest::keyClick(list.Editor(), finish);
    }

    TInlineEditListBox list;
    std::vector<std::string> events;
    std::optional<QString> replaceWith;
};

TEST_F(InlineEditListBox, InvalidRowsStartNothing) {
    // These are the nearest indices outside the valid range 0 to 4 of the five items.
    for (int index : {-1, 5}) {
        list.BeginEdit(index);
        EXPECT_EQ(list.Editor(), nullptr) << index;
        EXPECT_EQ(list.EditIndex(), -1) << index;
    }
    // Without an editor EndEdit only forgets the edit.
    list.EndEdit(false);
    EXPECT_TRUE(events.empty());
}

TEST_F(InlineEditListBox, EditorLiesOverTheItemAndFollowsTheWidth) {
    list.BeginEdit(2);
    QLineEdit* editor = list.Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(list.EditIndex(), 2);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(editor->hasFrame());
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->text(), "two");
    EXPECT_EQ(editor->selectedText(), "two");
    EXPECT_TRUE(editor->geometry().contains(list.visualItemRect(list.item(2)).center()));
    EXPECT_EQ(editor->geometry().left(), 0);
    EXPECT_EQ(editor->width(), list.viewport()->width());

    list.resize(300, 200);
    // Pending resize events have to be delivered before the editor's new width can be measured.
    QApplication::processEvents();
    EXPECT_EQ(editor->width(), list.viewport()->width());
}

TEST_F(InlineEditListBox, EnterAcceptsTheTextAsTheHandlerLeavesIt) {
    list.BeginEdit(1);
    Type("uno", Qt::Key_Return);
    EXPECT_EQ(Texts()[1], "uno");
    EXPECT_EQ(events, (std::vector<std::string>{"edited 1 uno", "end 1"}));
    // The editor is hidden, not deleted, so a pointer from Editor() does not tell that an edit is
    // running; EditIndex does.
    EXPECT_FALSE(list.Editor()->isVisible());
    EXPECT_EQ(list.EditIndex(), -1);
    EXPECT_TRUE(list.hasFocus());

    // A handler that puts the old text back restores the item.
    events.clear();
    // The item ends as "uno" although "eins" was typed, since the handler's text wins over the
    // editor's.
    replaceWith = "uno";
    list.BeginEdit(1);
    Type("eins", Qt::Key_Enter);
    EXPECT_EQ(Texts()[1], "uno");
    EXPECT_EQ(events, (std::vector<std::string>{"edited 1 eins", "end 1"}));
}

TEST_F(InlineEditListBox, EscapeLeavesTheItem) {
    list.BeginEdit(3);
    Type("drei", Qt::Key_Escape);
    EXPECT_EQ(Texts()[3], "three");
    EXPECT_EQ(events, (std::vector<std::string>{"end 3 cancelled"}));
    EXPECT_EQ(list.EditIndex(), -1);
    EXPECT_TRUE(list.hasFocus());
}

TEST_F(InlineEditListBox, StartingAnotherEditAcceptsTheRunningOne) {
    list.BeginEdit(1);
    // BeginEdit selects the whole text, so End has to drop the selection first; otherwise the "1"
    // would replace "one" instead of extending it.
    QTest::keyClick(list.Editor(), Qt::Key_End);
    QTest::keyClicks(list.Editor(), "1");
    list.BeginEdit(3);
    EXPECT_EQ(Texts()[1], "one1");
    EXPECT_EQ(events, (std::vector<std::string>{"edited 1 one1", "end 1"}));
    EXPECT_EQ(list.EditIndex(), 3);
    EXPECT_EQ(list.Editor()->text(), "three");
    EXPECT_TRUE(list.Editor()->hasFocus());
}

TEST_F(InlineEditListBox, LosingTheFocusAccepts) {
    list.BeginEdit(0);
    QTest::keyClick(list.Editor(), Qt::Key_End);
    QTest::keyClicks(list.Editor(), "!");
    list.setFocus(); // the user clicks into the list
    EXPECT_EQ(Texts()[0], "zero!");
    EXPECT_EQ(events, (std::vector<std::string>{"edited 0 zero!", "end 0"}));
    EXPECT_FALSE(list.Editor()->isVisible());
}

TEST_F(InlineEditListBox, EndEditWithoutARunningEditReportsIndexMinusOne) {
    list.BeginEdit(0);
    list.EndEdit(true);
    events.clear();
    list.EndEdit(false);
    // Unlike in the test of invalid rows, an editor exists here from the earlier edit, so the end
    // is reported, with -1 because no row is being edited.
    EXPECT_EQ(events, (std::vector<std::string>{"end -1"}));
    EXPECT_EQ(Texts()[0], "zero");
}

} // namespace
