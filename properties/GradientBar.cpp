/*
 * Draws a colour key as a gradient with a triangular handle under each stop, and edits it by
 * mouse, keyboard and context menu. Handlers change key_ in place and then emit Edited; a drag
 * emits Dragging on every move and reports its result once, on release. SetKey replaces the key
 * without emitting anything. Painting and hit testing share the mapping between time and pixels in
 * TimeAt and XOf, which both depend on Span. The index selected_ is -1 when no stop is chosen, and
 * the editing methods do nothing in that case.
 */
#include "GradientBar.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace sparkloom {

namespace {

constexpr int kMargin = 8;        // room for the first and last handle
constexpr int kBarHeight = 20;
constexpr int kHandleHeight = 10;
constexpr int kPickDistance = 7;  // pixels from a handle that still take it
constexpr int kOffBarDistance = 30; // pixels below or above the widget that remove a dragged stop
constexpr float kKeyStep = 0.01f;

// Limits a stored colour to what the screen can show, without touching the key: channels of 2.0,
// 0.5 and NaN become 1.0, 0.5 and 0.
QColor Shown(const std::array<float, 3>& c) {
    auto channel = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
    return QColor::fromRgbF(channel(c[0]), channel(c[1]), channel(c[2]));
}

} // namespace

// The colour is evaluated before the insertion, so the new stop starts with the colour the key
// already gives at that time. It goes in front of the first stop with a later time, hence behind
// stops of equal time: adding 0.5 to stops at 0, 0.5 and 1 returns index 2.
int AddColorStop(TColorKey& key, float time) {
    const TColor3 c = key.Evaluate(time);
    const auto at = std::find_if(key.Values.begin(), key.Values.end(),
                                 [time](const TTimeValue3f& v) { return v.Time > time; });
    const auto inserted = key.Values.insert(at, TTimeValue3f{time, {c.R, c.G, c.B}});
    return static_cast<int>(inserted - key.Values.begin());
}

TGradientBar::TGradientBar(QWidget* parent) : QWidget(parent) {
    setObjectName("GradientBar");
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip("Drag a stop to move it; double click the bar to add one, a stop to choose its colour; drag "
               "a stop off the bar or press Delete to remove it; Left and Right move the selected stop. With an "
               "Alpha beside the colour, the lower half shows the colour with it over a checkerboard");
    // The chooser is a replaceable callback. It returns false on cancel and leaves the passed
    // colour as it was; ChooseSelectedColour relies on the result.
    ChooseColour = [this](QColor& colour) {
        const QColor chosen = QColorDialog::getColor(colour, this, "Colour");
        if (!chosen.isValid()) return false;
        colour = chosen;
        return true;
    };
}

QSize TGradientBar::sizeHint() const {
    // With the fixed vertical policy this makes the widget 20 + 10 + 4 = 34 pixels high.
    return {300, kBarHeight + kHandleHeight + 4};
}

QSize TGradientBar::minimumSizeHint() const {
    return {100, kBarHeight + kHandleHeight + 4};
}

void TGradientBar::SetKey(const TColorKey& key) {
    key_ = key;
    if (selected_ >= static_cast<int>(key_.Values.size())) selected_ = -1;
    // A running drag ends here, since beforeDrag_ and dragSpan_ belong to the replaced key.
    dragging_ = false;
    update();
}

void TGradientBar::SetAlpha(const std::optional<TFloatKey>& alpha) {
    if (alpha == alpha_) return;
    alpha_ = alpha;
    update();
}

QRect TGradientBar::AlphaRect() const {
    // The empty rectangle tells paintEvent that there is no alpha half. Otherwise the bar's rows 1
    // to 20 are split so that rows 11 to 20 show the alpha.
    if (!alpha_) return {};
    const QRect bar = BarRect();
    const int top = bar.top() + bar.height() / 2;
    return {bar.left(), top, bar.width(), bar.bottom() - top + 1};
}

void TGradientBar::Select(int index) {
    // An index outside the key clears the selection, so callers may pass StopAt's -1 directly.
    selected_ = index >= 0 && index < static_cast<int>(key_.Values.size()) ? index : -1;
    update();
}

