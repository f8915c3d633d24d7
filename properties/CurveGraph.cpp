/*
 * Draws the curves of an animation over a zoomable view and edits the points of one key with the
 * mouse, the keyboard and a menu. The widget works on its own copy, animation_: a drag rebuilds it
 * from beforeGesture_ and emits Dragging, while a completed change emits Edited with the whole
 * animation. key_ is either the chosen key or the one the game parameter selects, and UpdateKey
 * must run after a change to the animation, the choice or the parameter. selection_ holds point
 * indices of key_, so it is dropped when the key changes. Painting, picking and dragging convert
 * through ToScreen and ToGraph, which share view_.
 */
#include "CurveGraph.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sparkloom {

namespace {

// Handles are drawn 8 pixels wide but picked up to 7.5 pixels from their centre, so a near miss
// still grabs one.
constexpr int kHandleHalf = 4;
constexpr int kPickDistance = 7;
constexpr double kWheelZoom = 0.85;   // per wheel notch
constexpr double kSmallestSpan = 1e-6;
constexpr double kLargestSpan = 1e9;

// The constructor enters a graph and the destructor removes it, which keeps the bare pointers
// valid. There is no lock, so the list belongs to the GUI thread like the widgets in it.
std::vector<TCurveGraph*>& LiveGraphs() {
    static std::vector<TCurveGraph*> graphs;
    return graphs;
}

// 1, 2 or 5 times a power of ten, the smallest that is at least `pixels` apart on the screen.
double NiceStep(double span, double screen) {
    // Written as negated comparisons so that a NaN ends here too, as does a widget without any
    // size yet.
    if (!(span > 0) || !(screen > 0)) return 1;
    // The distance in graph units that covers kGridPixels on the screen. For 0.03 the power is
    // 0.01; 0.01 and 0.02 are too small, so the step becomes 0.05.
    const double raw = span * TCurveGraph::kGridPixels / screen;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    // Reached only when rounding in the logarithm or the power leaves ten times the power just
    // below raw.
    return 10 * power;
}

QString Number(double value) {
    // A grid line at a multiple of the step: rounding noise shows as 0.
    return QString::number(std::abs(value) < 1e-12 ? 0.0 : value, 'g', 6);
}

bool Contains(const std::vector<int>& indices, int index) {
    return std::find(indices.begin(), indices.end(), index) != indices.end();
}

} // namespace

// Keys are counted from 0 in the code and from 1 on the screen: key 0 reads "Key 1".
QString TCurveGraph::KeyCaption(int key, float gameParameter) {
    return QString("Key %1 (game parameter %2)").arg(key + 1).arg(Number(gameParameter));
}

TCurveGraph::TCurveGraph(QWidget* parent) : QWidget(parent), game_(CurrentGameParameter()) {
    setObjectName("CurveGraph");
    // Focus by click as well as by Tab is needed because the shortcuts of the menu's actions work
    // only on the focused widget.
    setFocusPolicy(Qt::StrongFocus);
    // Move events then arrive only while a button is held, so mouseMoveEvent deals with gestures
    // and not with hovering.
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setToolTip("Drag a handle to move it (Shift: along one axis, Ctrl: on the grid); drag over empty space "
               "to select several; double click to add a value on the curve; Delete removes the selected. "
               "Wheel zooms (Shift: time, Ctrl: value), the middle button pans, F frames all; the arrow keys "
               "move the selected, Tab walks the handles");
    LiveGraphs().push_back(this);
    BuildMenu();
}

TCurveGraph::~TCurveGraph() {
    std::erase(LiveGraphs(), this);
}

QSize TCurveGraph::sizeHint() const {
    return {520, 300};
}

QSize TCurveGraph::minimumSizeHint() const {
    return {200, 120};
}

// ---- the animation ----

void TCurveGraph::SetAnimation(const TGraphAnimation& animation) {
    // Taken before the assignment, because PointCount reads animation_ and key_.
    const int countBefore = PointCount();
    const int keyBefore = key_;
    const bool sameKind = animation_.index() == animation.index();
    animation_ = animation;
    // beforeGesture_ belongs to the old animation, so a load ends a running gesture. A Dragging
    // handler must therefore not load the animation back into the graph that is being dragged.
    gesture_ = TGesture::None;
    UpdateKey();
    // With the same kind, key and number of points the indices still fit, so the selection
    // survives when the owner loads an edited animation back after a move.
    if (!sameKind || key_ != keyBefore || PointCount() != countBefore) selection_.clear();
    // Only the first load frames the curves; later ones keep the view the user has zoomed or
    // panned to.
    if (!framed_) {
        FrameAll();
        framed_ = true;
    }
    update();
}

