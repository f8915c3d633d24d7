/*
 * Draws a small preview of an animation over the curve parameter: a line for float and curve
 * animations, a color strip for color ones. A new animation or game parameter runs Resample, which
 * caches the samples, their range and the tooltip, so painting only reads the cache. Live plots
 * are listed in one static vector, through which a game parameter reaches them all;
 * FollowGameParameter limits how often that happens.
 */
#include "CurvePlot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QTimer>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace sparkloom {

namespace {

constexpr int kPlotWidth = 72;
constexpr int kPlotHeight = 16;

// Plots come and go with their editors, all on the user-interface thread.
std::vector<TCurvePlot*>& LivePlots() {
    static std::vector<TCurvePlot*> plots;
    return plots;
}

// Times of no use as a range end (NaN, infinite) are left out.
void Widen(float& largest, float time) {
    // Callers start at 0, so negative times never widen the range either.
    if (std::isfinite(time) && time > largest) largest = time;
}

// Only the times of the values inside the keys count, not the outer keys' own. The result is 0
// without a usable time, which Resample turns into a range of 1.
float LargestTime(const TFloatAnimation& animation) {
    float largest = 0;
    for (const auto& key : animation.Keys)
        for (const auto& value : key.Values) Widen(largest, value.Time);
    return largest;
}

float LargestTime(const TColorAnimation& animation) {
    float largest = 0;
    for (const auto& key : animation.Keys)
        for (const auto& value : key.Values) Widen(largest, value.Time);
    return largest;
}

// A looping key shows its repetition only past its own length, so the range doubles then.
float LargestTime(const TCurveAnimation& animation) {
    float largest = 0;
    bool loops = false;
    for (const auto& key : animation.Keys) {
        Widen(largest, key.Length);
        // The unsigned comparison counts every mode from Reset upward as looping.
        loops = loops || static_cast<std::uint16_t>(key.Loop) >= static_cast<std::uint16_t>(TLoop::Reset);
    }
    // One looping key doubles the range for all: lengths 2 and 3 give 6. If doubling overflows to
    // infinity, the plain length stays.
    return loops && std::isfinite(2 * largest) ? 2 * largest : largest;
}

bool IsFinite(const TColor3& c) {
    return std::isfinite(c.R) && std::isfinite(c.G) && std::isfinite(c.B);
}

QString Number(double value) {
    return QString::number(value, 'g', 6);
}

} // namespace

TCurvePlot::TCurvePlot(QWidget* parent) : QWidget(parent), game_(CurrentGameParameter()) {
    setObjectName("CurvePlot");
    setFixedSize(kPlotWidth, kPlotHeight);
    LivePlots().push_back(this);
    Resample();
}

TCurvePlot::~TCurvePlot() {
    // SetGameParameterEverywhere calls through these raw pointers, so a plot must leave the list
    // before it is gone.
    std::erase(LivePlots(), this);
}

void TCurvePlot::SetAnimation(const TFloatAnimation& animation) {
    Store(animation);
}

void TCurvePlot::SetAnimation(const TColorAnimation& animation) {
    Store(animation);
}

void TCurvePlot::SetAnimation(const TCurveAnimation& animation) {
    Store(animation);
}

template <class TAnimation> void TCurvePlot::Store(const TAnimation& animation) {
    const auto* held = std::get_if<TAnimation>(&animation_);
    // An equal animation of the same type needs no new samples; get_if gives null when another
    // type is held.
    if (held != nullptr && *held == animation) return;
    // The copy also brings the curve keys' lengths up to date with their points.
    animation_.template emplace<TAnimation>(animation);
    Resample();
    update();
}

void TCurvePlot::SetGameParameter(float g) {
    // Comparing bits lets an unchanged NaN count as equal, which == would not, so it does not
    // resample on every call.
    if (std::bit_cast<std::uint32_t>(g) == std::bit_cast<std::uint32_t>(game_)) return;
    game_ = g;
    Resample();
    update();
}

void TCurvePlot::SetGameParameterEverywhere(float g) {
    for (TCurvePlot* plot : LivePlots()) plot->SetGameParameter(g);
}

// Applies the first value at once and later ones at most once per interval, ending with the
// newest. With an interval of 50 ms, a call 20 ms after the last application sets a timer for 30
// ms, and calls until then only replace pending.
void TCurvePlot::FollowGameParameter(float g) {
    static QElapsedTimer last;
    static float pending = 0;
    static bool scheduled = false;
    pending = g;
    if (scheduled) return; // the scheduled application takes the newest value
    if (!last.isValid() || last.elapsed() >= kFollowIntervalMs) {
        last.start();
        SetGameParameterEverywhere(g);
        return;
    }
    scheduled = true;
    // The application object is the timer's context, so the call does not depend on any one plot
    // staying alive.
    QTimer::singleShot(kFollowIntervalMs - static_cast<int>(last.elapsed()), QCoreApplication::instance(), [] {
        scheduled = false;
        last.start();
        SetGameParameterEverywhere(pending);
    });
}

