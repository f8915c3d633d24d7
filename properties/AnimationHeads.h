#pragma once
// Head rows of the animation editors: an expand arrow and a caption, optionally followed by the
// interpolation drop-down, a key value, a curve key's constant value and loop mode, and the "..."
// button that opens the element's menu.

#include "ScalarEditors.h"

#include <QPushButton>

class QMenu;
class QSpacerItem;

namespace sparkloom {

/// The "..." button at the right end of a row: a click opens its menu at the mouse pointer.
class TMoreButton : public QPushButton {
public:
    explicit TMoreButton(QWidget* owner);
    void SetPopupMenu(QMenu* menu);
    QMenu* PopupMenu() const { return menu_; }

private:
    QMenu* menu_ = nullptr;
};

/// The expand arrow: points down when expanded, right when collapsed, in the caption's colour.
class TAnimationArrow : public QWidget {
public:
    explicit TAnimationArrow(QWidget* parent);
    void SetPointsDown(bool down);
    bool PointsDown() const { return down_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool down_ = true;
};

/// The head of an animation panel. Its inputs are value editors of their own: a finished edit that
/// changed one is passed on as the head's OnEditingDone, and the panel compares and commits it.
class TAnimationPanelHead : public TEditableWinControl {
public:
    using THeadEvent = std::function<void(TAnimationPanelHead* sender)>;

    TAnimationPanelHead(QWidget* owner, const QString& caption = {});

    TAnimationArrow* Arrow = nullptr;
    QLabel* Label = nullptr;
    /// True after construction; a head that is not expandable is never expanded.
    bool Expanded = true;
    THeadEvent OnExpand;
    THeadEvent OnCollapse;

    bool GetExpandable() const { return IsShown(Arrow); }
    virtual void SetExpandable(bool expandable);
    /// Raises OnExpand or OnCollapse on every call, also when the state stays.
    virtual void SetExpanded(bool expanded);
    virtual void HeadMouseDown(Qt::MouseButton button);
    /// Puts the widget after the caption, at the input column where the scalar editors' inputs
    /// start (or 4 pixels after a caption that reaches further); what follows keeps the right end.
    void AddBesideLabel(QWidget* widget);

    /// The key's "..." button, on the heads of keys.
    TMoreButton* MoreButton = nullptr;
    /// Gives the menu to the head and to its "..." button together.
    void AssignPopupMenu(QMenu* menu);

protected:
    /// Ends the row with the "..." button, 4 pixels after what stands before it.
    void AddMoreButton();

    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QHBoxLayout* row_ = nullptr;
};

class TAnimationPanelInterpolationHead : public TAnimationPanelHead {
public:
    TAnimationPanelInterpolationHead(QWidget* owner, const QString& caption = {});

    TInterpolationEdit* InterpolationEdit = nullptr;

    TInterpolation GetInterpolation() const { return InterpolationEdit->GetInputValue(); }
    void SetInterpolation(TInterpolation mode);
    void SetExpanded(bool expanded) override;

};

/// Head of a float or colour key: the key value and interpolation, and the key's "..." button.
class TAnimationPanelKeyInterpolationHead : public TAnimationPanelInterpolationHead {
public:
    TAnimationPanelKeyInterpolationHead(QWidget* owner, const QString& caption = {});

    TFloatEdit* KeyEdit = nullptr;

    float GetKey() const { return KeyEdit->GetInputValue(); }
    void SetKey(float key);
    void SetExpanded(bool expanded) override;

private:
    QSpacerItem* keyGap_ = nullptr;
};

/// Head of a curve key: key, constant value (while the key has no points), loop mode and "...".
class TCurveAnimationKeyHead : public TAnimationPanelHead {
public:
    TCurveAnimationKeyHead(QWidget* owner, const QString& caption = {});

    QWidget* ValuesContainer = nullptr;
    TFloatEdit* KeyEdit = nullptr;
    TFloatEdit* ValueEdit = nullptr;
    TLoopEdit* LoopEdit = nullptr;

    float GetKey() const { return KeyEdit->GetInputValue(); }
    TLoop GetLoop() const { return LoopEdit->GetInputValue(); }
    float GetKeyValue() const { return ValueEdit->GetInputValue(); }
    void SetKey(float key);
    void SetLoop(TLoop loop);
    void SetKeyValue(float value);
    void SetExpanded(bool expanded) override;

private:
    QSpacerItem* valuesGap_ = nullptr;
};

} // namespace sparkloom
