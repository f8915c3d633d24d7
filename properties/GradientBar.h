#pragma once
// A colour key's values over the curve parameter as a gradient bar with stops: drag a stop to move it
// in time, double click the bar to add one, double click a stop (or Enter) to choose its colour, drag
// it off the bar or press Delete to remove it; Left and Right move the selected stop, Tab walks the
// stops. The bar shows exactly what the evaluation gives; a channel above 1 is drawn as 1 and kept as
// it is until the user chooses another colour for that stop. An alpha key given beside the colour
// shows in the lower half, the colour blended with it over light and dark squares.

#include "ALEDataTypes.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace sparkloom {

/// Adds a stop at time with the colour the key gives there, so the gradient looks as before; it goes
/// before the first stop that lies later. Returns its index.
int AddColorStop(TColorKey& key, float time);

class TGradientBar : public QWidget {
    Q_OBJECT
public:
    explicit TGradientBar(QWidget* parent = nullptr);

    /// Shows key; no signal.
    void SetKey(const TColorKey& key);
    const TColorKey& Key() const { return key_; }
    /// An alpha over the same curve parameter (the key of the set's Alpha at this colour key's game
    /// parameter): the lower part of the bar then shows the colour with it over a checkerboard.
    void SetAlpha(const std::optional<TFloatKey>& alpha);
    const std::optional<TFloatKey>& Alpha() const { return alpha_; }
    /// The rows of the bar that show alpha (empty without one).
    QRect AlphaRect() const;
    /// The selected stop, or -1.
    int Selected() const { return selected_; }
    void Select(int index);

    /// The curve parameter the bar reaches to: 1, or the latest stop's time when later.
    float Span() const;
    float TimeAt(int x) const;
    int XOf(float time) const;
    /// The stop whose handle is nearest to the point, within a few pixels, or -1.
    int StopAt(QPoint point) const;
    /// Where a stop's handle is drawn (under the bar).
    QPoint HandleOf(int index) const;

    /// Asks for a colour, starting from the one given; false when cancelled. Replaceable (tests).
    std::function<bool(QColor& colour)> ChooseColour;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// A finished change (a released drag, an added or removed stop, a colour chosen): one commit.
    void Edited(const TColorKey& key);
    /// The key as it stands while a stop is dragged.
    void Dragging(const TColorKey& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    /// Every action of the bar, with the key that does the same.
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QRect BarRect() const;
    void MoveSelected(float time);
    void RemoveSelected();
    void ChooseSelectedColour();

    TColorKey key_;
    std::optional<TFloatKey> alpha_;
    TColorKey beforeDrag_;
    int selected_ = -1;
    bool dragging_ = false;
    bool offBar_ = false;   // the dragged stop is far enough from the bar to go on release
    float dragSpan_ = 1;    // the span when the drag began, so the scale holds still under the mouse
};

} // namespace sparkloom
