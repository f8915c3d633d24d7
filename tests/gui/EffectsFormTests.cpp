/*
 * Drives the effects list form through real Qt widgets and checks what reaches the document behind
 * it. Each test gets its own fixture with a store, a form bound to that store and the form's list.
 * A test usually loads a small document, acts through the form's methods or through simulated keys
 * and clicks, and then compares the document's names, the shown rows, the selection, the previewed
 * index and the history count. Names are read both from the document and from the rows because the
 * two orders can differ. The window has to be shown and active before a test body runs, since key
 * and focus checks depend on it.
 */
#include "EffectsForm.h"

#include "ALEStore.h"
#include "InlineEditListBox.h"
#include "TextureIndex.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using namespace sparkloom;

namespace {

// A document of effects with the given names, each holding one instance of a shared appearance.
TEffectLibrary Document(std::initializer_list<const char*> names) {
    // The instances hold the address of a node owned through a unique_ptr, so that address stays
    // valid when the document is moved into the store.
    TEffectLibrary doc;
    doc.Nodes.push_back(std::make_unique<TFxBasicAppearance>());
    doc.Nodes.back()->Basic.Name = "look";
    for (const char* name : names) {
        TEffect& effect = doc.Effects.emplace_back();
        effect.Name = name;
        EnsureRootInstance(effect);
        AddInstance(effect, doc.Nodes[0].get());
    }
    return doc;
}

class EffectsForm : public ::testing::Test {
protected:
    void SetUp() override {
        form.ResetPreview = [this] { ++previewResets; };
        form.resize(240, 320);
        form.show();
        form.activateWindow();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with `list`
        // still null.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        list = form.EffectsList();
    }
    // Replaces the whole document. The history counts expected below start from 1 after this call,
    // and each change adds one.
    void Open(std::initializer_list<const char*> names) { store.Reset(Document(names)); }

    // Rows in display order, which leaves out filtered names and differs from the document's order
    // once the list is sorted.
    QStringList Shown() const {
        QStringList texts;
        for (int row = 0; row < list->count(); ++row) texts << list->item(row)->text();
        return texts;
    }
    std::vector<std::string> Effects() const {
        std::vector<std::string> names;
        for (const TEffect& effect : store.Document.Effects) names.push_back(effect.Name);
        return names;
    }
    // The name must be shown exactly once; a filtered or duplicated name fails here. The failed
    // assertion only leaves this helper, so the calling test goes on with the old selection.
    void Select(const QString& name) {
        const auto found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        list->setCurrentItem(found.first());
    }
    // Asks for the selected items, not the current one, because clearing a selection in Qt leaves
    // the current item set.
    QString Selected() const {
        const auto selected = list->selectedItems();
        return selected.isEmpty() ? QString() : selected.first()->text();
    }
    // Leaves out hidden actions and writes a separator as "-", so a test can compare the menu as a
    // user would see it.
    QStringList VisibleEntries() const {
        QStringList captions;
        for (QAction* action : form.ContextMenu()->actions())
            if (action->isVisible()) captions << (action->isSeparator() ? "-" : action->text());
        return captions;
    }
    // Goes through the in-place editor: `typed` replaces its whole text, then `finish` ends the
    // edit, with Return to accept or Escape to cancel.
    void Rename(const QString& from, const QString& typed, Qt::Key finish = Qt::Key_Return) {
        Select(from);
        form.RenameItemClick();
        ASSERT_NE(list->Editor(), nullptr);
        ASSERT_TRUE(list->Editor()->isVisible());
        list->Editor()->setText(typed);
        QTest::keyClick(list->Editor(), finish);
    }

    // The form is built on the store and the textures, so both must be declared before it: members
    // are constructed in this order and destroyed in reverse.
    TALEStore store;
    TTextureIndex textures;
    TEffectsForm form{store, textures};
    TInlineEditListBox* list = nullptr;
    int previewResets = 0;
};

TEST_F(EffectsForm, MenuShowsTheEntriesForASelectionAtEachPopup) {
    EXPECT_EQ(form.objectName(), "EffectsForm");
    EXPECT_EQ(form.windowTitle(), "Effects");
    EXPECT_EQ(list->objectName(), "EffectsList");
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->dragDropMode(), QAbstractItemView::DragOnly);
    EXPECT_EQ(form.EffectsListFilterEdit()->placeholderText(), "(Filter)");
    EXPECT_EQ(list->count(), 0);

