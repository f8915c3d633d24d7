#include "PreviewForm.h"

#include "GLTextureUploader.h"
#include "PreviewView.h"
#include "Renderer.h"

#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sparkloom {

namespace {

constexpr int kFrameIntervalMs = 16;
constexpr int kControlPanelHeight = 80;
// The readout line is rewritten at most this often, so that its figures can be read.
constexpr qint64 kReadoutIntervalMs = 250;

// Input widgets take the wheel only while they have the focus, so scrolling never changes a value
// by accident.
class TWheelGuard : public QObject {
public:
    using QObject::QObject;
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

int ClampedRound(double v) {
    const double r = std::round(v);
    if (!(r >= std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (r > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

template <class Keys> void FoldKeys(const Keys& keys, float& lo, float& hi) {
    for (const auto& k : keys) {
        lo = std::min(lo, k.Time);
        hi = std::max(hi, k.Time);
    }
}

} // namespace

std::pair<float, float> GameParameterRange(const TEffect& effect) {
    float lo = std::numeric_limits<float>::max(), hi = -std::numeric_limits<float>::max();
    for (const TNodeListData* instance : effect.AllInstances()) {
        if (instance->Node == nullptr) continue;
        for (const auto& slot : instance->Node->Properties())
            std::visit(
                [&](auto* f) {
                    using T = std::remove_pointer_t<decltype(f)>;
                    if constexpr (std::is_same_v<T, TFloatAnimation> || std::is_same_v<T, TColorAnimation> ||
                                  std::is_same_v<T, TCurveAnimation>)
                        FoldKeys(f->Keys, lo, hi);
                    else if constexpr (std::is_same_v<T, TTransformAnimation>)
                        for (const auto& c : f->Components) FoldKeys(c.Keys, lo, hi);
                },
                slot.Field);
    }
    if (hi < lo) return {0.0f, 0.0f};
    return {lo, hi};
}

TCameraFit FitCamera(const std::vector<TVec3>& points, float pitch, float yaw, int width, int height) {
    // The points as the camera's turn alone sees them; the pan and zoom then move that frame.
    const QMatrix4x4 turn = CameraModelView(pitch, yaw, 0, 0, 0);
    constexpr float kBig = std::numeric_limits<float>::max();
    QVector3D lo(kBig, kBig, kBig), hi(-kBig, -kBig, -kBig);
    std::vector<QVector3D> turned;
    turned.reserve(points.size());
    for (const TVec3& p : points) {
        if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z)) continue;
        const QVector3D q = turn.map(QVector3D(p.X, p.Y, p.Z));
        turned.push_back(q);
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], q[i]);
            hi[i] = std::max(hi[i], q[i]);
        }
    }
    if (turned.empty()) return {0, 0, kDefaultCameraZoom};
    const QVector3D centre = (lo + hi) / 2;
    double radius = 0;
    for (const QVector3D& q : turned) radius = std::max(radius, static_cast<double>((q - centre).length()));
    radius = std::max(radius, 1.0); // a lone point is looked at from a little way off
    // The smaller half field of view: 22.5 degrees up and down, or less sideways in a narrow view.
    const double aspect = static_cast<double>(std::max(width, 1)) / static_cast<double>(std::max(height, 1));
    const double halfUp = 22.5 * std::numbers::pi / 180.0;
    const double half = std::min(halfUp, std::atan(std::tan(halfUp) * aspect));
    const double distance = radius / std::sin(half) * 1.1; // a margin round the sphere
    const double zoom = std::floor(-distance - static_cast<double>(centre.z()));
    TCameraFit fit;
    fit.PanX = -centre.x();
    fit.PanY = -centre.y();
    fit.Zoom = static_cast<std::int32_t>(std::clamp(zoom, static_cast<double>(kFarthestZoom), 0.0));
    return fit;
}

