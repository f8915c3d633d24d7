/*
 * Measures how long an effect runs and shows that length as a ruler with a playhead the user can
 * move. Mouse positions become times through TimeAt, and painting turns times back into positions
 * through XOf, both over the width left between the margins. User input ends in MoveTo, which
 * emits Scrubbed, while SetLength and ShowTime change the same state silently, so an owner can
 * feed the current time back without a loop.
 */
#include "Timeline.h"

#include "ALELibrary.h"
#include "ALENodes.h"
#include "SimulationTypes.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace sparkloom {

namespace {

constexpr int kMargin = 10; // room for the playhead's head and the first and last label
constexpr int kHeight = 30;

} // namespace

// Emitters with life spans of 3, 12 and infinity give 12 seconds and open-ended. NaN and negative
// infinity fail both tests and count for nothing, and a finite span below the minimum leaves
// Seconds as it is.
TTimelineSpan TimelineSpan(const TEffect& effect) {
    TTimelineSpan span;
    for (const auto& emitter : effect.Emitters) {
        if (emitter->Node == nullptr) continue;
        const float lifespan = emitter->Node->Basic.Lifespan;
        if (std::isinf(lifespan) && lifespan > 0)
            span.OpenEnded = true;
        else if (std::isfinite(lifespan))
            span.Seconds = std::max(span.Seconds, static_cast<double>(lifespan));
    }
    return span;
}

TTimeline::TTimeline(QWidget* parent) : QWidget(parent) {
    setObjectName("Timeline");
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip("Effect time: drag or click to see the effect at that time (Left and Right move by 0.1 s, "
               "with Shift by 1 s; Home and End go to the ends)");
}

QSize TTimeline::sizeHint() const {
    return {400, kHeight};
}

QSize TTimeline::minimumSizeHint() const {
    return {120, kHeight};
}

void TTimeline::SetLength(double seconds, bool openEnded) {
    // The length stays above zero because XOf and TickSpacing divide by it.
    const double length = std::isfinite(seconds) && seconds > 0 ? seconds : kMinTimelineSeconds;
    if (length == length_ && openEnded == openEnded_) return;
    length_ = length;
    openEnded_ = openEnded;
    time_ = std::min(time_, length_);
    update();
}

void TTimeline::ShowTime(double seconds) {
    // NaN would pass through the clamp unchanged, so non-finite times become 0 first.
    const double time = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, length_);
    if (time == time_) return;
    time_ = time;
    update();
}

// At width 420 and length 5 the span is 400 pixels, so x = 110 gives 100 / 400 * 5 = 1.25 s.
// Positions in the margins clamp to the ends. The last min matters when the length is no whole
// number of steps: 5.006 would round up to 5.01, past the end.
double TTimeline::TimeAt(int x) const {
    const int span = std::max(1, width() - 2 * kMargin);
    const double t = static_cast<double>(x - kMargin) / span * length_;
    const double steps = std::round(std::clamp(t, 0.0, length_) / SimulationStep);
    return std::min(steps * SimulationStep, length_);
}

int TTimeline::XOf(double seconds) const {
    const int span = std::max(1, width() - 2 * kMargin);
    return kMargin + static_cast<int>(std::lround(seconds / length_ * span));
}

double TTimeline::TickSpacing() const {
    // The smallest of 0.1, 0.2, 0.5, 1, 2, 5 ... seconds whose labels stand at least 50 pixels apart.
    const double pixelsPerSecond = std::max(1, width() - 2 * kMargin) / length_;
    // With 80 pixels per second, 0.5 s gives 40 pixels and is refused, and 1 s gives 80 and is
    // taken. The decade limit ends the search for extremely long rulers.
    for (double decade = 0.1;; decade *= 10)
        for (const double factor : {1.0, 2.0, 5.0})
            if (decade * factor * pixelsPerSecond >= 50 || decade > 1e6) return decade * factor;
}

void TTimeline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QColor ink = palette().color(QPalette::Text);
    const int baseline = height() - 6;
    painter.setPen(ink);
    painter.drawLine(kMargin, baseline, width() - kMargin, baseline);

    const double spacing = TickSpacing();
    const QFontMetrics metrics(font());
    for (int i = 0;; ++i) {
        // Multiplying instead of adding up keeps rounding errors from growing along the ruler; the
        // small tolerance below keeps a tick that falls on the very end.
        const double t = i * spacing;
        if (t > length_ + 1e-9) break;
        const int x = XOf(t);
        painter.drawLine(x, baseline - 6, x, baseline);
        const QString label = QString::number(t, 'g', 6) + (i == 0 ? " s" : "");
        const int w = metrics.horizontalAdvance(label);
        // The first and last labels are pushed inward so that they are not cut off at the widget's
        // edges.
        const int left = std::clamp(x - w / 2, 0, std::max(0, width() - w));
        painter.drawText(left, baseline - 8, label);
        for (int minor = 1; minor < 5; ++minor) {
            const double m = t + minor * spacing / 5;
            if (m > length_) break;
            const int mx = XOf(m);
            painter.drawLine(mx, baseline - 3, mx, baseline);
        }
    }
    if (openEnded_) {
        // The effect goes on past the ruler: the line ends in an arrow.
        const int end = width() - kMargin;
        painter.drawLine(end, baseline, end - 5, baseline - 3);
        painter.drawLine(end, baseline, end - 5, baseline + 3);
    }

    const int x = XOf(time_);
    const QColor head = hasFocus() ? palette().color(QPalette::Highlight) : QColor(200, 40, 40);
    painter.setPen(QPen(head, 2));
    painter.drawLine(x, 4, x, height() - 1);
    QPainterPath marker;
    marker.moveTo(x - 5, 0);
    marker.lineTo(x + 5, 0);
    marker.lineTo(x, 6);
    marker.closeSubpath();
    painter.fillPath(marker, head);
}

// Emits even when the time is unchanged, so a click on the playhead asks for that time again.
void TTimeline::MoveTo(double seconds) {
    const double time = std::clamp(seconds, 0.0, length_);
    time_ = time;
    update();
    emit Scrubbed(time);
}

void TTimeline::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    MoveTo(TimeAt(event->position().toPoint().x()));
}

void TTimeline::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    const double time = TimeAt(event->position().toPoint().x());
    // Several pixels can fall on one simulation step; those moves emit nothing.
    if (time != time_) MoveTo(time);
}

void TTimeline::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void TTimeline::keyPressEvent(QKeyEvent* event) {
    const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? 1.0 : 0.1;
    // Whole steps of the simulation: 0.1 s is ten of them, whatever the binary fraction says.
    const auto at = [](double t) { return std::round(t / SimulationStep) * SimulationStep; };
    switch (event->key()) {
    // Stepping past either end is left to the clamp in MoveTo: Left at 0.05 s goes to 0.
    case Qt::Key_Left: MoveTo(at(time_ - step)); break;
    case Qt::Key_Right: MoveTo(at(time_ + step)); break;
    case Qt::Key_PageUp: MoveTo(at(time_ - 1.0)); break;
    case Qt::Key_PageDown: MoveTo(at(time_ + 1.0)); break;
    case Qt::Key_Home: MoveTo(0); break;
    // Not rounded to a step, so the playhead reaches the exact end.
    case Qt::Key_End: MoveTo(length_); break;
    // Returns before the accept below, so unhandled keys can still reach the parent widget.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

} // namespace sparkloom
