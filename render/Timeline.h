#pragma once
// The time ruler under the preview: seconds of the previewed effect with a playhead at its time.
// Dragging, clicking or the keys move the playhead and ask for the effect at that time; the ruler
// itself keeps no state of the preview.

#include <QWidget>

namespace sparkloom {

struct TEffect;

/// The ruler is at least this long.
inline constexpr double kMinTimelineSeconds = 5.0;

/// How far the ruler reaches for an effect: its longest emitter life span, at least
/// kMinTimelineSeconds; open-ended when an emitter never expires (the user then sets the length).
struct TTimelineSpan {
    double Seconds = kMinTimelineSeconds;
    bool OpenEnded = false;
    bool operator==(const TTimelineSpan&) const = default;
};
TTimelineSpan TimelineSpan(const TEffect& effect);

class TTimeline : public QWidget {
    Q_OBJECT
public:
    explicit TTimeline(QWidget* parent = nullptr);

    // What the preview shows; none of these emits a signal.
    void SetLength(double seconds, bool openEnded);
    double Length() const { return length_; }
    bool OpenEnded() const { return openEnded_; }
    /// The playhead (clamped to the ruler).
    void ShowTime(double seconds);
    double Time() const { return time_; }

    /// The time under x, on the ruler's 0.01 s steps, and the x of a time.
    double TimeAt(int x) const;
    int XOf(double seconds) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// The user moved the playhead to seconds (while dragging, at every move).
    void Scrubbed(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void MoveTo(double seconds);
    /// Seconds between labelled ticks, so that labels keep apart at the current width.
    double TickSpacing() const;

    double length_ = kMinTimelineSeconds;
    bool openEnded_ = false;
    double time_ = 0;
    bool dragging_ = false;
};

} // namespace sparkloom