TPreviewForm::TPreviewForm(QWidget* parent)
    : QWidget(parent), simulation_(std::make_unique<TParticleSystem>()) {
    setObjectName("PreviewForm");
    setWindowTitle("Preview");
    ShowError = [this](const QString& text) { QMessageBox::critical(this, "Error", text); };
    BuildControls();
    viewSettings_.Subscribe(this, [this] { ViewSettingsChanged(); });
    ViewSettingsChanged(); // the controls show the starting camera
    effect_ = simulation_->CreatePreviewEffect();
    clock_.start();
    ApplyOptions();
}

TPreviewForm::~TPreviewForm() {
    viewSettings_.Unsubscribe(this);
    frameTimer_->stop();
    simulation_->ResetEffect(effect_);
    simulation_->ReleasePreviewEffect(effect_);
    simulation_->ShutdownSimulation();
    // The GL objects belong to the view's context.
    if (view_ != nullptr && view_->context() != nullptr) {
        view_->makeCurrent();
        renderer_.reset();
        uploader_.reset();
        view_->doneCurrent();
    }
}

void TPreviewForm::BuildControls() {
    auto* wheelGuard = new TWheelGuard(this);
    QWidget* viewArea = nullptr;
    if (TPreviewView::PlatformSupported()) {
        view_ = new TPreviewView(*this, this);
        viewArea = view_;
    } else {
        // Some platforms (offscreen rendering, the minimal one) cannot show OpenGL widgets at all.
        auto* note = new QLabel("OpenGL 3.3 not supported.", this);
        note->setObjectName("PreviewUnavailable");
        note->setAlignment(Qt::AlignCenter);
        viewArea = note;
    }

    auto* panel = new QWidget(this);
    panel->setObjectName("PreviewControlsPanel");
    panel->setFixedHeight(kControlPanelHeight);
    auto* row = new QHBoxLayout(panel);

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
    for (const char* caption : {"Play", "Pause", "Resume"}) {
        playButton_->setText(caption);
        playWidth = std::max(playWidth, playButton_->sizeHint().width());
    }
    playButton_->setText("Play");
    // The style asks 80 pixels of any button with text; a narrow preview lets them shrink to their
    // captions, so that the dock can be made as narrow as its content allows.
    auto textWidth = [](QWidget* w, const QString& text) { return w->fontMetrics().horizontalAdvance(text) + 18; };
    playWidth = std::min(playWidth, textWidth(playButton_, "Resume"));
    playButton_->setFixedWidth(playWidth);
    for (QPushButton* b : {restartButton_, stopButton_, resetCamera}) b->setMinimumWidth(textWidth(b, b->text()));
    for (QPushButton* b : {restartButton_, stopButton_}) {
        QSizePolicy policy = b->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        b->setSizePolicy(policy);
        b->hide();
    }
    connect(playButton_, &QPushButton::clicked, this, [this] { PlayButtonClick(); });
    connect(restartButton_, &QPushButton::clicked, this, [this] { RestartButtonClick(); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { StopButtonClick(); });
    connect(resetCamera, &QPushButton::clicked, this, [this] { ResetCameraButtonClick(); });

    // Playback beyond play and pause (the effect's time, one step at a time, a loop, the speed), the
    // camera's fit and how the view looks, on the line under the view beside the readout: the panel
    // keeps its width.
    auto* bar = new QWidget(this);
    bar->setObjectName("ViewBar");
    stepButton_ = new QToolButton(bar);
    stepButton_->setAutoRaise(true);
    stepButton_->setText("Step");
    stepButton_->setObjectName("StepButton");
    stepButton_->setToolTip("One 0.01-second step (pauses a playing effect)");
    loopButton_ = new QToolButton(bar);
    loopButton_->setAutoRaise(true);
    loopButton_->setText("Loop");
    loopButton_->setObjectName("LoopButton");
    loopButton_->setCheckable(true);
    loopButton_->setToolTip("Start the effect again when it has finished");
    speedEdit_ = new QComboBox(bar);
    speedEdit_->setObjectName("SpeedEdit");
    speedEdit_->setToolTip("Playback speed (the step stays 0.01 s)");
    for (double speed : kPlaybackSpeeds) speedEdit_->addItem(QString::number(speed) + "x", speed);
    speedEdit_->setCurrentIndex(static_cast<int>(std::find(std::begin(kPlaybackSpeeds), std::end(kPlaybackSpeeds), 1.0) -
                                                 std::begin(kPlaybackSpeeds)));
    effectTimeLabel_ = new QLabel(bar);
    effectTimeLabel_->setObjectName("EffectTimeLabel");
    effectTimeLabel_->setToolTip("The previewed effect's time");
    effectTimeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    effectTimeLabel_->setText("0000.00 s");
    effectTimeLabel_->setFixedWidth(effectTimeLabel_->sizeHint().width());
    auto* frame = new QToolButton(bar);
    frame->setText("Frame");
    frame->setAutoRaise(true);
    frame->setObjectName("FrameButton");
    frame->setToolTip("Turn the camera's pan and zoom to show the particles alive");
    viewButton_ = new QToolButton(bar);
    viewButton_->setAutoRaise(true);
    viewButton_->setObjectName("ViewOptionsButton");
    viewButton_->setText("View");
    viewButton_->setPopupMode(QToolButton::InstantPopup);
    auto* viewMenu = new QMenu(viewButton_);
    viewMenu->setObjectName("ViewOptionsMenu");
    QAction* grid = viewMenu->addAction("Grid and Axes");
    grid->setObjectName("GridAction");
    grid->setCheckable(true);
    QAction* readout = viewMenu->addAction("Readout");
    readout->setObjectName("ReadoutAction");
    readout->setCheckable(true);
    QAction* background = viewMenu->addAction("Background Colour...");
    background->setObjectName("BackgroundAction");
    viewButton_->setMenu(viewMenu);
    connect(stepButton_, &QToolButton::clicked, this, [this] { StepButtonClick(); });
    connect(loopButton_, &QToolButton::toggled, this, [this](bool on) { LoopButtonClick(on); });
    connect(speedEdit_, &QComboBox::currentIndexChanged, this, [this](int index) { SpeedChanged(index); });
    connect(frame, &QToolButton::clicked, this, [this] { FrameButtonClick(); });
    connect(grid, &QAction::toggled, this, [this](bool on) {
        TPreviewOptions o = options_;
        o.Grid = on;
        ChangeOptions(o);
    });
    connect(readout, &QAction::toggled, this, [this](bool on) {
        TPreviewOptions o = options_;
        o.Readout = on;
        ChangeOptions(o);
    });
    connect(background, &QAction::triggered, this, [this] { BackgroundColourClick(); });

    // The camera's distance stands on the line under the view with the other camera controls, so
    // that the panel leaves the preview narrow enough for small screens.
    auto* zoomBox = new QWidget(bar);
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
    connect(zoomEdit_, &QSpinBox::valueChanged, this, [this](int v) {
        viewSettings_.Zoom = -v;
        viewSettings_.Notify();
    });

    timeBox_ = new QGroupBox("Time", panel);
    timeBox_->setObjectName("TimeBox");
    auto* timeRow = new QHBoxLayout(timeBox_);
    timeSlider_ = new QSlider(Qt::Horizontal, timeBox_);
    timeSlider_->setObjectName("TimeSlider");
    timeSlider_->setRange(0, 100);
    timeEdit_ = new QDoubleSpinBox(timeBox_);
    timeEdit_->setObjectName("TimeEdit");
    timeEdit_->setReadOnly(true);
    timeEdit_->setSingleStep(0.1);
    timeEdit_->setMaximum(1);
    timeRow->addWidget(timeSlider_);
    timeRow->addWidget(timeEdit_);
    timeBox_->hide();
    row->addWidget(timeBox_);
    connect(timeSlider_, &QSlider::valueChanged, this, [this](int position) {
        viewSettings_.Time = static_cast<float>(position) / 100.0f;
        viewSettings_.Notify();
    });
    connect(timeEdit_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        viewSettings_.Time = static_cast<float>(v);
        viewSettings_.Notify();
    });

    auto* scriptBox = new QGroupBox("Game Controlled Parameter", panel);
    scriptBox->setObjectName("ScriptBox");
    auto* scriptRow = new QHBoxLayout(scriptBox);
    scriptSlider_ = new QSlider(Qt::Horizontal, scriptBox);
    scriptSlider_->setObjectName("ScriptSlider");
    scriptSlider_->setPageStep(10);
    scriptSlider_->setTickPosition(QSlider::NoTicks);
    scriptSlider_->setRange(0, 0);
    scriptEdit_ = new QDoubleSpinBox(scriptBox);
    scriptEdit_->setObjectName("ScriptEdit");
    scriptEdit_->setSingleStep(0.1);
    scriptEdit_->setDecimals(2);
    scriptEdit_->setRange(0, 0);
    scriptSlider_->setMinimumWidth(32);
    scriptEdit_->setMinimumWidth(56);
    scriptRow->addWidget(scriptSlider_, 1);
    scriptRow->addWidget(scriptEdit_);
    row->addWidget(scriptBox, 1);
    connect(scriptSlider_, &QSlider::valueChanged, this, [this](int position) {
        viewSettings_.GameParameter = static_cast<float>(position) / 100.0f;
        viewSettings_.Notify();
    });
    connect(scriptEdit_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        viewSettings_.GameParameter = static_cast<float>(v);
        viewSettings_.Notify();
    });

    for (QWidget* w : std::initializer_list<QWidget*>{zoomEdit_, timeSlider_, timeEdit_, scriptSlider_,
                                                      scriptEdit_, speedEdit_}) {
        w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(wheelGuard);
    }

    // Texture names no selected library holds are drawn as plain squares: the line says which.
    missingLabel_ = new QLabel(this);
    missingLabel_->setObjectName("MissingTexturesLabel");
    missingLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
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

    // The readout: one line of figures under the view, and the texture names no library holds.
    readoutLabel_ = new QLabel(bar);
    readoutLabel_->setObjectName("ReadoutLabel");
    readoutLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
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

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(viewArea, 1);
    layout->addWidget(bar);
    layout->addWidget(missingLabel_);
    layout->addWidget(budgetLabel_);
    layout->addWidget(noticeLabel_);
    layout->addWidget(panel);

    frameTimer_ = new QTimer(this);
    frameTimer_->setObjectName("FrameTimer");
    frameTimer_->setInterval(kFrameIntervalMs);
    connect(frameTimer_, &QTimer::timeout, this, [this] { FrameTimerTimer(); });
}