int TCurveGraph::KeyCount() const {
    return std::visit([](const auto& a) { return static_cast<int>(a.Keys.size()); }, animation_);
}

void TCurveGraph::ChooseKey(int key) {
    // Any index outside the keys, -1 above all, means following the game parameter.
    chosenKey_ = key >= 0 && key < KeyCount() ? key : -1;
    const int before = key_;
    UpdateKey();
    // UpdateKey emits only for a different key. If key 2 is shown because of the game parameter
    // and is then chosen, key_ stays 2, but listeners still have to hear that it is now fixed.
    if (key_ == before) emit KeyChanged(key_); // the choice changed, if not the key
    update();
}

void TCurveGraph::SetGameParameter(float g) {
    if (g == game_) return;
    game_ = g;
    UpdateKey();
    update();
}

void TCurveGraph::SetGameParameterEverywhere(float g) {
    // The loop runs over the registry itself, so a KeyChanged handler must not create or destroy a
    // graph.
    for (TCurveGraph* graph : LiveGraphs()) graph->SetGameParameter(g);
}

void TCurveGraph::UpdateKey() {
    const int count = KeyCount();
    // A choice that the animation no longer has is forgotten for good: the graph follows the game
    // parameter again, even if a later load has that many keys.
    if (chosenKey_ >= count) chosenKey_ = -1;
    int key = chosenKey_ >= 0 ? chosenKey_ : KeyAtGameParameter(animation_, game_);
    // Without keys key_ becomes 0, which is then no valid index; hence the comparisons of key_
    // with KeyCount() before the keys are accessed.
    if (key < 0 || key >= count) key = 0;
    if (key != key_) {
        key_ = key;
        selection_.clear();
        // The drag's selection and starting state belong to the key just left; going on would move
        // points of the new key by the old indices.
        if (gesture_ == TGesture::Drag) gesture_ = TGesture::None;
        emit KeyChanged(key_);
    }
    // Rebuilt even when the key stays, since the number of keys, their game parameters or the
    // choice may have changed.
    UpdateKeyMenu();
}

int TCurveGraph::PointCount() const {
    return std::visit(
        [this](const auto& a) {
            return key_ < static_cast<int>(a.Keys.size())
                       ? static_cast<int>(PointsOf(a.Keys[static_cast<std::size_t>(key_)]).size())
                       : 0;
        },
        animation_);
}

// Unchecked: key_ must be an existing key and index must lie from 0 to PointCount() - 1.
QPointF TCurveGraph::Point(int index) const {
    return std::visit(
        [this, index](const auto& a) {
            const auto& p = PointsOf(a.Keys[static_cast<std::size_t>(key_)])[static_cast<std::size_t>(index)];
            return QPointF(p.Time, ValueOf(p));
        },
        animation_);
}

// Keeps selection_ sorted, without duplicates and in range, which DeleteSelected needs to erase
// from the back. With 4 points, {5, 2, 2} becomes {2}.
void TCurveGraph::Select(std::vector<int> indices) {
    const int count = PointCount();
    std::erase_if(indices, [count](int i) { return i < 0 || i >= count; });
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    selection_ = std::move(indices);
    update();
}

// ---- the view ----

void TCurveGraph::SetView(const QRectF& view) {
    // The spans stay above 0, so ToScreen can divide by them, and a NaN or an infinity is replaced
    // before it can spoil the view for later zooms.
    const auto span = [](double s) {
        return std::isfinite(s) ? std::clamp(s, kSmallestSpan, kLargestSpan) : 1.0;
    };
    const auto place = [](double p) { return std::isfinite(p) ? std::clamp(p, -kLargestSpan, kLargestSpan) : 0.0; };
    view_ = QRectF(place(view.x()), place(view.y()), span(view.width()), span(view.height()));
    update();
}

