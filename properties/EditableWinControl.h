#pragma once
// The base of every property editor: a borderless panel that reports a finished edit that changed
// its value (OnEditingDone) and its own height changes (OnResize), plus the two layouts every editor
// is built from: a gap-less column in creation order and a row of equally wide inputs.

#include <QWidget>

#include <functional>

class QMenu;
class QWheelEvent;

namespace sparkloom {

class TEditableWinControl : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TEditableWinControl* sender)>;

    explicit TEditableWinControl(QWidget* owner);

    /// The user has committed a new value. Never raised while a value is being loaded.
    TNotifyEvent OnEditingDone;
    /// The editor's height changed; containers re-sum their heights so that the editors below move.
    TNotifyEvent OnResize;

    /// Makes the menu this control's right-click menu (nullptr removes it).
    void SetPopupMenu(QMenu* menu);
    QMenu* PopupMenu() const { return popupMenu_; }

protected:
    void RaiseEditingDone() {
        if (OnEditingDone) OnEditingDone(this);
    }
    void RaiseResize() {
        if (OnResize) OnResize(this);
    }
    /// Heights are set, not negotiated: containers add up their children's heights.
    void SetHeight(int height) { setFixedHeight(height); }

private:
    QMenu* popupMenu_ = nullptr;
};

/// Places the control at the end of its parent's column (created on first use): top to bottom in
/// creation order, no spacing, full width, so a control that changes its height moves those below.
void AnchorBelowPrevious(QWidget* control);
/// Lays the container's children out side by side, 8 pixels apart, each taking an equal share of
/// the width. Children join the row with AddToRow.
void ConfigureRowLayout(QWidget* container);
void AddToRow(QWidget* container, QWidget* child);
/// Shows or hides a child unless it already is so. Showing a child that was never hidden would make
/// Qt lay out its whole subtree at once, which the editors avoid while they are built and loaded.
void SetShown(QWidget* child, bool shown);
/// Whether the child is shown whenever its parent is.
inline bool IsShown(const QWidget* child) {
    return !(child->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
             child->testAttribute(Qt::WA_WState_Hidden));
}
/// Opens the menu at the mouse pointer.
void PopupAtPointer(QMenu* menu);

/// An input widget that leaves the mouse wheel to its parents unless it has the keyboard focus, so
/// that scrolling a long panel never changes a value; with the focus the wheel works and OnWheel
/// runs afterwards.
template <class TWidget> class TFocusedWheel : public TWidget {
public:
    template <class... TArgs>
    explicit TFocusedWheel(TArgs&&... args) : TWidget(std::forward<TArgs>(args)...) {
        this->setFocusPolicy(Qt::StrongFocus);
    }
    std::function<void()> OnWheel;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace sparkloom

#include <QWheelEvent>

template <class TWidget> void sparkloom::TFocusedWheel<TWidget>::wheelEvent(QWheelEvent* event) {
    if (!this->hasFocus()) {
        event->ignore();
        return;
    }
    TWidget::wheelEvent(event);
    if (OnWheel) OnWheel();
}
