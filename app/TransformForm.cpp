#include "TransformForm.h"

#include "ALEStore.h"
#include "EffectEditing.h"
#include "MenuEntry.h"
#include "QtText.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <deque>

namespace sparkloom {

namespace {

// The instance an item's parent item stands for, null at the top level.
TNodeListData* ParentInstance(const TNodeListData& instance) {
    const TEffectTreeNode* parent = instance.TreeNode ? instance.TreeNode->Parent : nullptr;
    return parent != nullptr ? parent->Data : nullptr;
}

} // namespace

TTransformForm::TTransformForm(TALEStore& store, QWidget* parent)
    : TEffectStructureForm(store, "Transforms", parent) {
    setObjectName("TransformForm");
    tree_ = new TInstanceTree(this);
    tree_->setObjectName("TransformTree");
    filter_ = CreateFilter(tree_, "TransformTreeFilterEdit");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(tree_, 1);
    layout->addWidget(filter_);

    menu_ = new QMenu(this);
    menu_->setObjectName("TransformContextMenu");
    attachItem_ = AddMenuEntry(menu_, tree_, "Attach to Root", TActionIcon::Add, QKeySequence(Qt::CTRL | Qt::Key_R),
                               [this] { AttachToRootClick(); });
    detachItem_ = AddMenuEntry(menu_, tree_, "Detach entirely", TActionIcon::Delete,
                               QKeySequence(Qt::CTRL | Qt::Key_D), [this] { DetachEntirelyClick(); });
    AddMenuEntry(menu_, tree_, "Edit", TActionIcon::Edit, QKeySequence(Qt::Key_Return), [this] { EditItemClick(); });
    menu_->addSeparator();
    closeIdGapsItem_ = AddMenuEntry(menu_, tree_, "Close ID Gaps", TActionIcon::Window, QKeySequence(),
                                    [this] { CloseIdGapsClick(); });

    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!selectionEventsSuspended_) SelectionChanged();
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { TreeDoubleClick(); });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Only over an instance with a node: never over empty space or "<Root>".
        QTreeWidgetItem* item = tree_->itemAt(at);
        const TNodeListData* instance = ItemInstance(item);
        if (instance == nullptr || instance->Node == nullptr) return;
        if (!item->isSelected()) {
            tree_->clearSelection();
            item->setSelected(true);
        }
        ContextMenuPopup();
        menu_->popup(tree_->viewport()->mapToGlobal(at));
    });
    tree_->AcceptsDrop = [this](QDropEvent* event, QTreeWidgetItem* target) {
        return CanDrop(event->source(), target);
    };
    tree_->Dropped = [this](QDropEvent* event, QTreeWidgetItem* target) { Drop(event->source(), target); };
    store_.Subscribe(this, [this](TALEStore&) { Rebuild(); });
    Rebuild();
}

void TTransformForm::Rebuild() {
    TEffect* effect = BeginRebuild();
    selectionEventsSuspended_ = true;
    tree_->setUpdatesEnabled(false);
    tree_->clear();
    if (effect != nullptr) {
        // Breadth first: the top level, then the children of each item in the order items were added.
        std::deque<std::pair<const TEffectTreeNode*, QTreeWidgetItem*>> pending{{effect->Tree.get(), nullptr}};
        while (!pending.empty()) {
            const auto [node, item] = pending.front();
            pending.pop_front();
            for (const TEffectTreeNode* child = node->FirstChild; child != nullptr; child = child->Next) {
                TNodeListData* instance = child->Data;
                if (instance == nullptr) continue;
                const QString text = instance->Node != nullptr
                                         ? QString("[%1] %2").arg(instance->Id).arg(ToQString(instance->Node->Name()))
                                         : QString("<Root>");
                auto* childItem =
                    item != nullptr ? new QTreeWidgetItem(item, {text}) : new QTreeWidgetItem(tree_, {text});
                childItem->setData(0, kInstanceIdRole, instance->Id);
                childItem->setData(0, kInstanceRole, QVariant::fromValue(reinterpret_cast<quintptr>(instance)));
                pending.emplace_back(child, childItem);
            }
        }
    }
    RefreshFilter(tree_);
    SelectByIds(tree_);
    tree_->setUpdatesEnabled(true);
    selectionEventsSuspended_ = false;
    EndRebuild();
}

void TTransformForm::SelectionChanged() {
    const QSignalBlocker quiet(tree_);
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        const TNodeListData* instance = ItemInstance(*it);
        if (instance == nullptr || instance->Node == nullptr) (*it)->setSelected(false);
    }
    ReadSelectedIds(tree_);
}

std::vector<TNodeListData*> TTransformForm::SelectedInstances() const {
    std::vector<TNodeListData*> instances;
    for (const QTreeWidgetItem* item : tree_->selectedItems())
        if (TNodeListData* instance = ItemInstance(item); instance != nullptr && instance->Node != nullptr)
            instances.push_back(instance);
    return instances;
}

void TTransformForm::ContextMenuPopup() {
    const TEffect* effect = Effect();
    closeIdGapsItem_->setVisible(effect != nullptr);
    bool underInstance = false, notUnderRoot = false;
    for (const TNodeListData* instance : SelectedInstances()) {
        const TNodeListData* parent = ParentInstance(*instance);
        underInstance = underInstance || parent != nullptr;
        notUnderRoot = notUnderRoot || parent == nullptr || parent->Node != nullptr;
    }
    detachItem_->setVisible(underInstance);
    attachItem_->setVisible(notUnderRoot);
}

void TTransformForm::AttachToRootClick() {
    TEffect* effect = Effect();
    const std::vector<TNodeListData*> selected = SelectedInstances();
    if (effect == nullptr || selected.empty()) return;
    // The preview stops only for a real change, checked on a copy of the question.
    bool qualifies = false;
    const TNodeListData* root = FindRootInstance(*effect);
    for (const TNodeListData* instance : selected) qualifies = qualifies || root == nullptr || ParentInstance(*instance) != root;
    if (!qualifies) return;
    BeforeChange();
    if (AttachToRoot(*effect, selected)) Commit();
}

void TTransformForm::DetachEntirelyClick() {
    TEffect* effect = Effect();
    const std::vector<TNodeListData*> selected = SelectedInstances();
    bool underInstance = false;
    for (const TNodeListData* instance : selected) underInstance = underInstance || ParentInstance(*instance) != nullptr;
    if (effect == nullptr || !underInstance) return;
    BeforeChange();
    if (DetachEntirely(*effect, selected)) Commit();
}

void TTransformForm::EditItemClick() {
    EditInstances(SelectedInstances());
}

void TTransformForm::TreeDoubleClick() {
    const std::vector<TNodeListData*> selected = SelectedInstances();
    if (!selected.empty()) EditInstances({selected.front()});
}

bool TTransformForm::CanDrop(QObject* source, QTreeWidgetItem* target) const {
    if (Effect() == nullptr || source != tree_) return false;
    QTreeWidgetItem* dragged = tree_->currentItem();
    const TNodeListData* instance = ItemInstance(dragged);
    if (instance == nullptr || instance->Node == nullptr) return false;
    // Not onto itself nor into its own subtree.
    for (const QTreeWidgetItem* at = target; at != nullptr; at = at->parent())
        if (at == dragged) return false;
    return true;
}

void TTransformForm::Drop(QObject* source, QTreeWidgetItem* target) {
    if (!CanDrop(source, target)) return;
    TEffect* effect = Effect();
    TNodeListData* moved = ItemInstance(tree_->currentItem());
    BeforeChange();
    if (MoveInTree(*effect, *moved, ItemInstance(target))) Commit();
}

} // namespace sparkloom