void TCurveGraph::FrameAll() {
    float end = 0;
    std::visit(
        [&end](const auto& a) {
            for (const auto& key : a.Keys) end = std::max(end, EndOf(key));
        },
        animation_);
    // Also covers an animation without keys, which gets a time range of 1.
    if (!(end > 0)) end = 1;
    // An inverted range: if no finite value is taken, low stays above high, and the test after the
    // sampling turns that into 0.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    const auto take = [&](double v) {
        if (!std::isfinite(v)) return;
        low = std::min(low, v);
        high = std::max(high, v);
    };
    std::visit(
        [&](const auto& a) {
            constexpr int kSamples = 256;
            for (const auto& key : a.Keys) {
                for (const auto& p : PointsOf(key)) take(ValueOf(p));
                // A curve can swing beyond its points, so it is sampled as well as the points. All
                // keys are sampled up to the latest end, past their own if need be.
                for (int i = 0; i <= kSamples; ++i) take(key.Evaluate(end * static_cast<float>(i) / kSamples));
            }
        },
        animation_);
    if (!(low <= high)) low = high = 0;
    double span = high - low;
    // Relative to the size of the values, so rounding noise on a large constant counts as flat. A
    // constant 10 is framed from 5 to 15 and a constant 0 from -0.5 to 0.5, before the margins.
    if (span <= std::max(std::abs(low), std::abs(high)) * 1e-5) {
        // A flat line is drawn across the middle.
        const double half = std::max(std::max(std::abs(low), std::abs(high)) / 2, 0.5);
        low -= half;
        high += half;
        span = high - low;
    }
    // Leaves 4% free on the left and right and 10% below and above: an end of 2 and values from 0
    // to 1 give times -0.08 to 2.08 and values -0.1 to 1.1.
    SetView(QRectF(-0.04 * end, low - 0.1 * span, 1.08 * end, 1.2 * span));
}

// Screen y grows downward and values grow upward, so view_.y() is the lowest value and lies at the
// bottom edge. With a view from (0, 0) of 2 by 1 in 200 by 100 pixels, the point (1, 0.25) lands
// on (100, 75).
QPointF TCurveGraph::ToScreen(QPointF graph) const {
    return {(graph.x() - view_.x()) / view_.width() * width(),
            height() - (graph.y() - view_.y()) / view_.height() * height()};
}

QPointF TCurveGraph::ToGraph(QPointF screen) const {
    // The inverse of ToScreen; the lower bound of 1 avoids a division by zero while the widget has
    // no size.
    return {view_.x() + screen.x() / std::max(1, width()) * view_.width(),
            view_.y() + (height() - screen.y()) / std::max(1, height()) * view_.height()};
}

// The spacing of the grid is also the step of the arrow keys and of snapping with Ctrl, so both
// become finer as the view zooms in.
double TCurveGraph::TimeStep() const {
    return NiceStep(view_.width(), width());
}

double TCurveGraph::ValueStep() const {
    return NiceStep(view_.height(), height());
}