// ---- Stores ----

void TPreviewForm::ViewSettingsChanged() {
    const QSignalBlocker b1(timeSlider_), b2(timeEdit_), b3(scriptSlider_), b4(scriptEdit_), b5(zoomEdit_);
    timeSlider_->setValue(ClampedRound(viewSettings_.Time * 100.0));
    if (timeEdit_->value() != viewSettings_.Time) timeEdit_->setValue(viewSettings_.Time);
    GameControlledParameter.store(viewSettings_.GameParameter);
    scriptSlider_->setValue(ClampedRound(static_cast<double>(viewSettings_.GameParameter) * 100.0));
    if (static_cast<float>(scriptEdit_->value()) != viewSettings_.GameParameter)
        scriptEdit_->setValue(viewSettings_.GameParameter);
    zoomEdit_->setValue(-viewSettings_.Zoom);
    RequestRedraw();
}

void TPreviewForm::DocumentChanged(const TEffectLibrary& document, int previewedEffect) {
    document_ = &document;
    previewed_ = previewedEffect;
    const bool valid =
        previewedEffect >= 0 && static_cast<std::size_t>(previewedEffect) < document.Effects.size();
    const TEffect* effect = valid ? &document.Effects[static_cast<std::size_t>(previewedEffect)] : nullptr;
    setWindowTitle(effect != nullptr ? "Preview - " + QString::fromLatin1(effect->Name.c_str())
                                     : QString("Preview"));

    const auto [lo, hi] = effect != nullptr ? GameParameterRange(*effect) : std::pair{0.0f, 0.0f};
    {
        const QSignalBlocker b1(scriptSlider_), b2(scriptEdit_);
        scriptSlider_->setRange(ClampedRound(lo * 100.0), ClampedRound(hi * 100.0));
        scriptEdit_->setRange(lo, hi);
    }
    // An effect without game-controlled keys leaves nothing to choose.
    scriptSlider_->setEnabled(hi > lo);
    scriptEdit_->setEnabled(hi > lo);
    if (effect != nullptr) noticeLabel_->hide();
    viewSettings_.GameParameter = std::clamp(viewSettings_.GameParameter, lo, hi);
    // A running effect picks up the edited properties at its next step; a change that took away the
    // nodes it runs on ended it, and the buttons say so at once.
    if (simulation_->IsRunning(effect_) && !simulation_->UpdateDocument(document)) StopPreview();
    UpdateButtons();
    UpdateMissingTextures();
    viewSettings_.Notify();
}

