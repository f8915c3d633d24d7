/*
 * Lists the appearances of the effect in their stored order and turns a drag inside the list into
 * a reordering of the effect. The list widget only passes drags on through two callbacks; the form
 * decides whether a drop counts, hands the selected instances and the target to MoveAppearances
 * and commits the result. Rows hold raw pointers to the instances, so they are good only while the
 * effect keeps those instances, and Rebuild makes them anew when the structure changes.
 */
#include "RenderOrderForm.h"

#include "ALEStore.h"
#include "EffectEditing.h"
#include "QtText.h"

#include <QDropEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace sparkloom {

namespace {

// The pointer travels through the item data as an integer and must be read back as the type
// Rebuild stored. No item gives null.
TAppearanceData* ListInstance(const QListWidgetItem* item) {
    return item != nullptr ? reinterpret_cast<TAppearanceData*>(item->data(kInstanceRole).value<quintptr>())
                           : nullptr;
}

} // namespace

TAppearancesList::TAppearancesList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(true);
}

// Only the source is checked on entry; whether the row under the cursor takes the drop is decided
// at each move.
void TAppearancesList::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TAppearancesList::dragMoveEvent(QDragMoveEvent* event) {
    if (AcceptsDrop && AcceptsDrop(event->source(), itemAt(event->position().toPoint())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TAppearancesList::dropEvent(QDropEvent* event) {
    // The list never moves its own items: the window reorders the effect and the list is rebuilt.
    QListWidgetItem* target = itemAt(event->position().toPoint());
    // Qt's view deletes the dragged rows itself when a drag ends as a move. Reporting a copy
    // prevents that, so the rows stay until the form rebuilds them.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // This comes last because the handler may rebuild the list, after which target would no longer
    // exist.
    if (Dropped) Dropped(event->source(), target);
}

TRenderOrderForm::TRenderOrderForm(TALEStore& store, QWidget* parent)
    : TEffectStructureForm(store, "Render Order", parent) {
    setObjectName("RenderOrderForm");
    list_ = new TAppearancesList(this);
    list_->setObjectName("AppearancesList");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { ListDoubleClick(); });
    list_->AcceptsDrop = [this](QObject* source, QListWidgetItem* target) { return CanDrop(source, target); };
    list_->Dropped = [this](QObject* source, QListWidgetItem* target) { Drop(source, target); };
    // The list must exist before this first fill.
    Rebuild();
}

void TRenderOrderForm::Rebuild() {
    // A commit that left the structure as it was (a property edit) leaves the window as it is.
    if (ShowsCurrentStructure()) return;
    TEffect* effect = BeginRebuild();
    list_->setUpdatesEnabled(false);
    list_->clear();
    // Without an effect the list simply stays empty.
    if (effect != nullptr)
        for (const auto& appearance : effect->Appearances) {
            // An instance with id 7 on a node named "smoke" reads "[7] smoke"; one without a node
            // shows just the id in brackets.
            auto* item = new QListWidgetItem(
                QString("[%1] %2")
                    .arg(appearance->Id)
                    .arg(ToQString(appearance->Node != nullptr ? appearance->Node->Name() : "")),
                list_);
            item->setData(kInstanceIdRole, appearance->Id);
            item->setData(kInstanceRole, QVariant::fromValue(reinterpret_cast<quintptr>(appearance.get())));
        }
    list_->setUpdatesEnabled(true);
    EndRebuild();
}

void TRenderOrderForm::Clear() {
    list_->clear();
}

// Walking the rows rather than asking for the selection gives the instances in list order,
// whatever order they were clicked in.
void TRenderOrderForm::ListDoubleClick() {
    std::vector<TNodeListData*> instances;
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->isSelected()) instances.push_back(ListInstance(list_->item(row)));
    EditInstances(instances);
}

// A drop on the empty area below the rows has no target and is refused, as is a drag from another
// widget.
bool TRenderOrderForm::CanDrop(QObject* source, QListWidgetItem* target) const {
    return Effect() != nullptr && source == list_ && target != nullptr;
}

void TRenderOrderForm::Drop(QObject* source, QListWidgetItem* target) {
    TEffect* effect = Effect();
    // A selected target is part of the block being moved, so it cannot also mark where the block
    // goes.
    if (!CanDrop(source, target) || target->isSelected()) return;
    TAppearanceData* onto = ListInstance(target);
    std::vector<TAppearanceData*> selected; // in list order
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->isSelected()) selected.push_back(ListInstance(list_->item(row)));
    if (onto == nullptr || selected.empty()) return;
    // With rows A, B, C, D, where D and then B were selected and dropped on A, the call gets the
    // block B, D and the target A.
    CommitChange(MoveAppearances(*effect, selected, *onto));
}

} // namespace sparkloom
