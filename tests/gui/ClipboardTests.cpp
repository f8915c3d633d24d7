// Copy, cut and paste of nodes and effects through the system clipboard, between two documents.
#include "ALEStore.h"
#include "DocumentClipboard.h"
#include "EffectsForm.h"
#include "InlineEditListBox.h"
#include "JsonInterchange.h"
#include "NodeLibraryForm.h"
#include "TextureIndex.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace sparkloom::test {
namespace {

// Exercises copy, cut and paste between two in-memory editors that share the one system clipboard.
// Source builds a small document, TEditor puts a document in a store with both windows on it, and
// the tests then send keys or call the paste handlers and compare node names, effect links,
// selection, history and messages. What one editor copies stays on the clipboard for later pastes
// in either, so the steps of a test depend on their order. A window has to be active before keys
// are sent to it.
TFxNode* AddNode(TEffectLibrary& doc, const char* type, const std::string& name, float lifespan) {
    doc.Nodes.push_back(CreateNode(type));
    doc.Nodes.back()->Basic.Name = name;
    doc.Nodes.back()->Basic.Lifespan = lifespan;
    return doc.Nodes.back().get();
}

/// "Sparks": emitter "spark.emt" feeding "spark.app"; and an unused node "spare.fld".
TEffectLibrary Source() {
    TEffectLibrary doc;
    // The pointers stay good while Nodes grows, because the vector holds owning pointers and not
    // the nodes themselves. The lifespans 5, 6 and 7 differ so that a test can tell which node it
    // got back.
    TFxNode* emitter = AddNode(doc, "FxConeEmitter", "spark.emt", 5);
    TFxNode* appearance = AddNode(doc, "FxBasicAppearance", "spark.app", 6);
    AddNode(doc, "FxAirField", "spare.fld", 7);
    TEffect& effect = doc.Effects.emplace_back();
    effect.Name = "Sparks";
    EnsureRootInstance(effect);
    auto* e = static_cast<TEmitterData*>(AddInstance(effect, emitter));
    // Both casts are unchecked and rely on the node types chosen above; changing a type there
    // means changing its cast here.
    e->Appearance = static_cast<TAppearanceData*>(AddInstance(effect, appearance));
    return doc;
}

/// An editor's document with its node library and effects windows.
struct TEditor {
    // Declared before the two windows, which keep to this store: members are built in this order
    // and destroyed in reverse.
    TALEStore store;
    TTextureIndex textures;
    TNodeLibraryForm library{store};
    TEffectsForm effects{store, textures};
    // Status messages in the order they came, filled by the callback set in the constructor.
    std::vector<std::string> told;