    QStringList shortcuts;
    for (QAction* action : form.ContextMenu()->actions())
        shortcuts << action->text() + "=" + action->shortcut().toString(QKeySequence::PortableText);
    // The separator has neither text nor shortcut, which leaves just "=".
    EXPECT_EQ(shortcuts, (QStringList{"Preview=Enter", "Rename=Ctrl+R", "Duplicate=Ctrl+D", "Delete=Del", "Cut=Ctrl+X",
                                      "Copy=Ctrl+C", "Paste=Ctrl+V", "[VisEffect] to clipboard=Ctrl+Shift+C", "=",
                                      "Add=Ctrl+A", "New from Template ...="}));

    // No popup has happened yet, so the [VisEffect] entry is still visible without a selection;
    // the first popup hides it.
    EXPECT_EQ(VisibleEntries(), (QStringList{"Paste", "[VisEffect] to clipboard", "Add"}));
    // The list's context menu request pops the menu up, which sets the entries first.
    emit list->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(form.ContextMenu()->isVisible());
    form.ContextMenu()->hide();
    EXPECT_EQ(VisibleEntries(), (QStringList{"Paste", "Add"}));

    Open({"a"});
    Select("a");
    form.ContextMenuPopup();
    EXPECT_EQ(VisibleEntries(), (QStringList{"Preview", "Rename", "Duplicate", "Delete", "Cut", "Copy", "Paste",
                                             "[VisEffect] to clipboard", "-", "Add"}));
}

TEST_F(EffectsForm, AddNumbersTheEffectsNamedNewEffect) {
    Open({});
    for (int i = 0; i < 3; ++i) form.AddItemClick();
    EXPECT_EQ(Effects(), (std::vector<std::string>{"New Effect", "New Effect (1)", "New Effect (2)"}));
    // One entry from opening the document and one for each of the three additions.
    EXPECT_EQ(store.HistoryCount(), 4u);
    for (const TEffect& effect : store.Document.Effects) EXPECT_NE(FindRootInstance(effect), nullptr);

    Rename("New Effect (1)", "Smoke");
    form.AddItemClick();
    // Two names start with "New Effect", so the count repeats a name that is already there.
    EXPECT_EQ(Effects(),
              (std::vector<std::string>{"New Effect", "Smoke", "New Effect (2)", "New Effect (2)"}));
}

TEST_F(EffectsForm, RenameStoresTheTrimmedNewNameOrKeepsTheOld) {
    const struct {
        const char* Typed;
        const char* Stored;
    } cases[] = {
        {" Fire ", "Fire"}, {"\tFire\x01", "Fire"}, {"", "a"}, {"   ", "a"},
        {"b", "a"}, // another effect's name
        {" a", "a"},
    };
    // Spaces, tabs and control characters are cut from both ends. An empty result, a name already
    // taken, or " a", which trims to the old name, leaves the effect as it was.
    for (const auto& c : cases) {
        Open({"a", "b"});
        Rename("a", c.Typed);
        EXPECT_EQ(store.Document.Effects[0].Name, c.Stored) << c.Typed;
        // The std::string makes this compare characters; two const char pointers would compare
        // addresses.
        EXPECT_EQ(store.HistoryCount(), c.Stored == std::string("a") ? 1u : 2u) << c.Typed;
        EXPECT_TRUE(Shown().contains(c.Stored)) << c.Typed;
        EXPECT_EQ(Selected(), c.Stored) << c.Typed;
    }
}

TEST_F(EffectsForm, ARenameSortsTheListAndEscapeChangesNothing) {
    Open({"b", "C", "a"});
    EXPECT_EQ(Shown(), (QStringList{"b", "C", "a"}));

    Rename("b", "d", Qt::Key_Escape);
    EXPECT_EQ(Effects(), (std::vector<std::string>{"b", "C", "a"}));
    EXPECT_EQ(Shown(), (QStringList{"b", "C", "a"}));
    EXPECT_EQ(store.HistoryCount(), 1u);

    Rename("b", "d");
    EXPECT_EQ(Effects(), (std::vector<std::string>{"d", "C", "a"}));
    // Sorting ignores case: by character code "C" would come before "a". Only the rows are sorted,
    // and the document keeps its order.
    EXPECT_EQ(Shown(), (QStringList{"a", "C", "d"}));
    EXPECT_EQ(Selected(), "d");
    EXPECT_EQ(form.RememberedEffect(), -1);
    // Later effects join the sorted list in their place.
    form.AddItemClick();
    EXPECT_EQ(Shown(), (QStringList{"a", "C", "d", "New Effect"}));
}