void TPreviewForm::TexturesChanged() {
    refusedTextures_.clear();
    UpdateMissingTextures();
}

void TPreviewForm::UpdateMissingTextures() {
    missingTextures_.clear();
    if (document_ != nullptr && previewed_ >= 0 &&
        static_cast<std::size_t>(previewed_) < document_->Effects.size())
        for (const std::string& name : MissingTextureNames(
                 document_->Effects[static_cast<std::size_t>(previewed_)], simulation_->Textures()))
            missingTextures_ << QString::fromLatin1(name.c_str());
    QStringList lines;
    // The readout names them when it is shown; this line says it otherwise.
    if (!missingTextures_.isEmpty() && !options_.Readout)
        lines << "Missing textures (select the texture libraries that hold them): " +
                     missingTextures_.join(", ");
    lines << refusedTextures_;
    UpdateReadout();
    missingLabel_->setVisible(!lines.isEmpty());
    missingLabel_->setText(lines.join("\n"));
    missingLabel_->setToolTip(missingTextures_.join("\n"));
}

void TPreviewForm::ShowErrorLater(const QString& text) {
    // A modal box inside the view's set-up, while the main window is being shown, takes the program
    // down: the box waits for the event loop.
    QTimer::singleShot(0, this, [this, text] {
        if (ShowError) ShowError(text);
    });
}

