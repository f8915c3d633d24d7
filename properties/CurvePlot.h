#pragma once
// A small read-only picture of an animated value beside its editor's caption: the value over the
// curve parameter at one game-controlled parameter, as a line for floats and curves and as a strip
// for colours.

#include "ALEDataTypes.h"

#include <QWidget>

#include <utility>
#include <variant>
#include <vector>

class QPainter;

namespace sparkloom {

/// Samples an animation at a fixed number of curve parameters from 0 to the end of its longest
/// key (twice that when a curve key loops, so that the repetition shows) and draws them. Every live
/// plot follows the preview's game parameter through SetGameParameterEverywhere.
class TCurvePlot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSampleCount = 64;

    explicit TCurvePlot(QWidget* parent = nullptr);
    ~TCurvePlot() override;
    TCurvePlot(const TCurvePlot&) = delete;
    TCurvePlot& operator=(const TCurvePlot&) = delete;

    /// Keep a copy of the animation; an equal one changes nothing.
    void SetAnimation(const TFloatAnimation& animation);
    void SetAnimation(const TColorAnimation& animation);
    void SetAnimation(const TCurveAnimation& animation);
    void SetGameParameter(float g);
    /// Every plot that exists now follows g. User-interface thread only.
    static void SetGameParameterEverywhere(float g);
    /// The same for a parameter that may move many times a second (a slider being dragged): the
    /// first change shows at once, later ones at most every kFollowIntervalMs, the last one always.
    /// Each repaint of a plot puts the whole window on the screen again beside the preview's view,
    /// so this keeps a moving parameter from costing the preview its frames.
    static void FollowGameParameter(float g);
    static constexpr int kFollowIntervalMs = 100;

    /// The sampled values of a float or curve (empty for a colour).
    const std::vector<float>& Samples() const { return values_; }
    /// The sampled colours of a colour animation (empty otherwise).
    const std::vector<TColor3>& ColorSamples() const { return colors_; }
    /// The curve parameters of the first and the last sample.
    std::pair<float, float> ParameterRange() const { return {0.0f, end_}; }
    float GameParameter() const { return game_; }
    /// A click on the plot raises Clicked; the pointer and the tool tip say so.
    void SetClickable(bool clickable);

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    template <class TAnimation> void Store(const TAnimation& animation);
    void Resample();
    void UpdateToolTip();
    void PaintLine(QPainter& painter, const QRectF& area) const;
    void PaintStrip(QPainter& painter, const QRectF& area) const;

    std::variant<std::monostate, TFloatAnimation, TColorAnimation, TCurveAnimation> animation_;
    float game_ = 0;
    float end_ = 1;
    bool clickable_ = false;
    std::vector<float> values_;
    std::vector<TColor3> colors_;
    // The finite samples' extremes, and the drawn value range (widened around a flat line).
    double lowest_ = 0, highest_ = 0;
    double bottom_ = 0, top_ = 1;
};

} // namespace sparkloom