TEST_F(EffectsForm, DoubleClickPreviewsTheEffectOnce) {
    Open({"a", "b"});
    int notifications = 0;
    // The counter's address serves as the subscription key. The lambda refers to a local variable
    // and the store outlives the test body, hence the unsubscribe at the end.
    store.Subscribe(&notifications, [&](TALEStore&) { ++notifications; });
    const QPoint onB = list->visualItemRect(list->item(1)).center();
    // What the system sends for a double click: a click, then the double click.
    auto doubleClick = [&] {
        // Item views take mouse events on their viewport, and visualItemRect gives positions in
        // its coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onB);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, onB);
    };

    doubleClick();
    EXPECT_EQ(store.PreviewedEffect, 1);
    EXPECT_EQ(previewResets, 1);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(store.HistoryCount(), 1u);

    // "b" is already previewed, so a repeat neither resets the preview nor notifies.
    doubleClick();
    EXPECT_EQ(previewResets, 1);
    EXPECT_EQ(notifications, 1);

    // "Preview" needs a selection; a double click without one clears the preview.
    list->clearSelection();
    form.PreviewItemClick();
    EXPECT_EQ(store.PreviewedEffect, 1);
    form.EffectsListDblClick();
    EXPECT_EQ(store.PreviewedEffect, -1);
    EXPECT_EQ(previewResets, 2);
    store.Unsubscribe(&notifications);
}

TEST_F(EffectsForm, DuplicateNumbersCopiesPerSource) {
    Open({"A"});
    Select("A");
    form.DuplicateItemClick();
    form.DuplicateItemClick();
    // The selection stays on the source, which is why the second call copied "A" again and gave "A
    // (2)" instead of "A (1) (1)".
    EXPECT_EQ(Selected(), "A");
    Select("A (1)");
    form.DuplicateItemClick();
    EXPECT_EQ(Effects(), (std::vector<std::string>{"A", "A (1)", "A (2)", "A (1) (1)"}));
    EXPECT_EQ(store.HistoryCount(), 4u);
    for (const TEffect& copy : store.Document.Effects) {
        ASSERT_EQ(copy.Appearances.Count(), 1u);
        // A copy gets its own instance, but that instance points to the same shared node.
        EXPECT_EQ((*copy.Appearances.begin())->Node, store.Document.Nodes[0].get());
    }

    list->clearSelection();
    form.DuplicateItemClick();
    form.DeleteItemClick();
    EXPECT_EQ(store.Document.Effects.size(), 4u);
    EXPECT_EQ(store.HistoryCount(), 4u);
}

TEST_F(EffectsForm, DeleteKeepsThePreviewOnTheChosenEffect) {
    // Deleting "a" at index 0 moves a preview of index 2 down to 1, deleting the previewed effect
    // gives -1, and deleting a later one leaves the index alone.
    const struct {
        const char* Deleted;
        int PreviewedBefore;
        int PreviewedAfter;
    } cases[] = {{"a", 2, 1}, {"b", 1, -1}, {"c", 0, 0}, {"a", -1, -1}};
    for (const auto& c : cases) {
        Open({"a", "b", "c"});
        store.PreviewedEffect = c.PreviewedBefore;
        previewResets = 0;
        Select(c.Deleted);
        form.DeleteItemClick();
        EXPECT_EQ(store.Document.Effects.size(), 2u) << c.Deleted;
        EXPECT_FALSE(Shown().contains(c.Deleted)) << c.Deleted;
        EXPECT_EQ(store.PreviewedEffect, c.PreviewedAfter) << c.Deleted;
        // One reset is expected for each deletion, even when another effect or none is previewed.
        EXPECT_EQ(previewResets, 1) << c.Deleted;
        EXPECT_EQ(store.HistoryCount(), 2u) << c.Deleted;
    }
}