int TCurveGraph::HandleAt(QPoint screen) const {
    int best = -1;
    double bestDistance = kPickDistance + 0.5;
    for (int i = 0; i < PointCount(); ++i) {
        const QPointF h = ToScreen(Point(i));
        // The larger of the two offsets counts, which makes the pick area a square like the
        // handle.
        const double distance = std::max(std::abs(h.x() - screen.x()), std::abs(h.y() - screen.y()));
        // The later handle wins a tie: it is drawn on top.
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void TCurveGraph::ZoomAround(QPointF screen, double timeFactor, double valueFactor) {
    const QPointF at = ToGraph(screen);
    // Scales the distance from the fixed point to the view's edges, so that point stays put on the
    // screen. With the point at 3, a left edge of 1 and a width of 4, a factor of 0.5 gives edge 2
    // and width 2: the point is still halfway across.
    SetView(QRectF(at.x() - (at.x() - view_.x()) * timeFactor, at.y() - (at.y() - view_.y()) * valueFactor,
                   view_.width() * timeFactor, view_.height() * valueFactor));
}

// ---- edits ----

void TCurveGraph::AddPointAt(float time) {
    if (key_ >= KeyCount() || !std::isfinite(time)) return;
    const float at = std::max(0.0f, time);
    std::visit(
        [this, at](auto& a) {
            // The index of the new point becomes the whole selection, so the arrow keys can move
            // it at once.
            selection_ = {AddGraphPoint(a.Keys[static_cast<std::size_t>(key_)], at)};
            // Called after each direct change to the keys in this class, here as in DeleteSelected
            // and PlaceSelected.
            a.Invalidate();
        },
        animation_);
    update();
    emit Edited(animation_);
}

void TCurveGraph::DeleteSelected() {
    if (selection_.empty() || key_ >= KeyCount()) return;
    const bool removed = std::visit(
        [this](auto& a) {
            auto& key = a.Keys[static_cast<std::size_t>(key_)];
            auto& points = PointsOf(key);
            // Never below what the key needs: the earliest selected stay then.
            const std::size_t removable = points.size() - std::min(points.size(), FewestPoints(key));
            std::vector<int> gone = selection_;
            if (gone.size() > removable) gone.erase(gone.begin(), gone.end() - static_cast<std::ptrdiff_t>(removable));
            // From the highest index down, so that the indices still to come keep their meaning.
            for (auto it = gone.rbegin(); it != gone.rend(); ++it) points.erase(points.begin() + *it);
            PointsChanged(key);
            a.Invalidate();
            return !gone.empty();
        },
        animation_);
    if (!removed) return;
    selection_.clear();
    update();
    emit Edited(animation_);
}

void TCurveGraph::PlaceSelected(double dt, double dv) {
    // Starts again from the saved state on every call, so dt and dv are totals since the start,
    // not increments. Rounding does not pile up, and a point held back at time 0 regains its
    // distance to the others when the pointer returns.
    animation_ = beforeGesture_;
    std::visit(
        [this, dt, dv](auto& a) {
            auto& key = a.Keys[static_cast<std::size_t>(key_)];
            auto& points = PointsOf(key);
            for (const int i : selection_) {
                auto& p = points[static_cast<std::size_t>(i)];
                // A shift of 0 leaves the coordinate untouched. Times stop at 0: 0.3 moved by -0.5
                // becomes 0.
                if (dt != 0) p.Time = static_cast<float>(std::max(0.0, p.Time + dt));
                if (dv != 0) SetValueOf(p, static_cast<float>(ValueOf(p) + dv));
            }
            PointsChanged(key);
            a.Invalidate();
        },
        animation_);
}

void TCurveGraph::MoveSelected(double dt, double dv) {
    // During a drag this would overwrite beforeGesture_, to which Escape returns and with which
    // the release compares.
    if (selection_.empty() || gesture_ == TGesture::Drag) return;
    beforeGesture_ = animation_;
    PlaceSelected(dt, dv);
    update();
    // A move without effect, such as pushing a point at time 0 earlier, is not reported.
    if (!(animation_ == beforeGesture_)) emit Edited(animation_);
}

// ---- the menu ----

void TCurveGraph::BuildMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName("CurveGraphMenu");
    const auto add = [this](QMenu* menu, const QString& text, const QKeySequence& keys, auto handler) {
        // Owned by the graph and not by a menu, because UpdateKeyMenu clears the key menu again
        // and again and puts the same actions back.
        auto* action = new QAction(text, this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, handler);
        addAction(action); // the keys work while the graph has the focus
        if (menu != nullptr) menu->addAction(action);
        return action;
    };
    add(menu_, "Add Value", QKeySequence(Qt::Key_Insert), [this] {
        // From the context menu the value goes where the menu was opened; from the Insert key it
        // goes to the middle of the visible time range.
        const double time = menuAtValid_ ? menuAt_.x() : view_.center().x();
        menuAtValid_ = false;
        AddPointAt(static_cast<float>(time));
    });
    deleteAction_ = add(menu_, "Delete Selected", QKeySequence(Qt::Key_Delete), [this] { DeleteSelected(); });
    add(menu_, "Select All", QKeySequence(Qt::CTRL | Qt::Key_A), [this] {
        std::vector<int> all(static_cast<std::size_t>(PointCount()));
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
        Select(all);
    });
    QMenu* move = menu_->addMenu("Move Selected");
    add(move, "Earlier", QKeySequence(Qt::Key_Left), [this] { MoveSelected(-TimeStep(), 0); });
    add(move, "Later", QKeySequence(Qt::Key_Right), [this] { MoveSelected(TimeStep(), 0); });
    add(move, "Up", QKeySequence(Qt::Key_Up), [this] { MoveSelected(0, ValueStep()); });
    add(move, "Down", QKeySequence(Qt::Key_Down), [this] { MoveSelected(0, -ValueStep()); });
    move->addSeparator();
    add(move, "Earlier by a Tenth", QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { MoveSelected(-TimeStep() / 10, 0); });
    add(move, "Later by a Tenth", QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { MoveSelected(TimeStep() / 10, 0); });
    add(move, "Up by a Tenth", QKeySequence(Qt::SHIFT | Qt::Key_Up), [this] { MoveSelected(0, ValueStep() / 10); });
    add(move, "Down by a Tenth", QKeySequence(Qt::SHIFT | Qt::Key_Down), [this] { MoveSelected(0, -ValueStep() / 10); });
    menu_->addSeparator();
    keyMenu_ = menu_->addMenu("Key");
    keyGroup_ = new QActionGroup(this);
    // Given no menu here, since UpdateKeyMenu places this action and the next two; their shortcuts
    // work through the graph itself.
    followKey_ = add(nullptr, "Follow the Game Parameter", QKeySequence(Qt::Key_Home), [this] { ChooseKey(-1); });
    followKey_->setCheckable(true);
    // Stepping chooses a key, so it ends following the game parameter, even at the first or last
    // key where the key stays the same. Without keys, Next Key passes -1 and the graph goes on
    // following.
    previousKey_ = add(nullptr, "Previous Key", QKeySequence(Qt::Key_PageUp), [this] { ChooseKey(std::max(0, key_ - 1)); });
    nextKey_ = add(nullptr, "Next Key", QKeySequence(Qt::Key_PageDown),
                   [this] { ChooseKey(std::min(KeyCount() - 1, key_ + 1)); });
    menu_->addSeparator();
    add(menu_, "Frame All", QKeySequence(Qt::Key_F), [this] { FrameAll(); });
    add(menu_, "Zoom In", QKeySequence(Qt::Key_Plus), [this] { ZoomAround(rect().center(), 0.5, 0.5); });
    add(menu_, "Zoom Out", QKeySequence(Qt::Key_Minus), [this] { ZoomAround(rect().center(), 2, 2); });
    UpdateKeyMenu();
}

void TCurveGraph::UpdateKeyMenu() {
    if (keyMenu_ == nullptr) return;
    keyMenu_->clear(); // deletes the entries of the keys, which the menu owns
    keyMenu_->addAction(followKey_);
    // The group makes the entries exclusive; adding an action it already has changes nothing.
    keyGroup_->addAction(followKey_);
    // Setting the check mark does not emit triggered, so the rebuild does not call ChooseKey
    // again.
    followKey_->setChecked(chosenKey_ < 0);
    keyMenu_->addSeparator();
    std::visit(
        [&](const auto& a) {
            for (std::size_t i = 0; i < a.Keys.size(); ++i) {
                const int key = static_cast<int>(i);
                QAction* entry =
                    keyMenu_->addAction(KeyCaption(key, a.Keys[i].Time));
                entry->setCheckable(true);
                entry->setChecked(chosenKey_ == key);
                keyGroup_->addAction(entry);
                connect(entry, &QAction::triggered, this, [this, key] { ChooseKey(key); });
            }
        },
        animation_);
    keyMenu_->addSeparator();
    keyMenu_->addAction(previousKey_);
    keyMenu_->addAction(nextKey_);
}

void TCurveGraph::contextMenuEvent(QContextMenuEvent* event) {
    // Converted right away, and valid only while the menu is open, so that a later Insert key does
    // not use an old position.
    menuAt_ = ToGraph(event->pos());
    menuAtValid_ = true;
    deleteAction_->setEnabled(!selection_.empty());
    menu_->exec(event->globalPos());
    menuAtValid_ = false;
}

// ---- painting ----

void TCurveGraph::PaintGrid(QPainter& painter) const {
    QColor line = palette().color(QPalette::Mid);
    line.setAlpha(70);
    const QColor axis = palette().color(QPalette::Mid);
    const QColor text = palette().color(QPalette::PlaceholderText);
    const QFontMetrics metrics(font());
    const double ts = TimeStep(), vs = ValueStep();
    // Counts whole multiples of the step instead of adding it up, so errors do not accumulate and
    // the axis is exactly i == 0. A view from 0.03 to 1.07 with a step of 0.2 draws i = 1 to 5, at
    // 0.2 to 1.0.
    for (long long i = static_cast<long long>(std::ceil(view_.left() / ts));
         i <= static_cast<long long>(std::floor(view_.right() / ts)); ++i) {
        const double t = static_cast<double>(i) * ts;
        const double x = ToScreen({t, 0}).x();
        painter.setPen(i == 0 ? axis : line);
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        painter.setPen(text);
        painter.drawText(QPointF(x + 2, height() - metrics.descent() - 1), Number(t));
    }
    // QRectF calls its y edge the top, which here is the lowest value, so the lines are drawn from
    // the bottom of the screen upward.
    for (long long i = static_cast<long long>(std::ceil(view_.top() / vs));
         i <= static_cast<long long>(std::floor(view_.bottom() / vs)); ++i) {
        const double v = static_cast<double>(i) * vs;
        const double y = ToScreen({0, v}).y();
        painter.setPen(i == 0 ? axis : line);
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
        painter.setPen(text);
        painter.drawText(QPointF(2, y - 2), Number(v));
    }
}

namespace {

// Draws value(p) at every pixel column from the curve parameter 0 on; a value that is not a number
// ends the stretch of line it would have joined.
template <class TValue> void PaintSamples(QPainter& painter, const TCurveGraph& graph, TValue value) {
    constexpr double kFar = 1e6; // beyond any screen, within what the painter takes
    QPolygonF stretch;
    const auto flush = [&] {
        // A lone sample between two gaps would not show as a polyline, so it is drawn as a point.
        if (stretch.size() == 1) painter.drawPoint(stretch.front());
        if (stretch.size() > 1) painter.drawPolyline(stretch);
        stretch.clear();
    };
    // One sample per pixel column keeps the cost tied to the widget's width, whatever the zoom,
    // and the line smooth at close range.
    for (int x = 0; x <= graph.width(); ++x) {
        const double p = graph.ToGraph(QPointF(x, 0)).x();
        if (p < 0) continue;
        const float v = value(static_cast<float>(p));
        if (!std::isfinite(v)) {
            flush();
            continue;
        }
        const double y = std::clamp(graph.ToScreen({p, v}).y(), -kFar, kFar);
        stretch << QPointF(x, y);
    }
    flush();
}

} // namespace

void TCurveGraph::PaintCurve(QPainter& painter, int key, const QPen& pen) const {
    painter.setPen(pen);
    std::visit(
        [&](const auto& a) {
            const auto& k = a.Keys[static_cast<std::size_t>(key)];
            PaintSamples(painter, *this, [&k](float p) { return k.Evaluate(p); });
        },
        animation_);
}

void TCurveGraph::PaintBlend(QPainter& painter, const QPen& pen) const {
    painter.setPen(pen);
    // The value of the whole animation at the current game parameter, as opposed to the curve of a
    // single key.
    std::visit([&](const auto& a) { PaintSamples(painter, *this, [&a, this](float p) { return a.ValueAt(p, game_); }); },
               animation_);
}

// The order is the stacking order: grid, other keys, blend, the edited key, its handles, the
// rubber band and last the caption, so the curve being edited lies above the faint ones.
void TCurveGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // Curve parameters below 0 never occur.
    const double zero = ToScreen({0, 0}).x();
    if (zero > 0) painter.fillRect(QRectF(0, 0, std::min<double>(zero, width()), height()), palette().color(QPalette::Window));
    PaintGrid(painter);
    const int keys = KeyCount();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor faint = palette().color(QPalette::Text);
    faint.setAlpha(60);
    for (int k = 0; k < keys; ++k)
        if (k != key_) PaintCurve(painter, k, QPen(faint, 1));
    if (keys > 1) {
        QColor blend = palette().color(QPalette::Highlight);
        blend.setAlpha(170);
        PaintBlend(painter, QPen(blend, 1, Qt::DashLine));
    }
    if (key_ < keys) PaintCurve(painter, key_, QPen(palette().color(QPalette::Text), 1.5));

    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < PointCount(); ++i) {
        const QPointF h = ToScreen(Point(i));
        // Handles that are not finite or far outside are skipped; PaintSamples limits the curves
        // to the same distance.
        if (!std::isfinite(h.x()) || !std::isfinite(h.y()) || std::abs(h.x()) > 1e6 || std::abs(h.y()) > 1e6)
            continue;
        const QRectF box(h.x() - kHandleHalf, h.y() - kHandleHalf, 2 * kHandleHalf, 2 * kHandleHalf);
        const bool chosen = Contains(selection_, i);
        painter.fillRect(box, chosen ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base));
        painter.setPen(palette().color(QPalette::Text));
        painter.drawRect(box);
    }
    if (gesture_ == TGesture::RubberBand) {
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlpha(40);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
        painter.setBrush(fill);
        painter.drawRect(QRect(pressAt_, pointerAt_).normalized());
        painter.setBrush(Qt::NoBrush);
    }

    QString caption = keys == 0 ? QString("No keys")
                                : QString("Key %1 of %2").arg(key_ + 1).arg(keys);
    if (keys > 1)
        caption += FollowsGameParameter() ? QString(", selected by the game parameter %1").arg(Number(game_))
                                          : QString(" (chosen; the game parameter is %1)").arg(Number(game_));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignTop | Qt::AlignRight, caption);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// ---- mouse and keys ----