// The time at the bar's right end: the largest finite stop time, but at least 1. During a drag it
// stays frozen. Otherwise, with the last stop at 2 dragged to the middle, the span would shrink to
// 1 and the stop would jump back to the right end under the pointer.
float TGradientBar::Span() const {
    if (dragging_) return dragSpan_;
    float span = 1;
    for (const auto& v : key_.Values)
        if (std::isfinite(v.Time)) span = std::max(span, v.Time);
    return span;
}

QRect TGradientBar::BarRect() const {
    // The width is kept at 1 or more because TimeAt divides by it.
    return {kMargin, 1, std::max(1, width() - 2 * kMargin), kBarHeight};
}

// In a widget 316 pixels wide the bar starts at 8 and is 300 wide, so x = 158 gives 150 / 300 =
// 0.5, which is time 1 when the span is 2. Positions beside the bar give 0 or the span.
float TGradientBar::TimeAt(int x) const {
    const QRect bar = BarRect();
    const float f = static_cast<float>(x - bar.left()) / static_cast<float>(bar.width());
    return std::clamp(f, 0.0f, 1.0f) * Span();
}

// The inverse of TimeAt: time 1 in a span of 2 gives 8 + 150 = 158 on that same bar. A stop whose
// time is not finite gets its handle at the left end, where it can still be picked.
int TGradientBar::XOf(float time) const {
    const QRect bar = BarRect();
    const float f = std::isfinite(time) ? std::clamp(time / Span(), 0.0f, 1.0f) : 0.0f;
    return bar.left() + static_cast<int>(std::lround(f * static_cast<float>(bar.width())));
}

QPoint TGradientBar::HandleOf(int index) const {
    return {XOf(key_.Values[static_cast<std::size_t>(index)].Time), BarRect().bottom() + kHandleHeight / 2 + 1};
}

int TGradientBar::StopAt(QPoint point) const {
    int best = -1;
    // Starting one above the limit lets a handle exactly 7 pixels away count. The strict
    // comparison below gives the lowest index when several stops are equally near.
    int bestDistance = kPickDistance + 1;
    for (int i = 0; i < static_cast<int>(key_.Values.size()); ++i) {
        const QPoint handle = HandleOf(i);
        const int distance = std::abs(handle.x() - point.x());
        // Anywhere over the handle's column, on the bar or under it.
        if (distance < bestDistance && point.y() <= handle.y() + kHandleHeight) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void TGradientBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect bar = BarRect();
    // Every column shows what the evaluation gives at its time.
    const QRect alpha = AlphaRect();
    constexpr int kChecker = 5;
    for (int x = bar.left(); x <= bar.right(); ++x) {
        const float t = TimeAt(x);
        const TColor3 c = key_.Evaluate(t);
        const QColor colour = Shown({c.R, c.G, c.B});
        painter.setPen(colour);
        painter.drawLine(x, bar.top(), x, alpha.isEmpty() ? bar.bottom() : alpha.top() - 1);
        if (alpha.isEmpty()) continue;
        // The colour as the game blends it with what lies behind: over light and dark squares.
        const float a = alpha_->Evaluate(t);
        const double opacity = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0;
        for (int y = alpha.top(); y <= alpha.bottom(); y += kChecker) {
            // Squares alternate in both directions, starting with the dark 120. A full channel at
            // opacity 0.25 over a light square gives 0.25 * 255 + 0.75 * 200 = 213.75, drawn as
            // 214.
            const int behind = ((x - bar.left()) / kChecker + (y - alpha.top()) / kChecker) % 2 ? 200 : 120;
            const auto mix = [&](double channel) {
                return static_cast<int>(std::lround(opacity * channel * 255 + (1 - opacity) * behind));
            };
            painter.setPen(QColor(mix(colour.redF()), mix(colour.greenF()), mix(colour.blueF())));
            painter.drawLine(x, y, x, std::min(alpha.bottom(), y + kChecker - 1));
        }
    }
    painter.setPen(palette().color(QPalette::Mid));
    // A one pixel outline extends one pixel beyond the given width and height, so the rectangle is
    // shrunk to keep it on the bar.
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    for (int i = 0; i < static_cast<int>(key_.Values.size()); ++i) {
        const QPoint h = HandleOf(i);
        QPainterPath handle;
        handle.moveTo(h.x(), bar.bottom() + 1);
        handle.lineTo(h.x() + 5, h.y() + kHandleHeight / 2);
        handle.lineTo(h.x() - 5, h.y() + kHandleHeight / 2);
        handle.closeSubpath();
        const bool chosen = i == selected_;
        QColor fill = Shown(key_.Values[static_cast<std::size_t>(i)].Value);
        // The faded handle announces that releasing the button now removes the stop.
        if (chosen && offBar_) fill.setAlpha(80);
        painter.fillPath(handle, fill);
        painter.setPen(QPen(chosen ? palette().color(QPalette::Highlight) : palette().color(QPalette::Text),
                            chosen && hasFocus() ? 2 : 1));
        painter.drawPath(handle);
    }
}

void TGradientBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const int stop = StopAt(event->position().toPoint());
    Select(stop);
    if (stop < 0) return;
    beforeDrag_ = key_;
    // Must be read before dragging_ is set, because from then on Span returns dragSpan_ itself.
    dragSpan_ = Span();
    dragging_ = true;
    offBar_ = false;
}

