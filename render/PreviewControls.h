#pragma once
// What the preview window shows under its view: the line of playback and camera controls beside the
// readout, the lines that report missing textures, the particle budget and why Play did nothing, and
// the panel of playback buttons with the game-controlled parameter. It keeps no state of the preview:
// the form tells it what to show, and it reports what the user does through its signals.

#include "Gizmos.h"
#include "PreviewStore.h"
#include "Timeline.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace sparkloom {

/// The playback speeds offered, slowest first.
inline constexpr double kPlaybackSpeeds[] = {0.1, 0.25, 0.5, 1.0, 2.0, 4.0};

class TPreviewControls : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewControls(QWidget* parent = nullptr);

    // What the form shows; none of these emits a signal.
    /// Play reads "Play", "Pause" or "Resume"; Restart and Stop show only while an effect runs.
    void ShowPlayback(bool running, bool paused);
    void ShowLooping(bool loop);
    /// The speed kPlaybackSpeeds[index] (an index outside them changes nothing).
    void ShowSpeed(int index);
    /// The view menu's checks, and the readout line shown or hidden.
    void ShowViewOptions(bool grid, bool readout);
    /// The gizmos' checks in the view menu: all of them, each kind, and the selection's particles tinted.
    void ShowGizmoOptions(bool shown, const std::array<bool, kGizmoKinds>& kinds, bool tint);
    /// The camera's distance, the time and the game-controlled parameter as the store holds them.
    void ShowViewSettings(const TPreviewStore& settings);
    /// The range the game-controlled parameter's slider and edit offer; both are disabled when the
    /// range is empty.
    void ShowGameParameterRange(float lo, float hi);
    /// The previewed effect's time in seconds (the ruler's playhead is the form's to move).
    void ShowEffectTime(double seconds);
    /// How far the ruler reaches; an open-ended span shows the length box, whose value (the span's
    /// until the user sets one) is the ruler's length.
    void ShowTimelineSpan(const TTimelineSpan& span);
    TTimeline* Timeline() const { return timeline_; }
    QDoubleSpinBox* TimelineLengthEdit() const { return lengthEdit_; }
    void ShowReadout(const QString& text, const QString& toolTip);
    /// Lines on textures the preview cannot draw (hidden when there are none).
    void ShowTextureProblems(const QStringList& lines, const QString& toolTip);
    /// The line that says the particle budget holds emitters back.
    void ShowBudgetReached(bool reached, std::size_t liveBudget, std::size_t birthsPerEmitterStep);
    /// Why Play did nothing; an empty text hides the line.
    void ShowNotice(const QString& text);

signals:
    void PlayClicked();
    void RestartClicked();
    void StopClicked();
    void ResetCameraClicked();
    void StepClicked();
    void LoopToggled(bool loop);
    void SpeedChosen(int index);
    void FrameClicked();
    void GridToggled(bool on);
    void ReadoutToggled(bool on);
    void GizmosToggled(bool on);
    void GizmoKindToggled(TGizmoKind kind, bool on);
    void TintToggled(bool on);
    void BackgroundClicked();
    /// The camera's zoom (the edit shows its negative, the distance).
    void ZoomEdited(std::int32_t zoom);
    void TimeEdited(float time);
    void GameParameterEdited(float value);
    /// The user moved the ruler's playhead.
    void TimeScrubbed(double seconds);

private:
    void BuildButtons(QWidget* panel, QHBoxLayout* row);
    QWidget* BuildViewBar();
    void BuildStatusLines();
    QWidget* BuildTimelineRow();
    /// A group box with a slider and a spin box side by side, both raising `edited`; the object names
    /// are `name` followed by "Box", "Slider" and "Edit".
    QGroupBox* BuildSliderBox(QWidget* parent, const QString& caption, const QString& name, QSlider*& slider,
                              QDoubleSpinBox*& edit, void (TPreviewControls::*edited)(float));
    QGroupBox* BuildTimeBox(QWidget* parent);
    QGroupBox* BuildGameParameterBox(QWidget* parent);
    QWidget* BuildZoomBox(QWidget* parent);
    void GuardWheel();

    QPushButton* playButton_ = nullptr;
    QPushButton* restartButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QToolButton* stepButton_ = nullptr;
    QToolButton* loopButton_ = nullptr;
    QComboBox* speedEdit_ = nullptr;
    QLabel* effectTimeLabel_ = nullptr;
    QToolButton* viewButton_ = nullptr;
    QAction* gridAction_ = nullptr;
    QAction* readoutAction_ = nullptr;
    QAction* gizmosAction_ = nullptr;
    std::array<QAction*, kGizmoKinds> gizmoKindActions_{};
    QAction* tintAction_ = nullptr;
    QLabel* readoutLabel_ = nullptr;
    QSpinBox* zoomEdit_ = nullptr;
    QSlider* timeSlider_ = nullptr;
    QDoubleSpinBox* timeEdit_ = nullptr;
    QSlider* scriptSlider_ = nullptr;
    QDoubleSpinBox* scriptEdit_ = nullptr;
    QLabel* missingLabel_ = nullptr;
    QLabel* budgetLabel_ = nullptr;
    QLabel* noticeLabel_ = nullptr;
    TTimeline* timeline_ = nullptr;
    QWidget* lengthBox_ = nullptr;
    QDoubleSpinBox* lengthEdit_ = nullptr;
    bool lengthSetByUser_ = false;
};

} // namespace sparkloom