void TCurveGraph::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::MiddleButton) {
        gesture_ = TGesture::Pan;
        pressAt_ = at;
        // Panning is computed from the view at the press, so the moves need not be added up.
        viewAtPress_ = view_;
        return;
    }
    if (event->button() != Qt::LeftButton || key_ >= KeyCount()) return QWidget::mousePressEvent(event);
    pressAt_ = pointerAt_ = at;
    const int handle = HandleAt(at);
    if (handle >= 0) {
        // Ctrl adds the handle to the selection, or takes it out when the button comes up unmoved.
        const bool adding = event->modifiers().testFlag(Qt::ControlModifier);
        // Whether to take the handle out is left to the release, because Ctrl held during a drag
        // means snapping to the grid.
        untoggle_ = adding && Contains(selection_, handle) ? handle : -1;
        // Pressing a handle that is already selected keeps the selection, so the whole group can
        // be dragged by any of its members.
        if (!Contains(selection_, handle)) {
            std::vector<int> chosen = adding ? selection_ : std::vector<int>{};
            chosen.push_back(handle);
            Select(chosen);
        }
        grabbed_ = handle;
        beforeGesture_ = animation_;
        gesture_ = TGesture::Drag;
    } else {
        const bool adding = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        // The band adds to this starting set on each move, so a handle is released again when the
        // band shrinks away from it.
        selectionBefore_ = adding ? selection_ : std::vector<int>{};
        selection_ = selectionBefore_;
        gesture_ = TGesture::RubberBand;
    }
    update();
}

