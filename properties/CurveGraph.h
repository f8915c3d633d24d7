#pragma once
// A float or curve animation's value over the curve parameter as a graph to edit with the mouse and
// the keyboard. One outer key is edited: the one the game parameter selects, or one the user chose;
// the other keys are drawn faint and the value the game parameter blends from them dashed. The
// key's values (a curve key's points) are handles: drag to move them in time and value (Shift keeps
// to one axis, Ctrl snaps to the grid), a rubber band selects several, double click adds one on the
// curve, Delete removes the selected. The wheel zooms around the pointer (Shift: time only, Ctrl:
// value only), the middle button pans, F frames everything. What is drawn is what the evaluation
// gives at every pixel column (loops repeat, values out of time order read as the evaluation reads
// them); nothing the user did not move is rewritten, tangents and interpolation modes included.

#include "GraphKeys.h"

#include <QWidget>

#include <variant>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;

namespace sparkloom {

class TCurveGraph : public QWidget {
    Q_OBJECT
public:
    explicit TCurveGraph(QWidget* parent = nullptr);
    ~TCurveGraph() override;
    TCurveGraph(const TCurveGraph&) = delete;
    TCurveGraph& operator=(const TCurveGraph&) = delete;

    /// Shows the animation (no signal). The selection stays while the edited key keeps its number of
    /// values; the first animation shown is framed.
    void SetAnimation(const TGraphAnimation& animation);
    const TGraphAnimation& Animation() const { return animation_; }

    int KeyCount() const;
    /// The outer key edited.
    int Key() const { return key_; }
    /// Edits that key from now on; -1 follows the game parameter again.
    void ChooseKey(int key);
    bool FollowsGameParameter() const { return chosenKey_ < 0; }
    void SetGameParameter(float g);
    float GameParameter() const { return game_; }
    /// Every graph that exists now follows g. User-interface thread only.
    static void SetGameParameterEverywhere(float g);

    /// The edited key's values as (time, value), in stored order.
    int PointCount() const;
    QPointF Point(int index) const;
    const std::vector<int>& Selection() const { return selection_; }
    void Select(std::vector<int> indices);

    /// The visible part of the graph: time left to right, value bottom to top.
    QRectF View() const { return view_; }
    void SetView(const QRectF& view);
    void FrameAll();
    QPointF ToScreen(QPointF graph) const;
    QPointF ToGraph(QPointF screen) const;
    /// Grid steps (1, 2 or 5 times a power of ten) at least kGridPixels apart at the zoom.
    double TimeStep() const;
    double ValueStep() const;
    static constexpr int kGridPixels = 40;
    /// The handle nearest to the point within a few pixels, or -1.
    int HandleAt(QPoint screen) const;

    /// One edit each.
    void AddPointAt(float time);
    void DeleteSelected();
    void MoveSelected(double dt, double dv);

    /// "Key 2 (game parameter 0.5)": how menus and choosers name an outer key.
    static QString KeyCaption(int key, float gameParameter);

    /// Every action, with its key: the graph's context menu.
    QMenu* Menu() const { return menu_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// A finished change (a released drag, an added, moved or deleted value): one commit.
    void Edited(const TGraphAnimation& animation);
    /// The animation as it stands while values are dragged.
    void Dragging(const TGraphAnimation& animation);
    /// Another key is edited (chosen or selected by the game parameter).
    void KeyChanged(int key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class TGesture { None, Drag, RubberBand, Pan };

    void BuildMenu();
    void UpdateKey();
    void UpdateKeyMenu();
    /// Sets the selected values from the drag's start moved by (dt, dv).
    void PlaceSelected(double dt, double dv);
    void ZoomAround(QPointF screen, double timeFactor, double valueFactor);
    void PaintGrid(QPainter& painter) const;
    void PaintCurve(QPainter& painter, int key, const QPen& pen) const;
    void PaintBlend(QPainter& painter, const QPen& pen) const;

    TGraphAnimation animation_;
    TGraphAnimation beforeGesture_;
    int key_ = 0;
    int chosenKey_ = -1;
    float game_ = 0;
    bool framed_ = false;
    QRectF view_{0, -0.1, 1, 1.2};
    std::vector<int> selection_;
    std::vector<int> selectionBefore_;

    TGesture gesture_ = TGesture::None;
    QPoint pressAt_;
    QPoint pointerAt_;
    QRectF viewAtPress_;
    int grabbed_ = -1;
    int untoggle_ = -1; // a selected handle pressed with Ctrl: unselected by a click without a move

    QMenu* menu_ = nullptr;
    QMenu* keyMenu_ = nullptr;
    QActionGroup* keyGroup_ = nullptr;
    QAction* followKey_ = nullptr;
    QAction* previousKey_ = nullptr;
    QAction* nextKey_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QPointF menuAt_;
    bool menuAtValid_ = false;
};

} // namespace sparkloom
