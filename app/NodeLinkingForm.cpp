/*
 * Shows the effect's instances as a tree and turns menu clicks and drops into edits of its links.
 * Rebuild fills the tree; the handlers map a row back to its instance, or to a place to add at,
 * and pass the change to the editing functions. Edits that add or link take a snapshot of the
 * instances first and end in CommitLinking, which commits only if something changed and names what
 * was displaced. Removal commits directly.
 */
#include "NodeLinkingForm.h"

#include "ALEStore.h"
#include "EffectEditing.h"
#include "MenuEntry.h"
#include "NodeDrag.h"
#include "QtText.h"

#include <QLineEdit>
#include <QMenu>

#include <algorithm>

namespace sparkloom {

namespace {

// The text of an instance in the "Existing" menu, as its item shows it.
QString InstanceText(const TNodeListData& instance) {
    // Id 7 with a node named Smoke gives "[7] Smoke". The name goes in last, so a percent sign in
    // it is not taken for a placeholder.
    return QString("[%1] %2")
        .arg(instance.Id)
        .arg(ToQString(instance.Node != nullptr ? instance.Node->Name() : ""));
}

// Every instance as its id and node: what an edit removed is what is missing afterwards (a new
// instance may take a freed id, or be allocated where a removed one was).
using TInstanceKeys = std::vector<std::pair<std::int32_t, const TFxNode*>>;

// Ids and pointers are copied, so the result can still be compared after the edit has freed
// instances.
TInstanceKeys KeysOf(const TEffect& effect) {
    TInstanceKeys keys;
    for (const TNodeListData* instance : effect.AllInstances()) keys.emplace_back(instance->Id, instance->Node);
    return keys;
}

} // namespace

// The caller fills "before" ahead of its edit. With [1] Cone and [2] Quad before, and [1] Cone and
// [3] Ring after, the message names only [2] Quad; additions are not told.
void TNodeLinkingForm::CommitLinking(const TEffect& effect, const std::vector<std::pair<std::int32_t, const TFxNode*>>& before,
                                     bool changed) {
    if (!changed) return;
    // An emitter feeds one appearance: linking another replaces the old one, which goes with the
    // fields only it had. That is the rule, but the user hears of it.
    const TInstanceKeys after = KeysOf(effect);
    std::string removed;
    for (const auto& [id, node] : before)
        if (std::find(after.begin(), after.end(), std::make_pair(id, node)) == after.end())
            removed += (removed.empty() ? "" : ", ") + std::string("[") + std::to_string(id) + "] " +
                       (node != nullptr ? node->Name() : std::string());
    // The text is complete by now, so neither the effect nor the old node pointers are read after
    // the commit.
    CommitChange(true);
    if (!removed.empty()) store_.Tell("Replaced, with what only it used: " + removed + " (Undo brings it back).");
}

TNodeLinkingForm::TNodeLinkingForm(TALEStore& store, QWidget* parent)
    : TEffectTreeForm(store, "Nodes", parent) {
    setObjectName("NodeLinkingForm");
    CreateInstanceTree("NodeLinkingTree", "NodeLinkingTreeFilterEdit");

    menu_ = new QMenu(this);
    menu_->setObjectName("NodeLinkingContextMenu");
    editItem_ = AddMenuEntry(menu_, tree_, "Edit", TActionIcon::Edit, QKeySequence(Qt::Key_Return),
                             [this] { EditItemClick(); });
    removeItem_ = AddMenuEntry(menu_, tree_, "Remove", TActionIcon::Delete, QKeySequence(Qt::Key_Delete),
                               [this] { RemoveItemClick(); });
    separator_ = menu_->addSeparator();
    addMenu_ = new QMenu("Add", menu_);
    addMenu_->setIcon(ActionIcon(TActionIcon::Add));
    newMenu_ = addMenu_->addMenu("New");
    existingMenu_ = addMenu_->addMenu("Existing");
    addItem_ = menu_->addMenu(addMenu_);
    closeIdGapsItem_ = AddMenuEntry(menu_, tree_, "Close ID Gaps", TActionIcon::Window, QKeySequence(),
                                    [this] { CloseIdGapsClick(); });

    // On empty space the selection stays, so Edit and Remove still act on it; a click on an
    // already selected row keeps a multiple selection.
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = tree_->itemAt(at);
        // A right click selects what it is on, as a left click would.
        if (item != nullptr && !item->isSelected()) {
            tree_->clearSelection();
            item->setSelected(true);
        }
        ContextMenuPopup(item);
        menu_->popup(tree_->viewport()->mapToGlobal(at));
    });
    Rebuild();
}

