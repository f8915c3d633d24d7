/*
 * Keeps windows in step with the previewed effect and hands clicks and drops in their trees on to
 * the subclass. A change of the store runs Rebuild; a tree window fills its tree between
 * BeginTreeRebuild, which empties it and mutes selection events, and EndTreeRebuild, which brings
 * back filter and selection. Items hold raw instance pointers that die with the structure they
 * were built from, so what must survive a rebuild is kept as ids. Edits go through CommitChange,
 * and the store's notification then brings the window up to date.
 */
#include "EffectStructureForm.h"

#include "ALEStore.h"
#include "DocumentUndoKeys.h"
#include "QtText.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

namespace sparkloom {

// The pointer travels as an integer. An item without this role, such as a category, yields 0 and
// so null; the root item yields an instance whose Node is null. Callers test both.
TNodeListData* ItemInstance(const QTreeWidgetItem* item) {
    return item != nullptr ? reinterpret_cast<TNodeListData*>(item->data(0, kInstanceRole).value<quintptr>())
                           : nullptr;
}

// 0 means no item or no id stored, and SelectByIds never selects by it.
std::int32_t ItemId(const QTreeWidgetItem* item) {
    return item != nullptr ? item->data(0, kInstanceIdRole).toInt() : 0;
}

TEffectStructureForm::TEffectStructureForm(TALEStore& store, const QString& captionBase, QWidget* parent)
    : QWidget(parent), store_(store), captionBase_(captionBase) {
    setWindowTitle(captionBase);
    setEnabled(false);
    // Rebuild is the subclass's; the store calls it only after construction.
    store_.Subscribe(this, [this](TALEStore&) { Rebuild(); });
}

TEffectStructureForm::~TEffectStructureForm() {
    store_.Unsubscribe(this);
}

TEffect* TEffectStructureForm::Effect() const {
    return store_.PreviewedEffectOrNull();
}

// The structure is flattened into numbers so that one vector comparison covers it. An instance
// takes four words (address, id, node, parent's instance); an emitter adds its appearance, an
// appearance its field count and fields, so one with two fields takes 4 + 1 + 2 = 7. A result of
// false obliges the caller to rebuild: the new state is already remembered, and the next call
// returns true.
bool TEffectStructureForm::ShowsCurrentStructure() {
    TShownStructure now;
    now.Effect = Effect();
    now.Generation = store_.Generation();
    if (now.Effect != nullptr) {
        // Copied, since a rename keeps the record at the same address.
        now.EffectName = now.Effect->Name;
        const std::vector<TNodeListData*> all = now.Effect->AllInstances();
        now.Words.reserve(all.size() * 5);
        now.Names.reserve(all.size());
        auto word = [&now](const void* p) { now.Words.push_back(reinterpret_cast<std::uintptr_t>(p)); };
        for (const TNodeListData* instance : all) {
            word(instance);
            now.Words.push_back(static_cast<std::uint32_t>(instance->Id));
            word(instance->Node);
            const TEffectTreeNode* parent = instance->TreeNode ? instance->TreeNode->Parent : nullptr;
            word(parent != nullptr ? parent->Data : nullptr);
            switch (FamilyOf(*instance)) {
            case TNodeFamily::Emitter:
                word(static_cast<const TEmitterData*>(instance)->Appearance);
                break;
            case TNodeFamily::Appearance: {
                const auto& fields = static_cast<const TAppearanceData*>(instance)->Fields;
                // The count goes first so that the words of a field list cannot be read as those
                // of the next instance.
                now.Words.push_back(fields.size());
                for (const TNodeListData* field : fields) word(field);
                break;
            }
            default:
                break;
            }
            now.Names.push_back(instance->Node != nullptr ? instance->Node->Name() : std::string());
        }
    }
    // Without structureKnown_ a first call with no effect could match the default record and skip
    // the first rebuild.
    const bool same = structureKnown_ && now == shownStructure_;
    if (!same) shownStructure_ = std::move(now);
    structureKnown_ = true;
    return same;
}

// Only rebuiltEffect_ moves here. shownEffect_ keeps the previous rebuild's effect until
// EndRebuild, and SameEffectShown compares the two in between.
TEffect* TEffectStructureForm::BeginRebuild() {
    TEffect* effect = Effect();
    setEnabled(effect != nullptr);
    setWindowTitle(effect != nullptr ? captionBase_ + " - " + ToQString(effect->Name)
                                     : captionBase_);
    rebuiltEffect_ = effect;
    return effect;
}

bool TEffectStructureForm::SameEffectShown() const {
    // Undo and redo replace every effect record; a new one may sit where an old one was.
    return rebuiltEffect_ != nullptr && rebuiltEffect_ == shownEffect_ &&
           store_.Generation() == shownGeneration_;
}

// Has to come after RefreshFilter: run earlier, it would make any effect look like the one shown
// before, and the old filter text would stay on a new effect.
void TEffectStructureForm::EndRebuild() {
    shownEffect_ = rebuiltEffect_;
    shownGeneration_ = store_.Generation();
}

// Two instances of one node ask for the same index twice, so OpenNodeProperties has to cope with a
// window already open.
void TEffectStructureForm::EditInstances(const std::vector<TNodeListData*>& instances) {
    if (!OpenNodeProperties) return;
    for (const TNodeListData* instance : instances) {
        if (instance == nullptr || instance->Node == nullptr) continue;
        const int index = IndexOfNode(store_.Document, instance->Node);
        if (index >= 0) OpenNodeProperties(index);
    }
}

// Committing notifies the windows, so items and instance pointers read before this call must not
// be used after it.
void TEffectStructureForm::CommitChange(bool changed) {
    if (!changed) return;
    if (StopPreview) StopPreview();
    store_.Commit();
}

void TEffectStructureForm::CloseIdGapsClick() {
    TEffect* effect = Effect();
    if (effect == nullptr) return;
    CloseIdGaps(*effect);
    CommitChange(true);
}

// The caller puts the box into a layout. The tree is captured by pointer and must live as long as
// the box can change its text.
QLineEdit* TEffectStructureForm::CreateFilter(QTreeWidget* tree, const QString& objectName) {
    filter_ = new QLineEdit(this);
    filter_->setObjectName(objectName);
    filter_->setPlaceholderText("(Filter)");
    filter_->setClearButtonEnabled(true);
    PassDocumentUndoKeys(filter_);
    connect(filter_, &QLineEdit::textChanged, this, [this, tree] { ApplyFilter(tree); });
    return filter_;
}

// Runs on the filled tree. Clearing a box that holds text emits textChanged, which runs
// ApplyFilter; an empty box emits nothing, and the fresh items are visible anyway.
void TEffectStructureForm::RefreshFilter(QTreeWidget* tree) {
    if (filter_ == nullptr) return;
    if (SameEffectShown())
        ApplyFilter(tree);
    else
        filter_->clear(); // applies to the new tree as well
    // With a text, ApplyFilter has already opened the branches that lead to matches.
    if (filter_->text().isEmpty()) tree->expandAll();
}

void TEffectStructureForm::ApplyFilter(QTreeWidget* tree) {
    const QString text = filter_->text();
    // An item stays when it or one of its descendants matches; matches are shown expanded. Children
    // are judged before their parents, from the end of a list in which parents come first, so that
    // no depth of nesting costs stack.
    std::vector<QTreeWidgetItem*> items;
    // The iterator visits hidden items too, which lets a shorter text bring them back.
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) items.push_back(*it);
    // Parents of kept items. For A > B > Spark and the text "spark", Spark matches and enters B, B
    // is kept and enters A, and A is kept in turn.
    std::unordered_set<const QTreeWidgetItem*> keptBelow;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        QTreeWidgetItem* item = *it;
        const bool any = text.isEmpty() || keptBelow.count(item) != 0 ||
                         item->text(0).contains(text, Qt::CaseInsensitive);
        // Only what changes is told to the tree: each call finds the item's row among its siblings,
        // which are many in a large effect.
        if (!any && hiddenItems_.insert(item).second) item->setHidden(true);
        if (any && hiddenItems_.erase(item) != 0) item->setHidden(false);
        if (any && !text.isEmpty() && item->childCount() > 0 && !item->isExpanded()) item->setExpanded(true);
        if (any && item->parent() != nullptr) keptBelow.insert(item->parent());
    }
}