void TCurveGraph::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    pointerAt_ = at;
    switch (gesture_) {
    case TGesture::Drag: {
        // Both ends go through the current view, so the distance stays right even if the wheel
        // zooms during the drag.
        const QPointF delta = ToGraph(at) - ToGraph(pressAt_);
        double dt = delta.x(), dv = delta.y();
        if (event->modifiers().testFlag(Qt::ShiftModifier)) {
            const QPoint moved = at - pressAt_;
            // The axis is judged in pixels, since time and value have different scales, and again
            // on each move; a tie keeps the time.
            if (std::abs(moved.x()) >= std::abs(moved.y()))
                dv = 0;
            else
                dt = 0;
        }
        if (event->modifiers().testFlag(Qt::ControlModifier)) {
            // The grabbed handle lands on the grid; the others keep their distance to it.
            const QPointF origin = std::visit(
                [this](const auto& a) {
                    const auto& p = PointsOf(a.Keys[static_cast<std::size_t>(key_)])[static_cast<std::size_t>(grabbed_)];
                    return QPointF(p.Time, ValueOf(p));
                },
                beforeGesture_);
            const double ts = TimeStep(), vs = ValueStep();
            // With a step of 0.2, a handle from 0.33 moved by 0.15 would reach 0.48; it snaps to
            // 0.4, so dt becomes 0.07. An axis without movement, such as one locked by Shift, is
            // not snapped.
            if (dt != 0) dt = std::round((origin.x() + dt) / ts) * ts - origin.x();
            if (dv != 0) dv = std::round((origin.y() + dv) / vs) * vs - origin.y();
        }
        PlaceSelected(dt, dv);
        update();
        emit Dragging(animation_);
        return;
    }
    case TGesture::RubberBand: {
        const QRectF band = QRectF(pressAt_, at).normalized();
        std::vector<int> chosen = selectionBefore_;
        for (int i = 0; i < PointCount(); ++i)
            if (band.contains(ToScreen(Point(i)))) chosen.push_back(i);
        Select(chosen);
        return;
    }
    case TGesture::Pan: {
        const double dx = static_cast<double>(at.x() - pressAt_.x()) / std::max(1, width()) * viewAtPress_.width();
        const double dy = static_cast<double>(at.y() - pressAt_.y()) / std::max(1, height()) * viewAtPress_.height();
        // The contents follow the pointer: 50 pixels to the right in a width of 200 with a span of
        // 2 move the left edge by -0.5. The value shift has the opposite sign because screen y
        // points down.
        SetView(viewAtPress_.translated(-dx, dy));
        return;
    }
    case TGesture::None: break;
    }
    QWidget::mouseMoveEvent(event);
}