void TNodeLinkingForm::Rebuild() {
    // A commit that left the structure as it was (a property edit) leaves the window as it is.
    if (ShowsCurrentStructure()) return;
    TEffect* effect = BeginTreeRebuild();
    // Without an effect both stay null, which matches nothing in TargetAt because a null item is
    // answered there first.
    emitters_ = miscellaneous_ = nullptr;
    if (effect != nullptr) {
        emitters_ = new TInstanceItem(tree_, {"Emitters"});
        miscellaneous_ = new TInstanceItem(tree_, {"Miscellaneous"});
        // Rows are made per link: a field listed by two appearances shows under both, and the
        // row's parent tells RemoveItemClick which link is meant.
        for (const auto& emitter : effect->Emitters) {
            QTreeWidgetItem* emitterItem = AddInstanceItem(emitters_, emitter.get());
            if (TAppearanceData* appearance = emitter->Appearance) {
                QTreeWidgetItem* appearanceItem = AddInstanceItem(emitterItem, appearance);
                for (TNodeListData* field : appearance->Fields) AddInstanceItem(appearanceItem, field);
            }
        }
        for (const auto& other : effect->Others)
            if (other->Node != nullptr) AddInstanceItem(miscellaneous_, other.get());
    }
    EndTreeRebuild();
}

TLinkTarget TNodeLinkingForm::TargetAt(QTreeWidgetItem* item) const {
    if (item == nullptr) return TLinkTarget::EmptySpace;
    if (item == emitters_) return TLinkTarget::Emitters;
    if (item == miscellaneous_) return TLinkTarget::Miscellaneous;
    const TNodeListData* instance = ItemInstance(item);
    return instance != nullptr ? LinkTargetOf(*instance) : TLinkTarget::None;
}

void TNodeLinkingForm::ContextMenuPopup(QTreeWidgetItem* at) {
    TEffect* effect = Effect();
    TNodeListData* instance = ItemInstance(at);
    closeIdGapsItem_->setVisible(effect != nullptr);
    const bool anySelected = !SelectedInstances().empty();
    editItem_->setVisible(anySelected);
    removeItem_->setVisible(anySelected);

    // Clearing deletes the last popup's actions with their connections, so no entry survives with
    // node or instance pointers captured earlier.
    newMenu_->clear();
    existingMenu_->clear();
    // Empty space offers nothing to add here, although TargetAt has a target for it, which drops
    // use.
    TLinkTarget target = at != nullptr ? TargetAt(at) : TLinkTarget::None;
    // An emitter feeding an appearance already takes nothing more from the menu.
    if (target == TLinkTarget::EmitterInstance && static_cast<TEmitterData*>(instance)->Appearance != nullptr)
        target = TLinkTarget::None;
    if (effect != nullptr && target != TLinkTarget::None) {
        for (const auto& node : store_.Document.Nodes)
            if (NodeFitsTarget(target, node->Family()))
                connect(newMenu_->addAction(ToQString(node->Name())), &QAction::triggered, this,
                        [this, n = node.get(), instance] { AddNewInstance(n, instance); });
        // A heading has no instance: it can offer New entries, with a null parent, but nothing to
        // link from.
        if (instance != nullptr)
            for (TNodeListData* candidate : effect->AllInstances())
                if (CanLink(*effect, *instance, *candidate))
                    connect(existingMenu_->addAction(InstanceText(*candidate)), &QAction::triggered, this,
                            [this, instance, candidate] { AddExisting(instance, candidate); });
    }
    newMenu_->menuAction()->setVisible(!newMenu_->isEmpty());
    existingMenu_->menuAction()->setVisible(!existingMenu_->isEmpty());
    addItem_->setVisible(!newMenu_->isEmpty() || !existingMenu_->isEmpty());
    // On an emitter that has an appearance both submenus are empty, so Add and this separator are
    // hidden while Edit and Remove stay.
    separator_->setVisible(addItem_->isVisible() && anySelected);
}

