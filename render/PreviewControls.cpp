/*
 * Builds the controls around a preview and carries values in both directions between them and
 * their owner. The constructor creates the widgets and wires them; afterwards the Show methods
 * only change what exists, so they rely on construction being complete. User input leaves as this
 * class's signals, while a Show method that sets an input blocks that widget's signals first, so a
 * value pushed in never comes back as an edit. Units change on the way: sliders hold hundredths of
 * a value and the zoom edit holds the negated zoom. The one choice remembered here is whether the
 * length of an open-ended timeline was set by hand.
 */
#include "PreviewControls.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <utility>

namespace sparkloom {

namespace {

// The panel gets this as a fixed height, so hiding or showing widgets inside it never moves the
// view above.
constexpr int kControlPanelHeight = 80;

// Input widgets take the wheel only while they have the focus, so scrolling never changes a value
// by accident.
class TWheelGuard : public QObject {
public:
    using QObject::QObject;
    // Returning true keeps the wheel event from the watched widget, and ignoring it leaves it
    // unaccepted, so Qt offers it to the parent, where a scroll area can still use it. A widget
    // with the focus gets the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && !widget->hasFocus()) {
                event->ignore();
                return true;
            }
        }
        return false;
    }
};

// Rounds to the nearest int and stops at the limits of int, because casting a double outside them
// is undefined. The first test is written as a negation so that NaN, which fails every comparison,
// also ends at the minimum instead of reaching the cast. For example 56.99999 gives 57 and 1e12
// gives the largest int.
int ClampedRound(double v) {
    const double r = std::round(v);
    if (!(r >= std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (r > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

// Makes a flat text button owned by parent. The object name is for lookup, not display; a null
// toolTip leaves the button without one.
QToolButton* ToolButton(QWidget* parent, const char* name, const char* caption, const char* toolTip) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setText(caption);
    b->setObjectName(name);
    if (toolTip != nullptr) b->setToolTip(toolTip);
    return b;
}

} // namespace

TPreviewControls::TPreviewControls(QWidget* parent) : QWidget(parent) {
    setObjectName("PreviewControls");
    // Made in the order the focus should pass through them: the panel's buttons, the line under the
    // view, then the panel's boxes.
    auto* panel = new QWidget(this);
    panel->setObjectName("PreviewControlsPanel");
    panel->setFixedHeight(kControlPanelHeight);
    auto* row = new QHBoxLayout(panel);
    BuildButtons(panel, row);
    QWidget* timelineRow = BuildTimelineRow();
    QWidget* bar = BuildViewBar();
    row->addWidget(BuildTimeBox(panel));
    row->addWidget(BuildGameParameterBox(panel), 1);
    // Needs the zoom, speed, time and parameter widgets, so it can run only after the builders
    // above have set those pointers.
    GuardWheel();
    BuildStatusLines();

    // The order on screen is set here and is independent of the order of creation: the panel was
    // made first but stands last, below the status lines. Hidden status lines take no room.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(timelineRow);
    layout->addWidget(bar);
    layout->addWidget(missingLabel_);
    layout->addWidget(budgetLabel_);
    layout->addWidget(noticeLabel_);
    layout->addWidget(panel);
}

void TPreviewControls::BuildButtons(QWidget* panel, QHBoxLayout* row) {
    auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(caption, panel);
        b->setObjectName(name);
        row->addWidget(b);
        return b;
    };
    playButton_ = button("PlayButton", "Play");
    restartButton_ = button("RestartButton", "Restart");
    stopButton_ = button("StopButton", "Stop");
    auto* resetCamera = button("ResetCameraButton", "Reset Cam");
    // Play reads "Pause" or "Resume" while an effect runs and Restart and Stop appear: the buttons keep
    // the width of their widest caption and their places, so the window's size never follows them.
    int playWidth = 0;
    // Each caption is put on the real button in turn, because the size hint takes in the style and
    // font as well as the text. The caption goes back to "Play" afterwards.
    for (const char* caption : {"Play", "Pause", "Resume"}) {
        playButton_->setText(caption);
        playWidth = std::max(playWidth, playButton_->sizeHint().width());
    }
    playButton_->setText("Play");
    // The style asks 80 pixels of any button with text; a narrow preview lets them shrink to their
    // captions, so that the dock can be made as narrow as its content allows.
    auto textWidth = [](QWidget* w, const QString& text) {
        // The 18 pixels are room around the text for the button's frame and padding.
        return w->fontMetrics().horizontalAdvance(text) + 18;
    };
    // Takes the smaller of the style's width and the width of "Resume" with its margin. If the
    // style asks for 80 and the text measures 45, the button becomes 63 wide. The width is then
    // fixed, so the caption changes in ShowPlayback cannot move the other buttons.
    playWidth = std::min(playWidth, textWidth(playButton_, "Resume"));
    playButton_->setFixedWidth(playWidth);
    for (QPushButton* b : {restartButton_, stopButton_, resetCamera})
        b->setMinimumWidth(textWidth(b, b->text()));
    for (QPushButton* b : {restartButton_, stopButton_}) {
        QSizePolicy policy = b->sizePolicy();
        // A layout normally closes the gap of a hidden widget; this keeps the gap, so Reset Cam
        // stays in place when ShowPlayback shows or hides these two.
        policy.setRetainSizeWhenHidden(true);
        b->setSizePolicy(policy);
        b->hide();
    }
    connect(playButton_, &QPushButton::clicked, this, &TPreviewControls::PlayClicked);
    connect(restartButton_, &QPushButton::clicked, this, &TPreviewControls::RestartClicked);
    connect(stopButton_, &QPushButton::clicked, this, &TPreviewControls::StopClicked);
    connect(resetCamera, &QPushButton::clicked, this, &TPreviewControls::ResetCameraClicked);
}

QWidget* TPreviewControls::BuildViewBar() {
    // Playback beyond play and pause (the effect's time, one step at a time, a loop, the speed), the
    // camera's fit and how the view looks, on the line under the view beside the readout: the panel
    // keeps its width.
    auto* bar = new QWidget(this);
    bar->setObjectName("ViewBar");
    stepButton_ = ToolButton(bar, "StepButton", "Step", "One 0.01-second step (pauses a playing effect)");
    loopButton_ = ToolButton(bar, "LoopButton", "Loop", "Start the effect again when it has finished");
    loopButton_->setCheckable(true);
    speedEdit_ = new QComboBox(bar);
    speedEdit_->setObjectName("SpeedEdit");
    speedEdit_->setToolTip("Playback speed (the step stays 0.01 s)");
    // Items are added in the order of kPlaybackSpeeds, so a combo box index is also an index into
    // that array. SpeedChosen and ShowSpeed both depend on this.
    for (double speed : kPlaybackSpeeds) speedEdit_->addItem(QString::number(speed) + "x", speed);
    // Starts at normal speed by searching for 1.0, which is index 3 in the present list, so speeds
    // can be added without touching this line. The list must keep an entry of exactly 1.0.
    speedEdit_->setCurrentIndex(
        static_cast<int>(std::find(std::begin(kPlaybackSpeeds), std::end(kPlaybackSpeeds), 1.0) -
                         std::begin(kPlaybackSpeeds)));
    effectTimeLabel_ = new QLabel(bar);
    effectTimeLabel_->setObjectName("EffectTimeLabel");
    effectTimeLabel_->setToolTip("The previewed effect's time");
    effectTimeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A sample with four whole digits sets the fixed width, so the bar does not shift as the time
    // grows. It stays on show until ShowEffectTime replaces it.
    effectTimeLabel_->setText("0000.00 s");
    effectTimeLabel_->setFixedWidth(effectTimeLabel_->sizeHint().width());
    auto* frame =
        ToolButton(bar, "FrameButton", "Frame", "Turn the camera's pan and zoom to show the particles alive");
    viewButton_ = ToolButton(bar, "ViewOptionsButton", "View", nullptr);
    viewButton_->setPopupMode(QToolButton::InstantPopup);
    auto* viewMenu = new QMenu(viewButton_);
    viewMenu->setObjectName("ViewOptionsMenu");
    gridAction_ = viewMenu->addAction("Grid and Axes");
    gridAction_->setObjectName("GridAction");
    gridAction_->setCheckable(true);
    readoutAction_ = viewMenu->addAction("Readout");
    readoutAction_->setObjectName("ReadoutAction");
    readoutAction_->setCheckable(true);
    gizmosAction_ = viewMenu->addAction("Gizmos");
    gizmosAction_->setObjectName("GizmosAction");
    gizmosAction_->setCheckable(true);
    gizmosAction_->setToolTip("Lines showing the shapes of emitters and fields and the instances' axes");
    QMenu* kinds = viewMenu->addMenu("Gizmos For");
    kinds->setObjectName("GizmoKindsMenu");
    // Each kind's action is stored at the kind's own number, the order in which ShowGizmoOptions
    // reads them back. The lambda captures kind by value, so every action reports its own kind.
    for (std::size_t k = 0; k < kGizmoKinds; ++k) {
        const auto kind = static_cast<TGizmoKind>(k);
        QAction* a = kinds->addAction(GizmoKindCaption(kind));
        a->setObjectName(QString("Gizmo%1Action").arg(GizmoKindName(kind)));
        a->setCheckable(true);
        connect(a, &QAction::toggled, this, [this, kind](bool on) { emit GizmoKindToggled(kind, on); });
        gizmoKindActions_[k] = a;
    }
    tintAction_ = viewMenu->addAction("Tint Selected Particles");
    tintAction_->setObjectName("TintAction");
    tintAction_->setCheckable(true);
    viewMenu->addSeparator();
    QAction* background = viewMenu->addAction("Background Colour...");
    background->setObjectName("BackgroundAction");
    viewButton_->setMenu(viewMenu);
    // These connections come after the starting speed is chosen, so that choice is not reported as
    // the user's.
    connect(stepButton_, &QToolButton::clicked, this, &TPreviewControls::StepClicked);
    connect(loopButton_, &QToolButton::toggled, this, &TPreviewControls::LoopToggled);
    connect(speedEdit_, &QComboBox::currentIndexChanged, this, &TPreviewControls::SpeedChosen);
    connect(frame, &QToolButton::clicked, this, &TPreviewControls::FrameClicked);
    connect(gridAction_, &QAction::toggled, this, &TPreviewControls::GridToggled);
    connect(readoutAction_, &QAction::toggled, this, &TPreviewControls::ReadoutToggled);
    connect(gizmosAction_, &QAction::toggled, this, &TPreviewControls::GizmosToggled);
    connect(tintAction_, &QAction::toggled, this, &TPreviewControls::TintToggled);
    connect(background, &QAction::triggered, this, &TPreviewControls::BackgroundClicked);
    QWidget* zoomBox = BuildZoomBox(bar);

    // The readout: one line of figures under the view, and the texture names no library holds.
    readoutLabel_ = new QLabel(bar);
    readoutLabel_->setObjectName("ReadoutLabel");
    // The Ignored policy keeps a long readout from widening the window: the label takes whatever
    // width the stretch in the row leaves it, and text beyond that is cut off.
    readoutLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Without this, QLabel would guess the format, and a text that looks like markup would be
    // shown as rich text.
    readoutLabel_->setTextFormat(Qt::PlainText);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 0, 2, 0);
    barRow->setSpacing(2);
    barRow->addWidget(readoutLabel_, 1);
    barRow->addSpacing(6);
    barRow->addWidget(effectTimeLabel_);
    barRow->addSpacing(4);
    barRow->addWidget(stepButton_);
    barRow->addWidget(loopButton_);
    barRow->addWidget(speedEdit_);
    barRow->addSpacing(8);
    barRow->addWidget(frame);
    barRow->addWidget(zoomBox);
    barRow->addWidget(viewButton_);
    return bar;
}