void TGradientBar::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || selected_ < 0) return QWidget::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    // With a height of 34 the stop counts as off the bar from y = 65 downwards or y = -31 upwards.
    // A key's only stop never does, so a drag cannot empty the key.
    offBar_ = (at.y() < -kOffBarDistance || at.y() > height() + kOffBarDistance) && key_.Values.size() > 1;
    // Only the time changes; the stop keeps its index, so selected_ names the same stop throughout
    // the drag.
    key_.Values[static_cast<std::size_t>(selected_)].Time = TimeAt(at.x());
    update();
    emit Dragging(key_);
}

void TGradientBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return QWidget::mouseReleaseEvent(event);
    // Cleared first, so that the next repaint scales the bar to the new times again.
    dragging_ = false;
    if (offBar_) {
        offBar_ = false;
        RemoveSelected();
        return;
    }
    update();
    // A plain click on a stop leaves the key equal to the copy taken at the press and so reports
    // no edit.
    if (!(key_ == beforeDrag_)) emit Edited(key_);
}

void TGradientBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Ends any drag, so that the release following the double click is not taken for the end of
    // one.
    dragging_ = false;
    const int stop = StopAt(event->position().toPoint());
    if (stop >= 0) {
        Select(stop);
        ChooseSelectedColour();
        return;
    }
    if (!BarRect().contains(event->position().toPoint())) return;
    Select(AddColorStop(key_, TimeAt(event->position().toPoint().x())));
    emit Edited(key_);
}

void TGradientBar::MoveSelected(float time) {
    if (selected_ < 0) return;
    const float clamped = std::max(0.0f, time);
    auto& stop = key_.Values[static_cast<std::size_t>(selected_)];
    if (stop.Time == clamped) return;
    stop.Time = clamped;
    update();
    emit Edited(key_);
}

void TGradientBar::RemoveSelected() {
    if (selected_ < 0 || key_.Values.size() <= 1) {
        update();
        return;
    }
    key_.Values.erase(key_.Values.begin() + selected_);
    // The selection passes to the stop that follows, or to the new last one: removing index 1 of
    // three keeps 1, removing index 2 gives 1.
    selected_ = std::min(selected_, static_cast<int>(key_.Values.size()) - 1);
    update();
    emit Edited(key_);
}

void TGradientBar::ChooseSelectedColour() {
    if (selected_ < 0 || !ChooseColour) return;
    auto& stop = key_.Values[static_cast<std::size_t>(selected_)];
    const QColor shown = Shown(stop.Value);
    QColor colour = shown;
    // The same colour back (or a cancel) keeps the stored channels, also those above 1.
    if (!ChooseColour(colour) || colour == shown) return;
    // A different colour replaces all three channels, so a stored value above 1 does not survive
    // in any of them.
    stop.Value = {static_cast<float>(colour.redF()), static_cast<float>(colour.greenF()),
                  static_cast<float>(colour.blueF())};
    update();
    emit Edited(key_);
}