    // The windows already exist when the document arrives. Reset leaves a history count of 1, from
    // which the tests count on. The callback captures this, so an editor must stay where it was
    // built.
    explicit TEditor(TEffectLibrary doc) {
        store.Reset(std::move(doc));
        store.StatusMessage = [this](const std::string& text) { told.push_back(text); };
    }
    // Names in document order, so a comparison checks positions as well.
    std::vector<std::string> NodeNames() const {
        std::vector<std::string> names;
        for (const auto& node : store.Document.Nodes) names.push_back(node->Name());
        return names;
    }
    // Replaces the selection. The search goes through all levels of the tree, and a name that is
    // not found is passed over silently.
    void SelectNodes(const QStringList& names) {
        QTreeWidget* tree = library.NodeLibraryTree();
        tree->clearSelection();
        for (const QString& name : names)
            for (QTreeWidgetItem* item : tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive))
                item->setSelected(true);
    }
    // Sorted, so expected lists must be alphabetical whatever order the tree returns: "spare.fld"
    // comes before "spark.emt".
    QStringList SelectedNodes() const {
        QStringList names;
        for (QTreeWidgetItem* item : library.NodeLibraryTree()->selectedItems()) names << item->text(0);
        names.sort();
        return names;
    }
    /// Shows the window in front, where its keys act.
    static void ShowActive(QWidget& window) {
        window.show();
        window.activateWindow();
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void SelectEffect(const QString& name) {
        const auto items = effects.EffectsList()->findItems(name, Qt::MatchExactly);
        ASSERT_FALSE(items.isEmpty()) << name.toStdString();
        effects.EffectsList()->setCurrentItem(items.front());
    }
    /// The names of the nodes an effect's instances point to, each checked to be a node of the document.
    std::set<std::string> NodesOf(const TEffect& effect) const {
        // Instances without a node are skipped, and a node used by several instances counts once.
        std::set<std::string> names;
        for (const TNodeListData* instance : effect.AllInstances())
            if (instance->Node != nullptr) {
                EXPECT_GE(IndexOfNode(store.Document, instance->Node), 0);
                names.insert(instance->Node->Name());
            }
        return names;
    }
};

TEST(Clipboard, AnEffectPastedIntoAnotherDocumentFindsEqualNodesOrCopiesNeverAnotherOfTheSameName) {
    TEditor from(Source());
    // The target holds an equal appearance and a different emitter of the same name.
    TEffectLibrary target;
    target.Nodes.push_back(from.store.Document.Nodes[1]->Clone());
    // Lifespan 99 against the source's 5 is enough to make the two emitters unequal.
    AddNode(target, "FxConeEmitter", "spark.emt", 99);
    TEditor into(std::move(target));

    from.SelectEffect("Sparks");
    TEditor::ShowActive(from.effects);
    from.effects.EffectsList()->setFocus();
    QTest::keyClick(from.effects.EffectsList(), Qt::Key_C, Qt::ControlModifier);
    // The clipboard owns this object, so it is read at once and not kept past the next clipboard
    // change.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data->hasFormat(kDocumentMimeType));
    EXPECT_EQ(data->text().toUtf8(), data->data(kDocumentMimeType)) << "plain text beside the own type";

    into.effects.PasteItemClick();
    // "spark.app" equals the node already there and is reused; "spark.emt" differs (5 against 99),
    // so a copy is appended under the next free name.
    EXPECT_EQ(into.NodeNames(), (std::vector<std::string>{"spark.app", "spark.emt", "spark.emt (1)"}))
        << "the unused node stays behind; the different emitter keeps its name";
    ASSERT_EQ(into.store.Document.Effects.size(), 1u);
    EXPECT_EQ(into.NodesOf(into.store.Document.Effects[0]), (std::set<std::string>{"spark.app", "spark.emt (1)"}));
    EXPECT_EQ(into.store.Document.Nodes[1]->Basic.Lifespan, 99) << "the document's own emitter is untouched";
    EXPECT_EQ(into.store.Document.Nodes[2]->Basic.Lifespan, 5);
    // The count is 1 after Reset and 2 after the paste, though the paste added both a node and an
    // effect.
    EXPECT_EQ(into.store.HistoryCount(), 2u) << "one paste, one history entry";
    EXPECT_EQ(into.effects.EffectsList()->currentItem()->text(), "Sparks");

    // One step back must remove the copied node and the effect together.
    into.store.Undo();
    EXPECT_EQ(into.NodeNames(), (std::vector<std::string>{"spark.app", "spark.emt"}));
    EXPECT_TRUE(into.store.Document.Effects.empty());
    EXPECT_EQ(from.store.HistoryCount(), 1u) << "copying changes nothing";
}

TEST(Clipboard, NodesCopyCutAndPasteInTheLibraryAndASecondPasteNumbersThem) {
    TEditor from(Source());
    TEditor into(TEffectLibrary{});
    from.SelectNodes({"spark.emt", "spare.fld"});
    TEditor::ShowActive(from.library);
    from.library.NodeLibraryTree()->setFocus();
    QTest::keyClick(from.library.NodeLibraryTree(), Qt::Key_C, Qt::ControlModifier);

    TEditor::ShowActive(into.library);
    into.library.NodeLibraryTree()->setFocus();
    QTest::keyClick(into.library.NodeLibraryTree(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(into.NodeNames(), (std::vector<std::string>{"spark.emt", "spare.fld"}));
    EXPECT_EQ(into.SelectedNodes(), (QStringList{"spare.fld", "spark.emt"})) << "the pasted nodes come up selected";
    // The clipboard still holds the same nodes. Unlike an effect's paste, this one does not reuse
    // equal nodes: it adds new ones, numbered because their names are taken.
    into.library.PasteItemClick();
    EXPECT_EQ(into.NodeNames(),
              (std::vector<std::string>{"spark.emt", "spare.fld", "spark.emt (1)", "spare.fld (1)"}));
    EXPECT_EQ(into.SelectedNodes(), (QStringList{"spare.fld (1)", "spark.emt (1)"}));
    // One for Reset and one for each of the two pastes.
    EXPECT_EQ(into.store.HistoryCount(), 3u);

    // Cut takes the node with its instances; a paste brings the node back, not the instances.
    from.SelectNodes({"spark.app"});
    TEditor::ShowActive(from.library);
    from.library.NodeLibraryTree()->setFocus();
    QTest::keyClick(from.library.NodeLibraryTree(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(from.NodeNames(), (std::vector<std::string>{"spark.emt", "spare.fld"}));
    EXPECT_EQ(from.NodesOf(from.store.Document.Effects[0]), (std::set<std::string>{"spark.emt"}));
    from.library.PasteItemClick();
    // The cut freed the name, so the node returns without a number, at the end of the list and not
    // in its old place.
    EXPECT_EQ(from.NodeNames(), (std::vector<std::string>{"spark.emt", "spare.fld", "spark.app"}));
    EXPECT_EQ(from.store.Document.Nodes[2]->Basic.Lifespan, 6);
}

TEST(Clipboard, PlainTextFromATextEditorPastesAndAnythingElseIsRefusedWithAReason) {
    TEditor from(Source());
    TEditor into(TEffectLibrary{});
    // setText replaces the whole clipboard content, so the document's own type is gone and the
    // paste has only the text to go by.
    QGuiApplication::clipboard()->setText(QString::fromStdString(DocumentToJson(from.store.Document)));
    into.effects.PasteItemClick();
    EXPECT_EQ(into.NodeNames(), (std::vector<std::string>{"spark.emt", "spark.app", "spare.fld"}))
        << "effects with their nodes, then the nodes no effect uses";
    ASSERT_EQ(into.store.Document.Effects.size(), 1u);

    // In turn: text that is not JSON, JSON of another format, and no text.
    for (const QString& text : {QString("hello"), QString("{\"format\": \"other\"}"), QString()}) {
        // Emptied each round, so that exactly two messages, one from each window, are expected
        // below.
        into.told.clear();
        QGuiApplication::clipboard()->setText(text);
        into.library.PasteItemClick();
        into.effects.PasteItemClick();
        // Still Reset plus the one good paste; a refusal adds no history entry.
        EXPECT_EQ(into.store.HistoryCount(), 2u) << text.toStdString();
        ASSERT_EQ(into.told.size(), 2u) << text.toStdString();
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(into.told[0].rfind("The clipboard holds no nodes or effects", 0), 0u) << into.told[0];
    }
}

} // namespace
} // namespace sparkloom::test
