#pragma once
// The base of every property editor: a borderless panel that reports a finished edit that changed
// its value (OnEditingDone) and its own height changes (OnResize), plus the two layouts every editor
// is built from: a gap-less column in creation order and a row of equally wide inputs.

#include "DocumentUndoKeys.h"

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
    /// The user is changing the value and has not finished (a stop or point being dragged): what the
    /// inputs show may be shown elsewhere (the playing preview) but is not committed. A finished
    /// change raises OnEditingDone as usual.
    TNotifyEvent OnShowing;
    /// The editor's height changed; containers re-sum their heights so that the editors below move.
    TNotifyEvent OnResize;

    /// Makes the menu this control's right-click menu (nullptr removes it).
    void SetPopupMenu(QMenu* menu);
    QMenu* PopupMenu() const { return popupMenu_; }

    /// The menu that takes entries for the whole value (copy and paste): the right-click menu of the
    /// editor, or of its caption row; created when there is none.
    virtual QMenu* ValueMenu();

    /// Whether the editor stands for several values that differ (nodes edited together): it then shows
    /// one of them, marked as mixed (a bar along its left edge, a tool tip, an italic caption).
    void SetMixed(bool mixed);
    bool IsMixed() const { return mixed_; }

protected:
    /// The mixed state changed: an editor with a caption shows it there.
    virtual void MixedChanged(bool) {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    void RaiseEditingDone() {
        if (OnEditingDone) OnEditingDone(this);
    }
    void RaiseShowing() {
        if (OnShowing) OnShowing(this);
    }
    void RaiseResize() {
        if (OnResize) OnResize(this);
    }
    /// Heights are set, not negotiated: containers add up their children's heights.
    void SetHeight(int height) { setFixedHeight(height); }

private:
    QMenu* popupMenu_ = nullptr;
    QWidget* mixedMark_ = nullptr;
    bool mixed_ = false;
};

/// An editor of one value. Value is its compare base: what the document holds as far as the editor
/// knows, that is the value last loaded or the value this editor last committed. A finished edit
/// commits only when what the inputs show differs from it, and the committed value becomes the new
/// base at once, so an edit that brings an earlier value back commits too, whether or not the
/// refresh after the commit loads the editor again.
template <class T> class TValueControl : public TEditableWinControl {
public:
    using TEditableWinControl::TEditableWinControl;

    T Value{};

    /// What the inputs show now; for everything the user has not changed, exactly the loaded value.
    virtual T GetInputValue() const = 0;
    /// Stores the value; the editors also show it, without committing.
    virtual void SetValue(const T& value) { Value = value; }
    /// The compare-and-commit step, run when an input has finished an edit.
    virtual void InputEditingDone() { CommitChange(); }
    virtual void InputMouseWheel() { InputEditingDone(); }

protected:
    /// Commits what the inputs show when it differs from the base; true when it did.
    bool CommitChange() {
        if (!OnEditingDone) return false;
        const T shown = GetInputValue();
        if (shown == Value) return false; // a NaN never equals anything, so it always commits
        Value = shown;
        Committed();
        RaiseEditingDone();
        return true;
    }
    /// Runs when a committed value has become the base: an editor that keeps more than Value (what a
    /// swatch showed when loaded, a plot of the value) brings that up to date here.
    virtual void Committed() {}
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
/// runs afterwards. The undo and redo keys go to the document, never to the input's own text.
template <class TWidget> class TFocusedWheel : public TWidget {
public:
    template <class... TArgs>
    explicit TFocusedWheel(TArgs&&... args) : TWidget(std::forward<TArgs>(args)...) {
        this->setFocusPolicy(Qt::StrongFocus);
    }
    std::function<void()> OnWheel;

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override {
        return LeaveDocumentUndoKey(event) || TWidget::event(event);
    }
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
