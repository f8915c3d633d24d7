/*
 * Gives an editor its right-click menu and its mark for mixed values, and supplies the helpers
 * that stack controls in a column, share out a row and show or hide children. ValueMenu and
 * SetMixed create their widget on first need and keep it for later calls. A container must go
 * through ConfigureRowLayout before AddToRow is used on it.
 */
#include "EditableWinControl.h"

#include <QBoxLayout>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QPalette>

namespace sparkloom {

TEditableWinControl::TEditableWinControl(QWidget* owner) : QWidget(owner) {}

void TEditableWinControl::SetPopupMenu(QMenu* menu) {
    if (popupMenu_ == menu) return;
    // Drops every connection of this signal, whoever made it, so that a right click does not open
    // the previous menu as well. The previous menu itself is not deleted.
    if (popupMenu_ != nullptr) disconnect(this, &QWidget::customContextMenuRequested, nullptr, nullptr);
    popupMenu_ = menu;
    // Qt emits customContextMenuRequested only under the CustomContextMenu policy, so the policy
    // has to change together with the connection.
    setContextMenuPolicy(menu != nullptr ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    if (menu != nullptr)
        connect(this, &QWidget::customContextMenuRequested, menu,
                [this, menu](const QPoint& at) { menu->popup(mapToGlobal(at)); });
}

QMenu* TEditableWinControl::ValueMenu() {
    if (popupMenu_ == nullptr) SetPopupMenu(new QMenu(this));
    return popupMenu_;
}

void TEditableWinControl::SetMixed(bool mixed) {
    if (mixed == mixed_) return;
    mixed_ = mixed;
    if (mixed && mixedMark_ == nullptr) {
        mixedMark_ = new QWidget(this);
        mixedMark_->setObjectName("MixedMark");
        mixedMark_->setAttribute(Qt::WA_TransparentForMouseEvents);
        mixedMark_->setAutoFillBackground(true);
        QPalette palette = mixedMark_->palette();
        palette.setColor(QPalette::Window, QColor(230, 140, 20));
        mixedMark_->setPalette(palette);
        installEventFilter(this); // the bar follows the editor's height
    }
    // Runs for an existing mark too: raise() lifts it above children added since it was last
    // shown.
    if (mixedMark_ != nullptr) {
        mixedMark_->setGeometry(0, 0, 4, height());
        mixedMark_->raise();
        mixedMark_->setVisible(mixed);
    }
    setToolTip(mixed ? QString("The selected nodes differ here; an edit gives all of them the new value.") : QString());
    MixedChanged(mixed);
}

bool TEditableWinControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::Resize && mixedMark_ != nullptr)
        mixedMark_->setGeometry(0, 0, 4, height());
    return QWidget::eventFilter(watched, event);
}

void AnchorBelowPrevious(QWidget* control) {
    QWidget* parent = control->parentWidget();
    if (parent == nullptr) return;
    auto* column = qobject_cast<QVBoxLayout*>(parent->layout());
    if (column == nullptr) {
        column = new QVBoxLayout(parent);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Controls keep their own heights; what is left over stays below the last one.
        column->addStretch(1);
    }
    // The stretch stays the last item: with one control present the count is 2, so the next
    // control goes in at index 1.
    column->insertWidget(column->count() - 1, control);
}

void ConfigureRowLayout(QWidget* container) {
    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
}

void AddToRow(QWidget* container, QWidget* child) {
    // Ignoring the size hints makes the shares exactly equal; the minimum keeps a number readable.
    QSizePolicy policy(QSizePolicy::Ignored, child->sizePolicy().verticalPolicy());
    policy.setHorizontalStretch(1);
    child->setSizePolicy(policy);
    if (child->minimumWidth() == 0) child->setMinimumWidth(40);
    // The cast is unchecked and relies on the box layout that ConfigureRowLayout installs.
    static_cast<QBoxLayout*>(container->layout())->addWidget(child, 1);
}

void SetShown(QWidget* child, bool shown) {
    if (IsShown(child) != shown) child->setVisible(shown);
}

void PopupAtPointer(QMenu* menu) {
    menu->popup(QCursor::pos());
}

} // namespace sparkloom