TEST_F(EffectsForm, CopiesTheVisEffectEntryOfTheSelection) {
    Open({"abc", "other"});
    form.DocumentFileName = [] { return QStringLiteral("/games/x/Data/fx/misc.ale"); };
    QGuiApplication::clipboard()->setText("before");
    form.VisEffectItemClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    Select("abc");
    form.VisEffectItemClick();
    // The path is written relative to the Data folder with backslashes, and every line ends in
    // CRLF.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "[VisEffect]\r\nnickname = abc\r\nalchemy = fx\\misc.ale\r\neffect_crc = 3954202050\r\n");
}

TEST_F(EffectsForm, ShortcutsActOnTheListButNotOnTheEditor) {
    Open({"a"});
    Select("a");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_D, Qt::ControlModifier);
    // Adding leaves "a" selected, so Ctrl+D copies "a" and not the new effect.
    EXPECT_EQ(Effects(), (std::vector<std::string>{"a", "New Effect", "a (1)"}));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(store.PreviewedEffect, 0);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("[VisEffect]\r\nnickname = a\r\n"));

    QTest::keyClick(list, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(list->Editor() != nullptr && list->Editor()->hasFocus());
    // The same keys now belong to the text field: no effect may be added, copied or deleted while
    // a name is being edited.
    for (Qt::Key key : {Qt::Key_A, Qt::Key_C, Qt::Key_D, Qt::Key_R})
        QTest::keyClick(list->Editor(), key, Qt::ControlModifier);
    QTest::keyClick(list->Editor(), Qt::Key_Delete);
    QTest::keyClicks(list->Editor(), "b");
    QTest::keyClick(list->Editor(), Qt::Key_Return);
    EXPECT_EQ(Effects(), (std::vector<std::string>{"b", "New Effect", "a (1)"}));
    EXPECT_EQ(store.PreviewedEffect, 0);
    // Focus must return to the list, or the Delete key below would not reach it.
    EXPECT_TRUE(list->hasFocus());

    Select("b");
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Effects(), (std::vector<std::string>{"New Effect", "a (1)"}));
}

TEST_F(EffectsForm, FilterShowsMatchingNamesIgnoringCase) {
    Open({"Smoke", "fire", "big_smoke"});
    Select("fire");
    form.EffectsListFilterEdit()->setText("SMO");
    EXPECT_EQ(Shown(), (QStringList{"Smoke", "big_smoke"}));
    form.AddItemClick(); // a rebuild keeps filtering
    EXPECT_EQ(Shown(), (QStringList{"Smoke", "big_smoke"}));
    form.ClearFilter();
    EXPECT_EQ(form.EffectsListFilterEdit()->text(), "");
    EXPECT_EQ(Shown(), (QStringList{"Smoke", "fire", "big_smoke", "New Effect"}));
    Select("fire");
    // "i" matches both "fire" and "big_smoke", so the selected row stays in the list and has to
    // keep its selection through the refill.
    form.EffectsListFilterEdit()->setText("i");
    EXPECT_EQ(Selected(), "fire");
}

} // namespace

TEST_F(EffectsForm, ACommitThatLeavesTheNamesKeepsTheRowsAndOneThatChangesThemRefills) {
    Open({"a", "b", "c"});
    Select("b");
    list->item(1)->setData(Qt::UserRole + 1, "marked"); // a row made again would not carry it
    store.Document.Nodes[0]->Basic.Lifespan += 1;         // a value of a node the effects use
    store.Commit();
    EXPECT_EQ(list->item(1)->data(Qt::UserRole + 1).toString(), "marked");
    EXPECT_EQ(Selected(), "b");

    // The same names in other places, and another name: each shows as the document has it.
    store.Document.Effects[0].Name = "b";
    // Swapping two names keeps the same set and count, so only a comparison row by row notices the
    // change.
    store.Document.Effects[1].Name = "a";
    store.Commit();
    EXPECT_EQ(Shown(), (QStringList{"b", "a", "c"}));
    store.Document.Effects[2].Name = "d";
    store.Commit();
    EXPECT_EQ(Shown(), (QStringList{"b", "a", "d"}));
    // Here the remaining names are unchanged and only the number of rows tells the difference.
    store.Document.Effects.pop_back();
    store.Commit();
    EXPECT_EQ(Shown(), (QStringList{"b", "a"}));
}
