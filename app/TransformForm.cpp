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
    // A commit that left the structure as it was (a property edit) leaves the window as it is.
    if (ShowsCurrentStructure()) return;
    TEffect* effect = BeginTreeRebuild();
    if (effect != nullptr) {
        // Breadth first: the top level, then the children of each item in the order items were added.
        // Items nest as deep as the instances do up to kMaxNestedItems; deeper instances stand below
        // the item at that depth with their depth in their text, since Qt lays out, sorts and
        // expands nested items recursively and a chain thousands deep would overflow the stack.
        struct TPending {
            const TEffectTreeNode* Node;
            QTreeWidgetItem* Item;         // null for the tree's top
            QTreeWidgetItem* ChildrenUnder; // where the node's children's items go
            int Depth;                      // of the node; the top level is 1
        };
        std::deque<TPending> pending{{effect->Tree.get(), nullptr, nullptr, 0}};
        while (!pending.empty()) {
            const TPending at = pending.front();
            pending.pop_front();
            for (const TEffectTreeNode* child = at.Node->FirstChild; child != nullptr; child = child->Next) {
                if (child->Data == nullptr) continue;
                const int depth = at.Depth + 1;
                QTreeWidgetItem* item = AddInstanceItem(at.ChildrenUnder, child->Data);
                if (depth > kMaxNestedItems) item->setText(0, item->text(0) + QString(" (depth %1)").arg(depth));
                // Down to the deepest nested item its own item takes the children, below it the
                // deepest nested item keeps them.
                pending.push_back({child, item, depth <= kMaxNestedItems ? item : at.ChildrenUnder, depth});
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