QWidget* TPreviewControls::BuildZoomBox(QWidget* parent) {
    // The camera's distance stands on the line under the view with the other camera controls, so
    // that the panel leaves the preview narrow enough for small screens.
    auto* zoomBox = new QWidget(parent);
    zoomBox->setObjectName("ZoomBox");
    auto* zoomRow = new QHBoxLayout(zoomBox);
    zoomRow->setContentsMargins(0, 0, 0, 0);
    zoomRow->setSpacing(2);
    auto* zoomLabel = new QLabel("Zoom:", zoomBox);
    zoomLabel->setObjectName("ZoomLabel");
    zoomEdit_ = new QSpinBox(zoomBox);
    zoomEdit_->setObjectName("ZoomEdit");
    // A middle-button drag can move the camera past 0, so the edit shows negative values too.
    zoomEdit_->setRange(-std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    // Ten digits would fit, but a narrow preview shows the usual distances.
    zoomEdit_->setMinimumWidth(64);
    zoomEdit_->setMaximumWidth(96); // the readout beside it keeps the room
    zoomRow->addWidget(zoomLabel);
    zoomRow->addWidget(zoomEdit_);
    // The edit shows a distance, the negative of the zoom: entering 250 reports a zoom of -250.
    // The range leaves out the smallest int, whose negation would overflow, so -v always fits.
    // ShowViewSettings applies the same change of sign the other way.
    connect(zoomEdit_, &QSpinBox::valueChanged, this, [this](int v) { emit ZoomEdited(-v); });
    return zoomBox;
}

// slider and edit are outputs, set before the function returns, so callers can go on to configure
// them. edited points to one of this class's signals, and both widgets raise it. They are not
// connected to each other; ShowViewSettings is what sets the pair to one value.
QGroupBox* TPreviewControls::BuildSliderBox(QWidget* parent, const QString& caption, const QString& name,
                                            QSlider*& slider, QDoubleSpinBox*& edit,
                                            void (TPreviewControls::*edited)(float)) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name + "Box");
    auto* row = new QHBoxLayout(box);
    slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName(name + "Slider");
    edit = new QDoubleSpinBox(box);
    edit->setObjectName(name + "Edit");
    edit->setSingleStep(0.1);
    row->addWidget(slider, 1);
    row->addWidget(edit);
    // The slider moves in hundredths of the value.
    connect(slider, &QSlider::valueChanged, this,
            [this, edited](int position) { emit(this->*edited)(static_cast<float>(position) / 100.0f); });
    // The edit already holds the value itself, so unlike the slider it needs no scaling, only
    // narrowing to float.
    connect(edit, &QDoubleSpinBox::valueChanged, this,
            [this, edited](double v) { emit(this->*edited)(static_cast<float>(v)); });
    return box;
}

