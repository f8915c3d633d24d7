/*
 * Builds a two-entry element menu whose clicks call whichever handler is set at that moment,
 * passing the clicked entry along.
 */
#include "AnimationEditPopupMenu.h"

namespace sparkloom {

TAnimationEditPopupMenu::TAnimationEditPopupMenu(QWidget* owner, int index) : QMenu(owner), Index(index) {
    CloneMenuItem = addAction("Clone");
    DeleteMenuItem = addAction("Delete");
    connect(CloneMenuItem, &QAction::triggered, this, [this] {
        if (onClone_) onClone_(CloneMenuItem);
    });
    connect(DeleteMenuItem, &QAction::triggered, this, [this] {
        if (onDelete_) onDelete_(DeleteMenuItem);
    });
}

// QMenu::addAction makes the menu the entry's parent; null, or an entry parented elsewhere, gives
// -1.
int TAnimationEditPopupMenu::IndexOfSender(QAction* sender) {
    auto* menu = sender != nullptr ? dynamic_cast<TAnimationEditPopupMenu*>(sender->parent()) : nullptr;
    return menu != nullptr ? menu->Index : -1;
}

} // namespace sparkloom