void TCurvePlot::Resample() {
    values_.clear();
    colors_.clear();
    end_ = 1;
    std::visit(
        [this](const auto& animation) {
            using T = std::decay_t<decltype(animation)>;
            if constexpr (!std::is_same_v<T, std::monostate>) {
                const float largest = LargestTime(animation);
                end_ = largest > 0 ? largest : 1.0f;
                for (int i = 0; i < kSampleCount; ++i) {
                    // The ratio is exactly 1 for the last index, so the samples include both 0 and
                    // end_.
                    const float p = end_ * (static_cast<float>(i) / (kSampleCount - 1));
                    if constexpr (std::is_same_v<T, TColorAnimation>)
                        colors_.push_back(animation.ValueAt(p, game_));
                    else
                        values_.push_back(animation.ValueAt(p, game_));
                }
            }
        },
        animation_);

    bool any = false;
    for (float v : values_) {
        if (!std::isfinite(v)) continue;
        // The first finite sample sets both limits, replacing those of the previous animation.
        lowest_ = any ? std::min<double>(lowest_, v) : v;
        highest_ = any ? std::max<double>(highest_, v) : v;
        any = true;
    }
    if (!any) lowest_ = highest_ = 0;
    // A flat line (or one that only wobbles by rounding) is drawn across the middle, not as noise
    // blown up to the full height.
    const double scale = std::max(std::abs(lowest_), std::abs(highest_));
    // A constant 4 gets the range 2 to 6, and a constant 0 gets -1 to 1. Either branch leaves top_
    // above bottom_, which PaintLine needs for its division.
    if (highest_ - lowest_ <= scale * 1e-5) {
        const double half = scale > 0 ? scale / 2 : 1;
        bottom_ = (lowest_ + highest_) / 2 - half;
        top_ = (lowest_ + highest_) / 2 + half;
    } else {
        bottom_ = lowest_;
        top_ = highest_;
    }
    UpdateToolTip();
}

void TCurvePlot::UpdateToolTip() {
    const bool color = std::holds_alternative<TColorAnimation>(animation_);
    QString text = QString("%1 over the curve parameter at game parameter %2\ncurve parameter %3 to %4")
                       .arg(color ? "Color" : "Value", Number(game_), Number(0), Number(end_));
    if (!color) {
        // Samples without a finite value also leave both limits at 0, so they are checked again
        // here to tell them from a real 0.
        const bool any =
            std::any_of(values_.begin(), values_.end(), [](float v) { return std::isfinite(v); });
        text += any ? QString(", value %1 to %2").arg(Number(lowest_), Number(highest_))
                    : QString(", value not a number");
    }
    if (clickable_) text += color ? "\nClick to edit the gradient" : "\nClick to edit the graph";
    setToolTip(text);
}

void TCurvePlot::SetClickable(bool clickable) {
    clickable_ = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    UpdateToolTip();
}

void TCurvePlot::mousePressEvent(QMouseEvent* event) {
    // The base class ignores the press, which lets it travel on to the parent widget.
    if (!clickable_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    emit Clicked();
}

void TCurvePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QRectF inside = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Resample fills at most one of the two sample lists, so a non-empty colors_ means a color
    // animation.
    if (!colors_.empty())
        PaintStrip(painter, inside);
    else
        PaintLine(painter, inside.adjusted(1, 1, -1, -1));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TCurvePlot::PaintLine(QPainter& painter, const QRectF& area) const {
    // Also keeps the unsigned size() - 1 below from wrapping around.
    if (values_.empty()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Text), 1));
    const double step = area.width() / (values_.size() - 1);
    const double span = top_ - bottom_;
    // A sample that is not a number ends the stretch of line it would have joined.
    QPolygonF stretch;
    auto flush = [&] {
        // A lone sample between two gaps has no line to belong to and would vanish without a
        // point.
        if (stretch.size() == 1) painter.drawPoint(stretch.front());
        if (stretch.size() > 1) painter.drawPolyline(stretch);
        stretch.clear();
    };
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (!std::isfinite(values_[i])) {
            flush();
            continue;
        }
        // Screen y grows downward, hence the subtraction: 4 in a range of 2 to 6 lands halfway up.
        const double y = area.bottom() - (values_[i] - bottom_) / span * area.height();
        stretch << QPointF(area.left() + step * static_cast<double>(i), y);
    }
    flush();
}

void TCurvePlot::PaintStrip(QPainter& painter, const QRectF& area) const {
    QLinearGradient gradient(area.left(), 0, area.right(), 0);
    bool any = false;
    for (std::size_t i = 0; i < colors_.size(); ++i) {
        const TColor3& c = colors_[i];
        // A skipped color leaves no gap, unlike in the line: the gradient blends across from its
        // neighbors. The check also keeps NaN out of the clamps below.
        if (!IsFinite(c)) continue;
        const QColor shown = QColor::fromRgbF(std::clamp(c.R, 0.0f, 1.0f), std::clamp(c.G, 0.0f, 1.0f),
                                              std::clamp(c.B, 0.0f, 1.0f));
        gradient.setColorAt(static_cast<double>(i) / static_cast<double>(colors_.size() - 1), shown);
        any = true;
    }
    // Without stops, QGradient would paint black to white, a strip no sample stands for.
    if (any) painter.fillRect(area, gradient);
}

} // namespace sparkloom