QGroupBox* TPreviewControls::BuildTimeBox(QWidget* parent) {
    QGroupBox* timeBox =
        BuildSliderBox(parent, "Time", "Time", timeSlider_, timeEdit_, &TPreviewControls::TimeEdited);
    // The time runs from 0 to 1, which is 0 to 100 in the slider's hundredths.
    timeSlider_->setRange(0, 100);
    // Read-only stops typing and stepping but not setValue, so ShowViewSettings can still update
    // the edit. It does so even while the box is hidden.
    timeEdit_->setReadOnly(true);
    timeEdit_->setMaximum(1);
    timeBox->hide();
    return timeBox;
}

QGroupBox* TPreviewControls::BuildGameParameterBox(QWidget* parent) {
    QGroupBox* scriptBox = BuildSliderBox(parent, "Game Controlled Parameter", "Script", scriptSlider_,
                                          scriptEdit_, &TPreviewControls::GameParameterEdited);
    // Ten hundredths make a page step of 0.1, the same as one step of the edit.
    scriptSlider_->setPageStep(10);
    scriptSlider_->setTickPosition(QSlider::NoTicks);
    // The empty range holds both widgets at 0 until ShowGameParameterRange supplies the effect's
    // limits.
    scriptSlider_->setRange(0, 0);
    // Two decimals match the slider's hundredths, so both widgets can show the same values.
    scriptEdit_->setDecimals(2);
    scriptEdit_->setRange(0, 0);
    scriptSlider_->setMinimumWidth(32);
    scriptEdit_->setMinimumWidth(56);
    return scriptBox;
}