// ---- Playback ----

bool TPreviewForm::Started() const {
    // A start is queued until the simulation thread's next publish: until then the effect is not
    // running yet, but a second Play or Step must not start it again.
    return simulation_->IsRunning(effect_) || (startQueued_ && simulation_->Published() == queuedAt_);
}

void TPreviewForm::QueuePreviewStart() {
    simulation_->SetPreviewEffect(effect_, *document_, previewed_);
    queuedAt_ = simulation_->Published();
    startQueued_ = true;
    simulation_->QueueStart(effect_);
}

void TPreviewForm::StopPreview() {
    showStepped_ = false;
    startQueued_ = false;
    simulation_->ResetEffect(effect_);
    simulation_->SetPaused(true);
    RequestRedraw();
}

void TPreviewForm::ResetPreview() {
    StopPreview();
    viewSettings_.GameParameter = 0;
    viewSettings_.Notify();
}

void TPreviewForm::PlayButtonClick() {
    showStepped_ = false;
    if (Started()) {
        simulation_->SetPaused(!simulation_->IsPaused());
        return;
    }
    StopPreview();
    if (document_ == nullptr || previewed_ < 0 ||
        static_cast<std::size_t>(previewed_) >= document_->Effects.size()) {
        noticeLabel_->setText(document_ == nullptr || document_->Effects.empty()
                                  ? "Nothing to play: the document has no effect yet (Effects: Add)."
                                  : "Nothing to play: double click an effect in Effects, or drag it here.");
        noticeLabel_->show();
        return;
    }
    noticeLabel_->hide();
    QueuePreviewStart();
    simulation_->SetPaused(false);
}

void TPreviewForm::StopButtonClick() {
    StopPreview();
}

void TPreviewForm::RestartButtonClick() {
    StopPreview();
    PlayButtonClick();
}