void TCurveGraph::mouseReleaseEvent(QMouseEvent* event) {
    const TGesture ended = gesture_;
    // The middle button ends nothing but a pan, and a pan ends with no other button.
    if ((event->button() == Qt::MiddleButton) != (ended == TGesture::Pan) || ended == TGesture::None)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before Edited is emitted, so a handler that loads the animation back finds the
    // gesture finished.
    gesture_ = TGesture::None;
    update();
    if (ended != TGesture::Drag) return;
    if (!(animation_ == beforeGesture_))
        emit Edited(animation_);
    else if (untoggle_ >= 0 && (event->position().toPoint() - pressAt_).manhattanLength() <= 2) {
        std::vector<int> chosen = selection_;
        std::erase(chosen, untoggle_);
        Select(chosen);
    }
    untoggle_ = -1;
}

void TCurveGraph::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The first click of the pair has already selected a handle or cleared the selection; the
    // second must not go on as a gesture after a point is added.
    gesture_ = TGesture::None;
    const QPoint at = event->position().toPoint();
    if (HandleAt(at) >= 0) return;
    AddPointAt(static_cast<float>(ToGraph(at).x()));
}

void TCurveGraph::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // Some platforms report a wheel turned with a modifier key as horizontal, so that direction
    // counts when the vertical one is 0.
    const int notches = delta.y() != 0 ? delta.y() : delta.x();
    if (notches == 0) return;
    // A notch is 120 units: one forward scales the spans by 0.85 and one back by 1 / 0.85, which
    // cancels it exactly but for rounding. Finer devices give fractions of a notch.
    const double factor = std::pow(kWheelZoom, notches / 120.0);
    const Qt::KeyboardModifiers keys = event->modifiers();
    // Ctrl holds the time axis and Shift the value axis; with both held the view stays as it is.
    ZoomAround(event->position(), keys.testFlag(Qt::ControlModifier) ? 1.0 : factor,
               keys.testFlag(Qt::ShiftModifier) ? 1.0 : factor);
    event->accept();
}

void TCurveGraph::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && gesture_ == TGesture::Drag) {
        // The drag ends where it began; whoever followed it goes back too.
        animation_ = beforeGesture_;
        gesture_ = TGesture::None;
        update();
        // Edited is not emitted for a cancelled drag: the release that follows finds no gesture
        // and goes to the base class.
        emit Dragging(animation_);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TCurveGraph::focusNextPrevChild(bool next) {
    // Tab walks the handles; past the last (or before the first) the focus moves on.
    const int count = PointCount();
    const int current = selection_.size() == 1 ? selection_.front() : -1;
    // With 3 handles and none or several selected, Tab starts at 0 and Shift+Tab at 2. Tab from 2
    // gives 3, which is past the end; without handles either direction leaves at once.
    const int target = current < 0 ? (next ? 0 : count - 1) : current + (next ? 1 : -1);
    if (target < 0 || target >= count) {
        // Cleared so that the walk starts from an end again when the focus comes back.
        Select({});
        return QWidget::focusNextPrevChild(next);
    }
    Select({target});
    return true;
}

} // namespace sparkloom