// One filter object serves all the listed widgets, since Qt passes it the widget being watched. It
// is a child of this widget and is deleted with it.
void TPreviewControls::GuardWheel() {
    auto* wheelGuard = new TWheelGuard(this);
    for (QWidget* w : std::initializer_list<QWidget*>{zoomEdit_, timeSlider_, timeEdit_, scriptSlider_,
                                                      scriptEdit_, speedEdit_}) {
        // Spin boxes and combo boxes accept focus from the wheel by default. The wheel would then
        // give them the focus first and so get past TWheelGuard; StrongFocus allows only clicking
        // and tabbing.
        w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(wheelGuard);
    }
}

QWidget* TPreviewControls::BuildTimelineRow() {
    auto* row = new QWidget(this);
    row->setObjectName("TimelineRow");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 4, 0);
    timeline_ = new TTimeline(row);
    layout->addWidget(timeline_, 1);
    connect(timeline_, &TTimeline::Scrubbed, this, &TPreviewControls::TimeScrubbed);
    // An effect with an emitter that never expires has no end of its own: the user says how far to look.
    lengthBox_ = new QWidget(row);
    auto* lengthLayout = new QHBoxLayout(lengthBox_);
    lengthLayout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel("Length:", lengthBox_);
    lengthEdit_ = new QDoubleSpinBox(lengthBox_);
    lengthEdit_->setObjectName("TimelineLengthEdit");
    lengthEdit_->setRange(1, 3600);
    lengthEdit_->setDecimals(1);
    lengthEdit_->setSuffix(" s");
    lengthEdit_->setToolTip("How far the ruler reaches for an effect that never ends");
    caption->setBuddy(lengthEdit_);
    lengthLayout->addWidget(caption);
    lengthLayout->addWidget(lengthEdit_);
    layout->addWidget(lengthBox_);
    lengthBox_->hide();
    // Connected after setRange, which lifts the edit's value from 0 to 1: connected earlier, that
    // change would set lengthSetByUser_ during construction. From here on, a change that is not
    // blocked counts as the user's choice.
    connect(lengthEdit_, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        lengthSetByUser_ = true;
        timeline_->SetLength(seconds, true);
    });
    return row;
}