void TPreviewForm::ResetCameraButtonClick() {
    viewSettings_.Pitch = viewSettings_.Yaw = viewSettings_.PanX = viewSettings_.PanY = 0;
    viewSettings_.Zoom = kDefaultCameraZoom;
    viewSettings_.Notify();
}

void TPreviewForm::StepButtonClick() {
    if (!Started()) {
        if (document_ == nullptr || previewed_ < 0 ||
            static_cast<std::size_t>(previewed_) >= document_->Effects.size())
            return;
        StopPreview();
        QueuePreviewStart();
    }
    // The simulation thread pauses and runs exactly one step where it stands; the frame timer shows
    // it once it is published.
    simulation_->RequestStep();
    showStepped_ = true;
    UpdateButtons();
}

void TPreviewForm::LoopButtonClick(bool loop) {
    if (loopButton_->isChecked() != loop) {
        const QSignalBlocker b(loopButton_);
        loopButton_->setChecked(loop);
    }
    simulation_->SetLooping(effect_, loop);
}

void TPreviewForm::SpeedChanged(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kPlaybackSpeeds))) return;
    if (speedEdit_->currentIndex() != index) {
        const QSignalBlocker b(speedEdit_);
        speedEdit_->setCurrentIndex(index);
    }
    simulation_->SetPlaybackSpeed(kPlaybackSpeeds[index]);
}

void TPreviewForm::FrameButtonClick() {
    TPreviewStore& s = viewSettings_;
    const int w = view_ != nullptr ? view_->width() : QWidget::width();
    const int h = view_ != nullptr ? view_->height() : QWidget::height();
    const TCameraFit fit = FitCamera(simulation_->FramingPoints(effect_), s.Pitch, s.Yaw, w, h);
    s.PanX = fit.PanX;
    s.PanY = fit.PanY;
    s.Zoom = fit.Zoom;
    s.Notify();
}

void TPreviewForm::BackgroundColourClick() {
    const QColor colour = QColorDialog::getColor(options_.Background, this, "Background Colour");
    if (!colour.isValid()) return;
    TPreviewOptions o = options_;
    o.Background = colour;
    ChangeOptions(o);
}

void TPreviewForm::SetOptions(const TPreviewOptions& options) {
    options_ = options;
    if (!options_.Background.isValid()) options_.Background = QColor(0, 0, 0);
    options_.Background.setAlpha(255);
    ApplyOptions();
}

void TPreviewForm::ChangeOptions(const TPreviewOptions& options) {
    if (options == options_) return;
    SetOptions(options);
    if (OptionsChanged) OptionsChanged();
}

void TPreviewForm::ApplyOptions() {
    for (QAction* a : viewButton_->menu()->actions()) {
        const QSignalBlocker b(a);
        if (a->objectName() == "GridAction") a->setChecked(options_.Grid);
        if (a->objectName() == "ReadoutAction") a->setChecked(options_.Readout);
    }
    readoutLabel_->setVisible(options_.Readout);
    UpdateMissingTextures();
    RequestRedraw();
}

QString TPreviewForm::ReadoutText() const {
    const bool running = simulation_->IsRunning(effect_);
    const TParticleSystem::TIterationFigures f = simulation_->LastIterationFigures();
    QStringList parts;
    parts << QString("Alive %L1").arg(running ? static_cast<qulonglong>(f.Live) : 0ULL)
          << QString("Drawn %L1").arg(running ? static_cast<qulonglong>(f.Drawn) : 0ULL)
          << QString("Step %1 ms").arg(f.StepSeconds * 1000.0, 0, 'f', 2)
          << QString("%1 fps").arg(FramesPerSecond());
    if (!missingTextures_.isEmpty()) parts << "Missing: " + missingTextures_.join(", ");
    return parts.join("  \u00b7  ");
}