void TGradientBar::contextMenuEvent(QContextMenuEvent* event) {
    const int stop = StopAt(event->pos());
    // A right click away from the stops keeps the selection, so the entries below can still act on
    // the stop chosen earlier.
    if (stop >= 0) Select(stop);
    // Taken from the click, not from where the pointer is when the entry is triggered.
    const float at = TimeAt(event->pos().x());
    QMenu menu(this);
    // The keys shown are those the bar takes while it has the focus.
    const auto entry = [&menu](const QString& text, const QKeySequence& keys, bool enabled, auto handler) {
        QAction* action = menu.addAction(text, handler);
        action->setShortcut(keys);
        action->setEnabled(enabled);
        return action;
    };
    const bool chosen = selected_ >= 0;
    entry("Add Stop Here", QKeySequence(), true, [this, at] {
        Select(AddColorStop(key_, at));
        emit Edited(key_);
    });
    entry("Choose Colour ...", QKeySequence(Qt::Key_Return), chosen, [this] { ChooseSelectedColour(); });
    entry("Delete Stop", QKeySequence(Qt::Key_Delete), chosen && key_.Values.size() > 1, [this] { RemoveSelected(); });
    menu.addSeparator();
    const auto move = [this](float by) {
        if (selected_ < 0) return;
        const float time = key_.Values[static_cast<std::size_t>(selected_)].Time;
        MoveSelected(std::round((time + by) / kKeyStep) * kKeyStep);
    };
    entry("Move Earlier by 0.01", QKeySequence(Qt::Key_Left), chosen, [move] { move(-kKeyStep); });
    entry("Move Later by 0.01", QKeySequence(Qt::Key_Right), chosen, [move] { move(kKeyStep); });
    entry("Move Earlier by 0.1", QKeySequence(Qt::SHIFT | Qt::Key_Left), chosen, [move] { move(-10 * kKeyStep); });
    entry("Move Later by 0.1", QKeySequence(Qt::SHIFT | Qt::Key_Right), chosen, [move] { move(10 * kKeyStep); });
    menu.addSeparator();
    // Unlike the Tab key, which leaves the bar after the last stop, these two entries wrap around.
    // In an empty key Select turns either target into no selection.
    entry("Next Stop", QKeySequence(Qt::Key_Tab), true, [this] {
        Select(selected_ + 1 < static_cast<int>(key_.Values.size()) ? selected_ + 1 : 0);
    });
    entry("Previous Stop", QKeySequence(Qt::SHIFT | Qt::Key_Tab), true, [this] {
        Select(selected_ > 0 ? selected_ - 1 : static_cast<int>(key_.Values.size()) - 1);
    });
    menu.exec(event->globalPos());
}

void TGradientBar::keyPressEvent(QKeyEvent* event) {
    const float step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 * kKeyStep : kKeyStep;
    // The 0 only fills in when nothing is selected; MoveSelected then ignores the request.
    const float time = selected_ >= 0 ? key_.Values[static_cast<std::size_t>(selected_)].Time : 0;
    // Whole hundredths, whatever the binary fraction of the stored time.
    const auto at = [](float t) { return std::round(t / kKeyStep) * kKeyStep; };
    switch (event->key()) {
    // From a stored 0.333 Left gives 0.32 and Right gives 0.34; with Shift, Right gives 0.43.
    case Qt::Key_Left: MoveSelected(at(time - step)); break;
    case Qt::Key_Right: MoveSelected(at(time + step)); break;
    case Qt::Key_Delete: RemoveSelected(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: ChooseSelectedColour(); break;
    // Returns before accept(), leaving the base class to decide whether the key travels on to the
    // parents.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

bool TGradientBar::focusNextPrevChild(bool next) {
    // Tab walks the stops; past the last (or before the first) the focus moves on.
    const int count = static_cast<int>(key_.Values.size());
    // With three stops and none selected, Tab goes to 0, 1 and 2 and then leaves, while Shift+Tab
    // enters at 2. An empty key puts the target out of range at once, so the focus passes straight
    // through.
    const int target = selected_ < 0 ? (next ? 0 : count - 1) : selected_ + (next ? 1 : -1);
    if (target < 0 || target >= count) {
        // Clearing the selection lets the next entry by Tab start from an end again.
        Select(-1);
        return QWidget::focusNextPrevChild(next);
    }
    Select(target);
    // Returning true tells Qt that the request is handled, so the focus stays on the bar.
    return true;
}

} // namespace sparkloom