// A span with an end goes straight to the ruler. An open-ended one goes through the length edit,
// which follows the span only until the user has set a length. If the user chose 20 s, a later
// open-ended span of 7.5 s still gives a ruler of 20 s, because nothing here clears the flag.
void TPreviewControls::ShowTimelineSpan(const TTimelineSpan& span) {
    lengthBox_->setVisible(span.OpenEnded);
    if (!span.OpenEnded) {
        timeline_->SetLength(span.Seconds, false);
        return;
    }
    if (!lengthSetByUser_) {
        // Without the blocker, setValue would run the edit's handler, and the span's own length
        // would be taken for the user's.
        const QSignalBlocker quiet(lengthEdit_);
        lengthEdit_->setValue(span.Seconds);
    }
    // Reads the value back from the edit, which limits it to 1 to 3600 s and one decimal, so the
    // ruler and the box agree. A span of 7200 s gives 3600.
    timeline_->SetLength(lengthEdit_->value(), true);
}

// All three lines start hidden and appear when their Show method has something to report.
void TPreviewControls::BuildStatusLines() {
    // Texture names no selected library holds are drawn as plain squares: the line says which.
    missingLabel_ = new QLabel(this);
    missingLabel_->setObjectName("MissingTexturesLabel");
    missingLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // As with the readout, a long line must not set the window's least width. The notice below
    // wraps instead.
    missingLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    missingLabel_->hide();
    budgetLabel_ = new QLabel(this);
    budgetLabel_->setObjectName("BudgetLabel");
    budgetLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    budgetLabel_->hide();
    // Why Play did nothing.
    noticeLabel_ = new QLabel(this);
    noticeLabel_->setObjectName("NoticeLabel");
    noticeLabel_->setWordWrap(true);
    noticeLabel_->hide();
}

// ---- What the form shows ----

void TPreviewControls::ShowPlayback(bool running, bool paused) {
    // running is tested first, so a stopped effect reads "Play" whatever paused says.
    playButton_->setText(!running ? "Play" : paused ? "Resume" : "Pause");
    stopButton_->setVisible(running);
    restartButton_->setVisible(running);
}

void TPreviewControls::ShowLooping(bool loop) {
    if (loopButton_->isChecked() == loop) return;
    // setChecked emits toggled, which is forwarded as LoopToggled; the blocker keeps the form from
    // hearing its own change.
    const QSignalBlocker b(loopButton_);
    loopButton_->setChecked(loop);
}

void TPreviewControls::ShowSpeed(int index) {
    // The bounds test comes first because the combo box would take an index outside its items as
    // no selection and go blank.
    if (index < 0 || index >= static_cast<int>(std::size(kPlaybackSpeeds)) ||
        speedEdit_->currentIndex() == index)
        return;
    const QSignalBlocker b(speedEdit_);
    speedEdit_->setCurrentIndex(index);
}

void TPreviewControls::ShowViewOptions(bool grid, bool readout) {
    for (auto [action, on] : {std::pair{gridAction_, grid}, std::pair{readoutAction_, readout}}) {
        const QSignalBlocker b(action);
        action->setChecked(on);
    }
    readoutLabel_->setVisible(readout);
}

// Only the kinds are disabled while gizmos are off. Their checks are still set, so the chosen
// kinds remain visible and are there when gizmos come back on.
void TPreviewControls::ShowGizmoOptions(bool shown, const std::array<bool, kGizmoKinds>& kinds, bool tint) {
    auto check = [](QAction* action, bool on) {
        const QSignalBlocker b(action);
        action->setChecked(on);
    };
    check(gizmosAction_, shown);
    check(tintAction_, tint);
    for (std::size_t k = 0; k < kGizmoKinds; ++k) {
        check(gizmoKindActions_[k], kinds[k]);
        gizmoKindActions_[k]->setEnabled(shown);
    }
}