// The parent is null when the menu was opened on a heading. A null result from AddLinkedInstance
// counts as no change, so nothing is committed.
void TNodeLinkingForm::AddNewInstance(TFxNode* node, TNodeListData* parent) {
    TEffect* effect = Effect();
    if (effect == nullptr) return;
    const TInstanceKeys before = KeysOf(*effect);
    CommitLinking(*effect, before, AddLinkedInstance(*effect, *node, parent) != nullptr);
}

void TNodeLinkingForm::AddExisting(TNodeListData* parent, TNodeListData* element) {
    TEffect* effect = Effect();
    if (effect == nullptr || parent == nullptr || element == nullptr) return;
    const TInstanceKeys before = KeysOf(*effect);
    CommitLinking(*effect, before, LinkExisting(*effect, *parent, *element));
}

void TNodeLinkingForm::EditItemClick() {
    EditInstances(SelectedInstances());
}

void TNodeLinkingForm::TreeDoubleClick() {
    if (TNodeListData* instance = ItemInstance(tree_->currentItem())) EditInstances({instance});
}

void TNodeLinkingForm::RemoveItemClick() {
    TEffect* effect = Effect();
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    // The pairs are collected before the first removal, while the instances behind the rows still
    // exist. A row for 5 under 2 gives (5, 2); one directly under a heading gets a null parent.
    std::vector<std::pair<TNodeListData*, TNodeListData*>> shown; // instance, the instance it shows under
    for (const QTreeWidgetItem* item : selected)
        if (TNodeListData* instance = ItemInstance(item))
            shown.emplace_back(instance, ItemInstance(item->parent()));
    if (effect == nullptr || shown.empty()) return;
    // An instance removed along with an earlier one is gone (the edit refuses it); so may be the one
    // it was shown under.
    for (const auto& [instance, parent] : shown) RemoveShownInstance(*effect, *instance, parent);
    CommitChange(true);
}

bool TNodeLinkingForm::CanDrop(QObject* source, const QMimeData* data, QTreeWidgetItem* target) const {
    const TEffect* effect = Effect();
    if (effect == nullptr) return false;
    // A drag within the tree relinks the current row only and must end on an instance; other
    // sources are read as library nodes, which may also land on a heading or empty space if
    // CanAddNodesAt agrees.
    if (source == tree_) {
        const TNodeListData* dragged = ItemInstance(tree_->currentItem());
        const TNodeListData* onto = ItemInstance(target);
        return dragged != nullptr && onto != nullptr && CanLink(*effect, *onto, *dragged);
    }
    return CanAddNodesAt(*effect, TargetAt(target), ItemInstance(target), DraggedNodes(store_, data));
}

void TNodeLinkingForm::Drop(QObject* source, const QMimeData* data, QTreeWidgetItem* target) {
    // The dereferences below rely on this check: it ensures an effect and, for a drag within the
    // tree, an instance at both ends.
    if (!CanDrop(source, data, target)) return;
    TEffect* effect = Effect();
    const TInstanceKeys before = KeysOf(*effect);
    if (source == tree_) {
        CommitLinking(*effect, before,
                      LinkDroppedInstance(*effect, *ItemInstance(tree_->currentItem()), *ItemInstance(target)));
        return;
    }
    CommitLinking(*effect, before,
                  AddNodesAt(*effect, TargetAt(target), ItemInstance(target), DraggedNodes(store_, data)) > 0);
}

} // namespace sparkloom