void TPreviewForm::UpdateReadout() {
    const qint64 now = clock_.elapsed();
    while (!frameTimes_.empty() && frameTimes_.front() <= now - 1000) frameTimes_.pop_front();
    const double steps = effect_ != nullptr ? static_cast<double>(effect_->Steps.load()) : 0.0;
    const QString time = QString("%1 s").arg(steps * SimulationStep, 0, 'f', 2);
    if (effectTimeLabel_->text() != time) effectTimeLabel_->setText(time);
    if (!options_.Readout) return;
    readoutShownAt_ = now;
    const QString text = ReadoutText();
    if (readoutLabel_->text() != text) readoutLabel_->setText(text);
    readoutLabel_->setToolTip(missingTextures_.isEmpty()
                                  ? QString("Particles alive and drawn, the last step's time, frames drawn per second")
                                  : "Missing textures (select the texture libraries that hold them):\n" +
                                        missingTextures_.join("\n"));
}

void TPreviewForm::SetShownInDock(bool shown) {
    if (shown)
        frameTimer_->start();
    else
        frameTimer_->stop();
}

void TPreviewForm::ParentChanged() {
    const bool wasPaused = simulation_->IsPaused();
    simulation_->SetPaused(true);
    // Qt makes the view's context anew when its window changed and calls InitialiseGL in it before the
    // next paint; asking for that paint now sets the view up at once.
    RequestRedraw();
    if (view_ != nullptr) view_->update();
    simulation_->SetPaused(wasPaused);
}

void TPreviewForm::UpdateButtons() {
    const bool running = simulation_->IsRunning(effect_);
    playButton_->setText(!running ? "Play" : simulation_->IsPaused() ? "Resume" : "Pause");
    stopButton_->setVisible(running);
    restartButton_->setVisible(running);
}

void TPreviewForm::FrameTimerTimer() {
    UpdateButtons();
    // An emitter that would create particles without end is held at the budget; the user hears of it.
    const bool budgetReached = simulation_->BudgetReached();
    if (budgetReached != budgetLabel_->isVisibleTo(this)) {
        const QString budget = QString("%L1").arg(static_cast<qulonglong>(simulation_->ParticleBudget()));
        budgetLabel_->setText("Particle budget reached (" + budget +
                              " live): emitters create fewer than they ask for.");
        budgetLabel_->setToolTip(
            "The simulation holds at most " + budget + " live particles, and each emitter creates at most " +
            QString("%L1").arg(static_cast<qulonglong>(simulation_->BirthsPerEmitterStepBudget())) +
            " in one step, so that an emitter asking for millions cannot take all memory.");
        budgetLabel_->setVisible(budgetReached);
    }
    // A step asked for while paused shows once it is published.
    if (const std::uint64_t published = simulation_->Published(); published != shownPublication_) {
        shownPublication_ = published;
        if (simulation_->IsPaused()) {
            redrawRequested_ = true;
            UpdateReadout();
        }
    }
    if (!simulation_->IsPaused() || redrawRequested_) {
        redrawRequested_ = false;
        if (view_ != nullptr) view_->update();
    }
    if (clock_.elapsed() - readoutShownAt_ >= kReadoutIntervalMs) UpdateReadout();
}

void TPreviewForm::RequestRedraw() {
    redrawRequested_ = true;
}

void TPreviewForm::EffectDropped(const QString& name) {
    ResetPreview();
    int index = -1;
    if (document_ != nullptr) {
        const QByteArray bytes = name.toLatin1();
        for (std::size_t i = 0; i < document_->Effects.size(); ++i)
            if (document_->Effects[i].Name == bytes.toStdString()) {
                index = static_cast<int>(i);
                break;
            }
    }
    if (SelectEffect)
        SelectEffect(index);
    else if (document_ != nullptr)
        DocumentChanged(*document_, index);
}

// ---- Mouse ----

void TPreviewForm::MousePressed(QPoint p) {
    viewSettings_.LastMouseX = p.x();
    viewSettings_.LastMouseY = p.y();
    viewSettings_.Notify();
}