// Only adds to the tree's selection. Ids without an item drop out in the final reading: {3, 7}
// becomes {3} once instance 7 is gone. A repeated id selects each of its items.
void TEffectStructureForm::SelectByIds(QTreeWidget* tree) {
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
        const TNodeListData* instance = ItemInstance(*it);
        const std::int32_t id = ItemId(*it);
        if (instance != nullptr && instance->Node != nullptr && id != 0 &&
            std::find(SelectedIds.begin(), SelectedIds.end(), id) != SelectedIds.end())
            (*it)->setSelected(true);
    }
    ReadSelectedIds(tree);
}

void TEffectStructureForm::ReadSelectedIds(QTreeWidget* tree) {
    SelectedIds.clear();
    for (const QTreeWidgetItem* item : tree->selectedItems())
        if (ItemInstance(item) != nullptr) SelectedIds.push_back(ItemId(item));
}

TInstanceTree* TEffectTreeForm::CreateInstanceTree(const QString& treeName, const QString& filterName) {
    tree_ = new TInstanceTree(this);
    tree_->setObjectName(treeName);
    filter_ = CreateFilter(tree_, filterName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(tree_, 1);
    layout->addWidget(filter_);
    // Clearing and refilling the tree raise this signal too; acting on it then would overwrite the
    // ids to be restored.
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!selectionEventsSuspended_) SelectionChanged();
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { TreeDoubleClick(); });
    tree_->AcceptsDrop = [this](QDropEvent* event, QTreeWidgetItem* target) {
        return CanDrop(event->source(), event->mimeData(), target);
    };
    tree_->Dropped = [this](QDropEvent* event, QTreeWidgetItem* target) {
        Drop(event->source(), event->mimeData(), target);
    };
    return tree_;
}