void TPreviewControls::ShowViewSettings(const TPreviewStore& s) {
    // Blocks all five at once: each setValue would otherwise raise an edited signal, and the
    // sliders' would carry values rounded to hundredths back to the form.
    const QSignalBlocker b1(timeSlider_), b2(timeEdit_), b3(scriptSlider_), b4(scriptEdit_), b5(zoomEdit_);
    // The reverse of the division by 100 in BuildSliderBox: a time of 0.57 puts the slider at 57.
    timeSlider_->setValue(ClampedRound(s.Time * 100.0));
    if (timeEdit_->value() != s.Time) timeEdit_->setValue(s.Time);
    scriptSlider_->setValue(ClampedRound(static_cast<double>(s.GameParameter) * 100.0));
    // The edit holds a double and the store a float, and 0.57 differs between the two in its last
    // digits. Comparing as floats makes them equal, so setValue is skipped and does not rewrite
    // text the user is typing.
    if (static_cast<float>(scriptEdit_->value()) != s.GameParameter) scriptEdit_->setValue(s.GameParameter);
    zoomEdit_->setValue(-s.Zoom);
}

void TPreviewControls::ShowGameParameterRange(float lo, float hi) {
    {
        // Narrowing a range pulls the current value inside it, which would raise
        // GameParameterEdited without the user having done anything.
        const QSignalBlocker b1(scriptSlider_), b2(scriptEdit_);
        // The slider's limits are in hundredths and the edit's in plain units: a range of 0 to 2.5
        // becomes 0 to 250 on the slider.
        scriptSlider_->setRange(ClampedRound(lo * 100.0), ClampedRound(hi * 100.0));
        scriptEdit_->setRange(lo, hi);
    }
    // An effect without game-controlled keys leaves nothing to choose.
    scriptSlider_->setEnabled(hi > lo);
    scriptEdit_->setEnabled(hi > lo);
}

void TPreviewControls::ShowEffectTime(double seconds) {
    const QString time = QString("%1 s").arg(seconds, 0, 'f', 2);
    // Times that format to the same two decimals leave the label alone, which spares needless
    // updates.
    if (effectTimeLabel_->text() != time) effectTimeLabel_->setText(time);
}

void TPreviewControls::ShowReadout(const QString& text, const QString& toolTip) {
    if (readoutLabel_->text() != text) readoutLabel_->setText(text);
    readoutLabel_->setToolTip(toolTip);
}

// An empty list hides the line and also clears its text and tooltip. Otherwise each entry takes a
// line of its own.
void TPreviewControls::ShowTextureProblems(const QStringList& lines, const QString& toolTip) {
    missingLabel_->setVisible(!lines.isEmpty());
    missingLabel_->setText(lines.join("\n"));
    missingLabel_->setToolTip(toolTip);
}

void TPreviewControls::ShowBudgetReached(bool reached, std::size_t liveBudget,
                                         std::size_t birthsPerEmitterStep) {
    // isVisibleTo asks whether the label would show if this widget did. isVisible would be false
    // whenever the window is hidden, and the comparison would then be wrong. The texts below are
    // written only when the state changes.
    if (reached == budgetLabel_->isVisibleTo(this)) return;
    // The L in the placeholder groups digits as the locale does, so 100000 reads "100,000" in an
    // English one.
    const QString budget = QString("%L1").arg(static_cast<qulonglong>(liveBudget));
    budgetLabel_->setText("Particle budget reached (" + budget +
                          " live): emitters create fewer than they ask for.");
    budgetLabel_->setToolTip("The simulation holds at most " + budget +
                             " live particles, and each emitter creates at most " +
                             QString("%L1").arg(static_cast<qulonglong>(birthsPerEmitterStep)) +
                             " in one step, so that an emitter asking for millions cannot take all memory.");
    budgetLabel_->setVisible(reached);
}

// A new text replaces the one on show, and the line stays until it is called with an empty text.
void TPreviewControls::ShowNotice(const QString& text) {
    if (text.isEmpty()) {
        noticeLabel_->hide();
        return;
    }
    noticeLabel_->setText(text);
    noticeLabel_->show();
}

} // namespace sparkloom
