#pragma once
// The menu of one element of an animation editor's list.

#include <QMenu>

#include <functional>
#include <utility>

namespace sparkloom {

/// The per-element menu of a list: "Clone" and "Delete", knowing the element's position.
class TAnimationEditPopupMenu : public QMenu {
public:
    using TClickEvent = std::function<void(QAction* sender)>;

    TAnimationEditPopupMenu(QWidget* owner, int index);

    int Index;
    QAction* CloneMenuItem = nullptr;
    QAction* DeleteMenuItem = nullptr;

    void SetOnClone(TClickEvent handler) { onClone_ = std::move(handler); }
    void SetOnDelete(TClickEvent handler) { onDelete_ = std::move(handler); }
    void SetDeleteVisible(bool visible) { DeleteMenuItem->setVisible(visible); }
    /// The Index of the menu that holds the clicked entry.
    static int IndexOfSender(QAction* sender);

private:
    TClickEvent onClone_;
    TClickEvent onDelete_;
};

} // namespace sparkloom