// The selection is cleared before SelectedIds is set, because clearing runs SelectionChanged,
// which empties SelectedIds. An unknown id leaves nothing selected.
void TEffectTreeForm::SelectInstance(std::int32_t id) {
    tree_->clearSelection();
    SelectedIds = {id};
    SelectByIds(tree_);
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (!selected.isEmpty()) tree_->scrollToItem(selected.front());
}

TEffect* TEffectTreeForm::BeginTreeRebuild() {
    TEffect* effect = BeginRebuild();
    // Must precede clear(), whose selection signal would otherwise wipe SelectedIds.
    selectionEventsSuspended_ = true;
    tree_->setUpdatesEnabled(false);
    tree_->clear();
    // The pointers in it are dead now. A new item at a reused address would count as hidden
    // already and stay visible against the filter.
    hiddenItems_.clear();
    return effect;
}

void TEffectTreeForm::EndTreeRebuild() {
    RefreshFilter(tree_);
    // Still muted: the first item selected would otherwise cut SelectedIds down to its own id
    // before the others are found.
    SelectByIds(tree_);
    tree_->setUpdatesEnabled(true);
    selectionEventsSuspended_ = false;
    EndRebuild();
}

QTreeWidgetItem* TEffectTreeForm::AddInstanceItem(QTreeWidgetItem* parent, TNodeListData* instance) {
    const QString text =
        instance->Node != nullptr
            ? QString("[%1] %2").arg(instance->Id).arg(ToQString(instance->Node->Name()))
            : QString("<Root>");
    // Without a parent the item goes to the top level of the tree.
    auto* item = parent != nullptr ? new TInstanceItem(parent, {text}) : new TInstanceItem(tree_, {text});
    item->setToolTip(0, text);
    item->setData(0, kInstanceIdRole, instance->Id);
    item->setData(0, kInstanceRole, QVariant::fromValue(reinterpret_cast<quintptr>(instance)));
    return item;
}

// Pointers for immediate use: take them before an edit and drop them once it is committed.
std::vector<TNodeListData*> TEffectTreeForm::SelectedInstances() const {
    std::vector<TNodeListData*> instances;
    for (const QTreeWidgetItem* item : tree_->selectedItems())
        if (TNodeListData* instance = ItemInstance(item); instance != nullptr && instance->Node != nullptr)
            instances.push_back(instance);
    return instances;
}

void TEffectTreeForm::SelectionChanged() {
    // Categories and the root instance never stay selected.
    const QSignalBlocker quiet(tree_);
    // The list is a copy, so deselecting items while walking it is harmless.
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        const TNodeListData* instance = ItemInstance(*it);
        if (instance == nullptr || instance->Node == nullptr) (*it)->setSelected(false);
    }
    ReadSelectedIds(tree_);
    // Clicking a category when nothing was selected leaves both lists empty and reports nothing.
    // The order counts: {3, 5} and {5, 3} differ.
    if (SelectedIds != reportedIds_) {
        reportedIds_ = SelectedIds;
        if (InstancesSelected) InstancesSelected(SelectedIds);
    }
}

// Ids sort as text, not as numbers: "[10] A" comes before "[2] B" because '1' precedes '2'.
bool TInstanceItem::operator<(const QTreeWidgetItem& other) const {
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
    return text(column) < other.text(column);
}

TInstanceTree::TInstanceTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click belongs to TreeDoubleClick alone and must not fold the branch as well.
    setExpandsOnDoubleClick(false);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

QTreeWidgetItem* TInstanceTree::TargetOf(const QDropEvent* event) const {
    return itemAt(event->position().toPoint());
}

// A drag from another program has no source widget and is refused here.
void TInstanceTree::dragEnterEvent(QDragEnterEvent* event) {
    // Entering is allowed from anywhere in the editor; each position is judged while moving.
    if (event->source() != nullptr)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TInstanceTree::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != nullptr && AcceptsDrop && AcceptsDrop(event, TargetOf(event)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TInstanceTree::dropEvent(QDropEvent* event) {
    // The tree never moves its own items: the window changes the effect and the tree is rebuilt.
    QTreeWidgetItem* target = TargetOf(event);
    // Asked again at the drop itself, with the target under the pointer at that moment.
    if (event->source() == nullptr || !AcceptsDrop || !AcceptsDrop(event, target)) {
        event->ignore();
        return;
    }
    // After a move, the view the drag came from would remove the dragged rows itself; a copy
    // leaves them alone.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Comes last because the handler may rebuild the tree, which deletes target.
    if (Dropped) Dropped(event, target);
}

} // namespace sparkloom