void TPreviewForm::MouseMoved(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // Only a single button without any key acts.
    if (modifiers != Qt::NoModifier) return;
    TPreviewStore& s = viewSettings_;
    const int dx = p.x() - s.LastMouseX, dy = p.y() - s.LastMouseY;
    if (buttons == Qt::LeftButton) {
        s.Yaw += static_cast<float>(dx);
        s.Pitch += static_cast<float>(dy);
    } else if (buttons == Qt::MiddleButton) {
        // Closer or farther, but never through the point the camera looks at.
        s.Zoom = static_cast<std::int32_t>(
            std::clamp(static_cast<std::int64_t>(s.Zoom) + dy, static_cast<std::int64_t>(kFarthestZoom),
                       std::int64_t{0}));
        s.PanX += static_cast<float>(dx);
    } else if (buttons == Qt::RightButton) {
        s.PanX += static_cast<float>(dx);
        s.PanY += static_cast<float>(-dy);
    } else {
        return;
    }
    s.LastMouseX = p.x();
    s.LastMouseY = p.y();
    s.Notify();
}

void TPreviewForm::WheelTurned(int delta, Qt::KeyboardModifiers modifiers) {
    const float step = modifiers == Qt::ShiftModifier     ? 1.0f
                       : modifiers == Qt::ControlModifier ? 0.01f
                                                          : 0.1f;
    const float z = static_cast<float>(viewSettings_.Zoom) - static_cast<float>(delta) * step;
    viewSettings_.Zoom = z >= 0 ? 0 : static_cast<std::int32_t>(
                                        std::trunc(std::max(static_cast<double>(z), double{kFarthestZoom})));
    viewSettings_.Notify();
}

// ---- OpenGL ----

void TPreviewForm::InitialiseGL() {
    // Called again when the view's context was made anew (the window moved to another dock site or
    // floats): textures are uploaded again into the new context.
    const bool again = glInitialisedOnce_;
    const bool wasPaused = simulation_->IsPaused();
    if (again) simulation_->SetPaused(true);
    glReady_ = false;
    renderer_ = std::make_unique<TRenderer>();
    uploader_ = std::make_unique<TGLTextureUploader>();
    if (!TRenderer::GLVersionSupported(view_->context())) {
        view_->setEnabled(false);
        if (!versionMessageShown_) {
            versionMessageShown_ = true;
            ShowErrorLater("OpenGL 3.3 not supported.");
        }
    } else {
        view_->setEnabled(true);
        QString errors;
        if (!renderer_->InitRenderer(view_->width(), view_->height(), FindShaderFolder(ShaderFolders),
                                     errors) &&
            !shaderMessageShown_) {
            shaderMessageShown_ = true;
            ShowErrorLater("Error while compiling shaders: \r\n" + errors);
        }
        if (again) simulation_->Textures().ReuploadAllTextures(*uploader_);
    }
    glReady_ = true;
    glInitialisedOnce_ = true;
    ++glInitialisations_;
    if (again) simulation_->SetPaused(wasPaused);
    RequestRedraw();
}

void TPreviewForm::ViewResized(int width, int height) {
    if (renderer_ && view_->isEnabled()) renderer_->ResizeRenderer(width, height);
    RequestRedraw();
}

void TPreviewForm::RenderFrame() {
    if (!glReady_ || !view_->isEnabled() || !renderer_) return;
    simulation_->Textures().UploadPendingTextures(*uploader_);
    // A texture the graphics side refused draws as a plain square: the line under the view says why.
    const std::vector<std::string> refused = simulation_->Textures().TakeUploadProblems();
    for (const std::string& problem : refused) refusedTextures_ << QString::fromStdString(problem);
    if (!refused.empty()) UpdateMissingTextures();
    const TPreviewStore& s = viewSettings_;
    renderer_->SetBackground(options_.Background);
    renderer_->SetGridShown(options_.Grid);
    const QMatrix4x4 camera = CameraModelView(s.Pitch, s.Yaw, s.PanX, s.PanY, s.Zoom);
    if (showStepped_ && simulation_->IsPaused())
        renderer_->RenderFrame(simulation_->Buffer(simulation_->AcquireNewestBuffer()), camera);
    else
        renderer_->RenderFrame(*simulation_, *uploader_, camera);
    frameTimes_.push_back(clock_.elapsed());
}

} // namespace sparkloom
