#include "TransformForm.h"

#include "ALEStore.h"
#include "EffectEditing.h"
#include "MenuEntry.h"
#include "QtText.h"

#include <QLineEdit>
#include <QMenu>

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
    : TEffectTreeForm(store, "Transforms", parent) {
    setObjectName("TransformForm");
    CreateInstanceTree("TransformTree", "TransformTreeFilterEdit");

    menu_ = new QMenu(this);
    menu_->setObjectName("TransformContextMenu");
    attachItem_ = AddMenuEntry(menu_, tree_, "Attach to Root", TActionIcon::Add,
                               QKeySequence(Qt::CTRL | Qt::Key_R), [this] { AttachToRootClick(); });
    detachItem_ = AddMenuEntry(menu_, tree_, "Detach entirely", TActionIcon::Delete,
                               QKeySequence(Qt::CTRL | Qt::Key_D), [this] { DetachEntirelyClick(); });
    AddMenuEntry(menu_, tree_, "Edit", TActionIcon::Edit, QKeySequence(Qt::Key_Return),
                 [this] { EditItemClick(); });
    menu_->addSeparator();
    closeIdGapsItem_ = AddMenuEntry(menu_, tree_, "Close ID Gaps", TActionIcon::Window, QKeySequence(),
                                    [this] { CloseIdGapsClick(); });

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
    store_.Subscribe(this, [this](TALEStore&) { Rebuild(); });
    Rebuild();
}

void TTransformForm::Rebuild() {
    TEffect* effect = BeginTreeRebuild();
    if (effect != nullptr) {
        // Breadth first: the top level, then the children of each item in the order items were added.
        std::deque<std::pair<const TEffectTreeNode*, QTreeWidgetItem*>> pending{
            {effect->Tree.get(), nullptr}};
        while (!pending.empty()) {
            const auto [node, item] = pending.front();
            pending.pop_front();
            for (const TEffectTreeNode* child = node->FirstChild; child != nullptr; child = child->Next) {
                if (child->Data != nullptr) pending.emplace_back(child, AddInstanceItem(item, child->Data));
            }
        }
    }
    EndTreeRebuild();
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
    CommitChange(AttachToRoot(*effect, selected));
}

void TTransformForm::DetachEntirelyClick() {
    TEffect* effect = Effect();
    const std::vector<TNodeListData*> selected = SelectedInstances();
    bool underInstance = false;
    for (const TNodeListData* instance : selected)
        underInstance = underInstance || ParentInstance(*instance) != nullptr;
    if (effect == nullptr || !underInstance) return;
    CommitChange(DetachEntirely(*effect, selected));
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
    CommitChange(MoveInTree(*effect, *moved, ItemInstance(target)));
}

} // namespace sparkloom
