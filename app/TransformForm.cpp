#include "TransformForm.h"

#include "ALEStore.h"
#include "EffectEditing.h"
#include "MenuEntry.h"
#include "QtText.h"

#include <QLineEdit>
#include <QMenu>

#include <deque>

namespace sparkloom {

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
    const std::vector<TNodeListData*> selected = SelectedInstances();
    detachItem_->setVisible(effect != nullptr && WouldDetachEntirely(*effect, selected));
    attachItem_->setVisible(effect != nullptr && WouldAttachToRoot(*effect, selected));
}

void TTransformForm::AttachToRootClick() {
    if (TEffect* effect = Effect()) CommitChange(AttachToRoot(*effect, SelectedInstances()));
}

void TTransformForm::DetachEntirelyClick() {
    if (TEffect* effect = Effect()) CommitChange(DetachEntirely(*effect, SelectedInstances()));
}

void TTransformForm::EditItemClick() {
    EditInstances(SelectedInstances());
}

void TTransformForm::TreeDoubleClick() {
    const std::vector<TNodeListData*> selected = SelectedInstances();
    if (!selected.empty()) EditInstances({selected.front()});
}

bool TTransformForm::CanDrop(QObject* source, const QMimeData*, QTreeWidgetItem* target) const {
    const TEffect* effect = Effect();
    const TNodeListData* moved = ItemInstance(tree_->currentItem());
    return effect != nullptr && source == tree_ && moved != nullptr &&
           WouldMoveInTree(*effect, *moved, ItemInstance(target));
}

void TTransformForm::Drop(QObject* source, const QMimeData* data, QTreeWidgetItem* target) {
    if (!CanDrop(source, data, target)) return;
    CommitChange(MoveInTree(*Effect(), *ItemInstance(tree_->currentItem()), ItemInstance(target)));
}

} // namespace sparkloom
