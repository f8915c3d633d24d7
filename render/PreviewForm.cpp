/*
 * Connects the preview's widgets, camera settings and document to a particle simulation, and
 * paints the result. Document edits enter through DocumentChanged, while clicks, drags and option
 * toggles become simulation commands or changes to viewSettings_, whose Notify comes back through
 * ViewSettingsChanged. Handlers mark the view as stale rather than paint, and FrameTimerTimer
 * turns that mark, or a running simulation, into a repaint that ends in RenderFrame. Starts, steps
 * and scrubs are requests to the simulation thread, so their outcome is read later from
 * publication counts and progress reports. InitialiseGL must have run before RenderFrame draws.
 */
#include "PreviewForm.h"

#include "GLTextureUploader.h"
#include "PreviewView.h"
#include "Renderer.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sparkloom {

namespace {

// Gives about 62 ticks a second (1000 / 16), which bounds how often the timer asks for a repaint.
constexpr int kFrameIntervalMs = 16;
// The readout line is rewritten at most this often, so that its figures can be read.
constexpr qint64 kReadoutIntervalMs = 250;
// How far the pointer may move between press and release for a click.
constexpr int kClickSlack = 4;

// Widens the range lo..hi to take in the key times. The caller seeds both bounds and may call it
// repeatedly; an empty key list leaves them as they were.
template <class Keys> void FoldKeys(const Keys& keys, float& lo, float& hi) {
    for (const auto& k : keys) {
        lo = std::min(lo, k.Time);
        hi = std::max(hi, k.Time);
    }
}

} // namespace

std::pair<float, float> GameParameterRange(const TEffect& effect) {
    // The bounds start inverted, so the first key replaces both: keys at 0.2 and 0.8 give (0.2,
    // 0.8). If no key turns up they stay inverted, which the test after the loop recognises.
    float lo = std::numeric_limits<float>::max(), hi = -std::numeric_limits<float>::max();
    for (const TNodeListData* instance : effect.AllInstances()) {
        if (instance->Node == nullptr) continue;
        for (const auto& slot : instance->Node->Properties())
            std::visit(
                [&](auto* f) {
                    using T = std::remove_pointer_t<decltype(f)>;
                    // The lambda is compiled for each field type the variant can hold, so the
                    // choice must be made at compile time: a type without Keys would not compile
                    // here. Other field types add nothing to the range.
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

// Turns the points into the camera's frame, encloses them in a sphere round the centre of their
// bounding box, then backs off until that sphere fits the narrower field of view. Pitch and yaw
// are taken as given; a new angle needs a new fit.
TCameraFit FitCamera(const std::vector<TVec3>& points, float pitch, float yaw, int width, int height) {
    // The points as the camera's turn alone sees them; the pan and zoom then move that frame.
    const QMatrix4x4 turn = CameraModelView(pitch, yaw, 0, 0, 0);
    constexpr float kBig = std::numeric_limits<float>::max();
    QVector3D lo(kBig, kBig, kBig), hi(-kBig, -kBig, -kBig);
    std::vector<QVector3D> turned;
    turned.reserve(points.size());
    for (const TVec3& p : points) {
        // A single NaN or infinite coordinate would spoil the box and the radius for the whole
        // set, so such points are left out.
        if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z)) continue;
        const QVector3D q = turn.map(QVector3D(p.X, p.Y, p.Z));
        turned.push_back(q);
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], q[i]);
            hi[i] = std::max(hi[i], q[i]);
        }
    }
    // Without a usable point the box is still inverted and has no centre, so the default camera is
    // returned.
    if (turned.empty()) return {0, 0, kDefaultCameraZoom};
    // The box's centre need not be that of the smallest sphere, but the radius below is measured
    // from it to the farthest point, so the sphere still holds every point kept.
    const QVector3D centre = (lo + hi) / 2;
    double radius = 0;
    for (const QVector3D& q : turned) radius = std::max(radius, static_cast<double>((q - centre).length()));
    radius = std::max(radius, 1.0); // a lone point is looked at from a little way off
    // The smaller half field of view: 22.5 degrees up and down, or less sideways in a narrow view.
    const double aspect = static_cast<double>(std::max(width, 1)) / static_cast<double>(std::max(height, 1));
    const double halfUp = 22.5 * std::numbers::pi / 180.0;
    // The sideways half angle follows from the aspect: at 0.5, atan(0.414 * 0.5) is about 11.7
    // degrees and wins over 22.5. From an aspect of 1 upwards the vertical angle is the smaller
    // one.
    const double half = std::min(halfUp, std::atan(std::tan(halfUp) * aspect));
    // The division by the sine, not the tangent, puts the view's edge tangent to the sphere.
    // Radius 10 at 22.5 degrees gives 26.1, and 28.7 with the margin.
    const double distance = radius / std::sin(half) * 1.1; // a margin round the sphere
    // Zoom shifts the turned frame along z, so the centre's own depth is taken off: distance 28.7
    // and centre z 5 give -33.7. Floor makes it -34, rounding away from the points so that the
    // margin does not shrink.
    const double zoom = std::floor(-distance - static_cast<double>(centre.z()));
    TCameraFit fit;
    fit.PanX = -centre.x();
    fit.PanY = -centre.y();
    // The clamp is done in double, before the cast, because a huge radius could exceed what an
    // int32 holds. At the farthest zoom a very large set may no longer fit whole.
    fit.Zoom = static_cast<std::int32_t>(std::clamp(zoom, static_cast<double>(kFarthestZoom), 0.0));
    return fit;
}

// The order matters: the controls must exist before ViewSettingsChanged writes to them, and
// ApplyOptions needs both effect_, for the tint, and a started clock_, for the readout.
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

// Unsubscribing and stopping the timer come first, so that neither calls into a form being taken
// apart. The effect is then reset and released while the simulation is still up, and the
// simulation is shut down last.
TPreviewForm::~TPreviewForm() {
    viewSettings_.Unsubscribe(this);
    frameTimer_->stop();
    simulation_->ResetEffect(effect_);
    simulation_->ReleasePreviewEffect(effect_);
    simulation_->ShutdownSimulation();
    // The GL objects belong to the view's context.
    if (view_ != nullptr && view_->context() != nullptr) {
        // Deleting GL objects acts on the current context, so it is made current first. The view
        // still exists here, since child widgets are deleted later, by the QWidget destructor.
        view_->makeCurrent();
        renderer_.reset();
        uploader_.reset();
        view_->doneCurrent();
    }
}

// Where OpenGL widgets are unsupported, view_ stays null and a label takes its place; code that
// can run without a view therefore tests view_ first.
void TPreviewForm::BuildControls() {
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
    controls_ = new TPreviewControls(this);
    ConnectControls();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch factor gives the view the spare height, and the controls keep the height they
    // ask for.
    layout->addWidget(viewArea, 1);
    layout->addWidget(controls_);

    // The timer is set up but not started here: SetShownInDock starts it once the window is
    // visible.
    frameTimer_ = new QTimer(this);
    frameTimer_->setObjectName("FrameTimer");
    frameTimer_->setInterval(kFrameIntervalMs);
    connect(frameTimer_, &QTimer::timeout, this, [this] { FrameTimerTimer(); });
}

// Each option toggle copies options_, changes one field and passes the copy to ChangeOptions,
// which can then compare old with new. Writing to options_ directly would hide the difference and
// OptionsChanged would not be told.
void TPreviewForm::ConnectControls() {
    TPreviewControls* c = controls_;
    connect(c, &TPreviewControls::PlayClicked, this, [this] { PlayButtonClick(); });
    connect(c, &TPreviewControls::RestartClicked, this, [this] { RestartButtonClick(); });
    connect(c, &TPreviewControls::StopClicked, this, [this] { StopButtonClick(); });
    connect(c, &TPreviewControls::ResetCameraClicked, this, [this] { ResetCameraButtonClick(); });
    connect(c, &TPreviewControls::StepClicked, this, [this] { StepButtonClick(); });
    connect(c, &TPreviewControls::LoopToggled, this, [this](bool on) { LoopButtonClick(on); });
    connect(c, &TPreviewControls::SpeedChosen, this, [this](int index) { SpeedChanged(index); });
    connect(c, &TPreviewControls::FrameClicked, this, [this] { FrameButtonClick(); });
    connect(c, &TPreviewControls::GridToggled, this, [this](bool on) {
        TPreviewOptions o = options_;
        o.Grid = on;
        ChangeOptions(o);
    });
    connect(c, &TPreviewControls::ReadoutToggled, this, [this](bool on) {
        TPreviewOptions o = options_;
        o.Readout = on;
        ChangeOptions(o);
    });
    connect(c, &TPreviewControls::GizmosToggled, this, [this](bool on) {
        TPreviewOptions o = options_;
        o.Gizmos = on;
        ChangeOptions(o);
    });
    connect(c, &TPreviewControls::GizmoKindToggled, this, [this](TGizmoKind kind, bool on) {
        TPreviewOptions o = options_;
        o.GizmoKinds[static_cast<std::size_t>(kind)] = on;
        ChangeOptions(o);
    });
    connect(c, &TPreviewControls::TintToggled, this, [this](bool on) {
        TPreviewOptions o = options_;
        o.TintSelection = on;
        ChangeOptions(o);
    });
    connect(c, &TPreviewControls::BackgroundClicked, this, [this] { BackgroundColourClick(); });
    // An edited value goes into the store and returns through ViewSettingsChanged, the same path a
    // mouse drag takes, so the controls and the picture stay in agreement.
    connect(c, &TPreviewControls::ZoomEdited, this, [this](std::int32_t zoom) {
        viewSettings_.Zoom = zoom;
        viewSettings_.Notify();
    });
    connect(c, &TPreviewControls::TimeEdited, this, [this](float time) {
        viewSettings_.Time = time;
        viewSettings_.Notify();
    });
    connect(c, &TPreviewControls::TimeScrubbed, this, [this](double seconds) { ScrubTo(seconds); });
    connect(c, &TPreviewControls::GameParameterEdited, this, [this](float value) {
        viewSettings_.GameParameter = value;
        viewSettings_.Notify();
    });
}

// ---- Stores ----

void TPreviewForm::ViewSettingsChanged() {
    // Runs on every notification, camera moves included. The parameter is published here for the
    // simulation, so code that changes it in viewSettings_ must call Notify for the change to take
    // effect.
    GameControlledParameter.store(viewSettings_.GameParameter);
    controls_->ShowViewSettings(viewSettings_);
    RequestRedraw();
}

// Keeps a pointer to the document, which must stay alive until the next call. A running effect
// gets the edit through UpdateDocument; a stopped one is left alone, because QueuePreviewStart or
// ScrubTo hands over the document before it runs.
void TPreviewForm::DocumentChanged(const TEffectLibrary& document, int previewedEffect, std::uint64_t version,
                                   const TDocumentChange* change) {
    document_ = &document;
    // The gizmos drawn last name instances of the document before: drawn again while a step is in
    // progress, they highlight nothing.
    for (TGizmoSegment& segment : drawnGizmos_) segment.Instance = nullptr;
    // Instance ids name instances of one effect only.
    const bool otherEffect = previewedEffect != previewed_;
    previewed_ = previewedEffect;
    // Comes after document_ and previewed_ are set, because SetHighlight works out the tint from
    // the effect they name. Highlighted nodes are kept, as they are not tied to one effect.
    if (otherEffect && !highlight_.InstanceIds.empty()) SetHighlight({{}, highlight_.Nodes});
    const bool valid =
        previewedEffect >= 0 && static_cast<std::size_t>(previewedEffect) < document.Effects.size();
    const TEffect* effect = valid ? &document.Effects[static_cast<std::size_t>(previewedEffect)] : nullptr;
    setWindowTitle(effect != nullptr ? "Preview - " + QString::fromLatin1(effect->Name.c_str())
                                     : QString("Preview"));

    const auto [lo, hi] = effect != nullptr ? GameParameterRange(*effect) : std::pair{0.0f, 0.0f};
    controls_->ShowGameParameterRange(lo, hi);
    controls_->ShowTimelineSpan(effect != nullptr ? TimelineSpan(*effect) : TTimelineSpan{});
    if (effect != nullptr) controls_->ShowNotice({});
    // Pulls the parameter into the new range: with 0.2 to 0.8, a value of 1.0 becomes 0.8. Without
    // an effect both bounds are 0, and so is the parameter.
    viewSettings_.GameParameter = std::clamp(viewSettings_.GameParameter, lo, hi);
    // A running effect picks up the edited properties at its next step; a change that took away the
    // nodes it runs on ended it, and the buttons say so at once.
    if (simulation_->IsRunning(effect_) && !simulation_->UpdateDocument(document, version, change)) StopPreview();
    ApplyTint();
    UpdateButtons();
    UpdateMissingTextures();
    // Comes last, so that the clamped parameter reaches the simulation and the controls, and a
    // redraw is requested for the edited document.
    viewSettings_.Notify();
}

void TPreviewForm::TexturesChanged() {
    // Refusals gathered so far belong to the former selection of libraries; RenderFrame adds new
    // ones as uploads fail.
    refusedTextures_.clear();
    UpdateMissingTextures();
}

// Rebuilds the list from the previewed effect each time, so repeated calls add no duplicates. It
// also refreshes the readout, which names the missing textures, and therefore needs clock_
// running.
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
    controls_->ShowTextureProblems(lines, missingTextures_.join("\n"));
}

// The text is captured by value because the caller's string may be gone when the box opens. With
// the form as context object, Qt drops the call if the form is destroyed first.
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

// The callers check beforehand that document_ is set and previewed_ is in range, since both are
// used here untested.
void TPreviewForm::QueuePreviewStart() {
    simulation_->SetPreviewEffect(effect_, *document_, previewed_);
    // Read before the start is queued: if the thread published in between and the count were read
    // afterwards, Started would go on treating the start as pending until one more publication.
    queuedAt_ = simulation_->Published();
    startQueued_ = true;
    simulation_->QueueStart(effect_);
}

// Ends a run, a queued start or a scrub alike and leaves the simulation paused, so whoever starts
// it again has to lift the pause. The camera and the game parameter are kept; ResetPreview also
// zeroes the parameter.
void TPreviewForm::StopPreview() {
    showStepped_ = false;
    startQueued_ = false;
    if (scrubRequest_ != 0) {
        simulation_->CancelRunFromStart();
        EndScrub();
    }
    simulation_->ResetEffect(effect_);
    simulation_->SetPaused(true);
    RequestRedraw();
}

void TPreviewForm::ResetPreview() {
    StopPreview();
    viewSettings_.GameParameter = 0;
    viewSettings_.Notify();
}

// While the effect is started, this toggles the pause. Otherwise it clears what is left, including
// a scrub still being computed, and queues a new start.
void TPreviewForm::PlayButtonClick() {
    showStepped_ = false;
    if (Started()) {
        simulation_->SetPaused(!simulation_->IsPaused());
        return;
    }
    StopPreview();
    if (document_ == nullptr || previewed_ < 0 ||
        static_cast<std::size_t>(previewed_) >= document_->Effects.size()) {
        controls_->ShowNotice(document_ == nullptr || document_->Effects.empty()
                                  ? "Nothing to play: the document has no effect yet (Effects: Add)."
                                  : "Nothing to play: double click an effect in Effects, or drag it here.");
        return;
    }
    controls_->ShowNotice({});
    QueuePreviewStart();
    // Needed because StopPreview above left the simulation paused.
    simulation_->SetPaused(false);
}

void TPreviewForm::StopButtonClick() {
    StopPreview();
}

void TPreviewForm::RestartButtonClick() {
    // Stopping first sends PlayButtonClick down its start branch; on a started effect it would
    // just toggle the pause.
    StopPreview();
    PlayButtonClick();
}

void TPreviewForm::ResetCameraButtonClick() {
    // The camera fields change together with one Notify, so subscribers do not see a half-reset
    // camera.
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
    // Set after StopPreview, which clears it. It makes RenderFrame read the newest published
    // buffer while paused.
    showStepped_ = true;
    UpdateButtons();
}

void TPreviewForm::ScrubTo(double seconds) {
    if (document_ == nullptr || previewed_ < 0 || static_cast<std::size_t>(previewed_) >= document_->Effects.size())
        return;
    controls_->ShowNotice({});
    // The run from the start replaces a queued Play or Step, so Started must no longer count that
    // one as pending.
    startQueued_ = false;
    showStepped_ = true; // shown from the buffer the run publishes, as a step is
    // A running preview of this effect has the document already; edits reach it as they are made.
    if (!simulation_->IsRunning(effect_) || effect_->EffectIndex != previewed_)
        simulation_->SetPreviewEffect(effect_, *document_, previewed_);
    // Time becomes whole steps: with a step of 0.01 s, 1.234 s gives 123. Negative times count as
    // 0, and the result is capped at the largest int before the cast, which would otherwise be
    // undefined for a huge time.
    const double steps = std::round(std::max(0.0, seconds) / SimulationStep);
    // A later scrub overwrites this number, and FollowScrub compares it with the reported one, so
    // progress of an older request is not taken for the current one.
    scrubRequest_ = simulation_->RequestRunFromStart(
        effect_, kRepeatableSeed, static_cast<int>(std::min(steps, double(std::numeric_limits<int>::max()))));
    UpdateButtons();
}

// The notice is cleared just when the scrub put it there, so that a message from elsewhere stays
// on screen.
void TPreviewForm::EndScrub() {
    scrubRequest_ = 0;
    if (scrubNoticeShown_) controls_->ShowNotice({});
    scrubNoticeShown_ = false;
}

void TPreviewForm::FollowScrub() {
    if (scrubRequest_ == 0) return;
    const TParticleSystem::TRunProgress progress = simulation_->RunFromStartProgress();
    const bool finished = progress.Request == scrubRequest_ && progress.Finished();
    if (finished) {
        EndScrub();
        return;
    }
    // A long way from the start takes a while: the line under the view says how far it got.
    if (progress.Request == scrubRequest_ && progress.Steps > 4 * TParticleSystem::kRunSliceSteps) {
        // Short runs end before a message could be read, hence the threshold above. With 250 of
        // 1000 steps done at 0.01 s each, the line reads 10.00 s and 25 %; the last percent sign
        // has no digit after it, so arg leaves it alone.
        controls_->ShowNotice(QString("Computing the effect at %1 s: %2 %")
                                  .arg(progress.Steps * SimulationStep, 0, 'f', 2)
                                  .arg(100 * progress.Done / progress.Steps));
        scrubNoticeShown_ = true;
    }
}

void TPreviewForm::LoopButtonClick(bool loop) {
    // The control is told as well, so that a call from code leaves the button showing the true
    // state.
    controls_->ShowLooping(loop);
    simulation_->SetLooping(effect_, loop);
}

void TPreviewForm::SpeedChanged(int index) {
    // The index selects from kPlaybackSpeeds below, so one outside the table is ignored and the
    // speed stays.
    if (index < 0 || index >= static_cast<int>(std::size(kPlaybackSpeeds))) return;
    controls_->ShowSpeed(index);
    simulation_->SetPlaybackSpeed(kPlaybackSpeeds[index]);
}

// Pitch and yaw stay as the user set them, and the fit is made for the present size of the view.
// Resizing the window afterwards does not fit it again.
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
    // Qt returns an invalid colour when the dialog is cancelled, and the background then stays.
    if (!colour.isValid()) return;
    TPreviewOptions o = options_;
    o.Background = colour;
    ChangeOptions(o);
}

// Applies options without telling OptionsChanged; changes made by the user go through
// ChangeOptions, which does. An invalid background becomes black, and alpha is forced to opaque.
void TPreviewForm::SetOptions(const TPreviewOptions& options) {
    options_ = options;
    if (!options_.Background.isValid()) options_.Background = QColor(0, 0, 0);
    options_.Background.setAlpha(255);
    ApplyOptions();
}

void TPreviewForm::ChangeOptions(const TPreviewOptions& options) {
    // Also ends an echo: if a control signals the state that ApplyOptions has just given it, the
    // options are already equal and nothing is applied or reported again.
    if (options == options_) return;
    SetOptions(options);
    if (OptionsChanged) OptionsChanged();
}

void TPreviewForm::ApplyOptions() {
    controls_->ShowViewOptions(options_.Grid, options_.Readout);
    controls_->ShowGizmoOptions(options_.Gizmos, options_.GizmoKinds, options_.TintSelection);
    ApplyTint();
    // Whether the missing textures appear in the readout or in the line of problems depends on the
    // Readout option, so both are rebuilt.
    UpdateMissingTextures();
    RequestRedraw();
}

// ---- Gizmos ----

const TEffect* TPreviewForm::PreviewedEffect() const {
    if (document_ == nullptr || previewed_ < 0 || static_cast<std::size_t>(previewed_) >= document_->Effects.size())
        return nullptr;
    // Points into the document's own list, so the result is for immediate use and should not be
    // kept across a document change.
    return &document_->Effects[static_cast<std::size_t>(previewed_)];
}

void TPreviewForm::SetHighlight(const TGizmoHighlight& highlight) {
    if (highlight == highlight_) return;
    highlight_ = highlight;
    ApplyTint();
    RequestRedraw();
}

// Turns the highlight into ids of instances in the previewed effect. With the option off or
// nothing highlighted the list is empty, which removes an earlier tint.
void TPreviewForm::ApplyTint() {
    std::vector<std::int32_t> ids;
    if (const TEffect* effect = PreviewedEffect(); effect != nullptr && options_.TintSelection && !highlight_.Empty())
        for (const TNodeListData* instance : effect->AllInstances())
            if (highlight_.Holds(*instance)) ids.push_back(instance->Id);
    // Callers run this on every edit and option change; comparing with what was last sent spares
    // the simulation repeated commands and a paused view needless republishing.
    if (ids == tintedIds_) return;
    tintedIds_ = ids;
    simulation_->SetTintedInstances(effect_, std::move(ids));
    // A paused view shows the new tint at once; a playing one with its next step.
    if (simulation_->IsPaused() && simulation_->IsRunning(effect_)) {
        // Paused, no step would publish the new tint, so the present state is published again, and
        // showStepped_ makes RenderFrame read that newest buffer.
        simulation_->Republish();
        showStepped_ = true;
        RequestRedraw();
    }
}

// Axis length is a twenty-fifth of the camera distance, but at least 1: zoom -500 gives 20, while
// zoom -10 would give 0.4 and is raised to 1.
TGizmoOptions TPreviewForm::GizmoOptions() const {
    TGizmoOptions o;
    o.Shown = options_.GizmoKinds;
    // The axes keep a readable size on screen at every distance.
    o.AxisLength = std::max(1.0f, static_cast<float>(-viewSettings_.Zoom) / 25.0f);
    return o;
}

// The running effect can differ from the previewed one after another was chosen. Gizmos then come
// from the document, as live values would belong to the wrong effect.
bool TPreviewForm::ShowsRunningGizmos() const {
    return simulation_->IsRunning(effect_) && effect_->EffectIndex == previewed_;
}

// Serves picking through GizmoAt, which needs a full answer at the moment of the click. Drawing
// goes through UpdateDrawnGizmos, which can make do with the previous list.
std::vector<TGizmoSegment> TPreviewForm::CurrentGizmos() const {
    const TEffect* effect = PreviewedEffect();
    if (!options_.Gizmos || effect == nullptr) return {};
    if (ShowsRunningGizmos()) return simulation_->RunningGizmos(effect_, *effect, GizmoOptions());
    return BuildGizmos(*effect, viewSettings_.GameParameter, 0, GizmoOptions());
}

// Needs renderer_ to exist, which RenderFrame tests before calling.
void TPreviewForm::UpdateDrawnGizmos() {
    const TEffect* effect = PreviewedEffect();
    if (!options_.Gizmos || effect == nullptr) {
        drawnGizmos_.clear();
    } else if (!ShowsRunningGizmos()) {
        drawnGizmos_ = BuildGizmos(*effect, viewSettings_.GameParameter, 0, GizmoOptions());
    } else if (auto running = simulation_->TryRunningGizmos(effect_, *effect, GizmoOptions())) {
        // Reached when the simulation could answer at once; otherwise drawnGizmos_ keeps its last
        // content.
        drawnGizmos_ = std::move(*running);
    }
    // While a step is in progress the frame shows the gizmos as the step before left them: the view
    // never waits for the simulation.
    renderer_->SetOverlayLines(GizmoLineVertices(drawnGizmos_, highlight_));
}

std::optional<TGizmoHit> TPreviewForm::GizmoAt(QPoint p) const {
    const std::vector<TGizmoSegment> segments = CurrentGizmos();
    if (segments.empty()) return std::nullopt;
    const int w = view_ != nullptr ? view_->width() : QWidget::width();
    const int h = view_ != nullptr ? view_->height() : QWidget::height();
    const TPreviewStore& s = viewSettings_;
    // Uses the same camera values as RenderFrame, so the test is made against gizmos where they
    // appear on screen.
    const QMatrix4x4 m = PreviewProjection(w, h) * CameraModelView(s.Pitch, s.Yaw, s.PanX, s.PanY, s.Zoom);
    TViewProjection vp;
    std::copy_n(m.constData(), 16, vp.begin());
    constexpr float kPickPixels = 6;
    // Half a pixel is added to aim at the pixel's centre: column 10 covers 10 to 11, so it is
    // tested at 10.5.
    return HitTestGizmos(segments, vp, static_cast<float>(w), static_cast<float>(h), static_cast<float>(p.x()) + 0.5f,
                         static_cast<float>(p.y()) + 0.5f, kPickPixels);
}

// Without a running effect the particle counts read 0, while the step time still shows the last
// figure measured.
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
    // Times a second old or more are dropped, so the length of frameTimes_ is the frame rate: at
    // 5000 ms, entries up to 4000 go.
    const qint64 now = clock_.elapsed();
    while (!frameTimes_.empty() && frameTimes_.front() <= now - 1000) frameTimes_.pop_front();
    const double steps = effect_ != nullptr ? static_cast<double>(effect_->Steps.load()) : 0.0;
    controls_->ShowEffectTime(steps * SimulationStep);
    // The effect time above is shown even with the readout hidden. In that case the stamp below is
    // not renewed, so once the interval has passed the frame timer calls this on every tick.
    if (!options_.Readout) return;
    readoutShownAt_ = now;
    controls_->ShowReadout(
        ReadoutText(),
        missingTextures_.isEmpty()
            ? QString("Particles alive and drawn, the last step's time, frames drawn per second")
            : "Missing textures (select the texture libraries that hold them):\n" +
                  missingTextures_.join("\n"));
}

// Stopping the timer ends repaints and updates of the controls, but does not pause the simulation.
void TPreviewForm::SetShownInDock(bool shown) {
    if (shown)
        frameTimer_->start();
    else
        frameTimer_->stop();
}

void TPreviewForm::ParentChanged() {
    // Remembered so that a preview that was already paused does not start playing after the move.
    const bool wasPaused = simulation_->IsPaused();
    simulation_->SetPaused(true);
    // Qt makes the view's context anew when its window changed and calls InitialiseGL in it before the
    // next paint; asking for that paint now sets the view up at once.
    RequestRedraw();
    if (view_ != nullptr) view_->update();
    simulation_->SetPaused(wasPaused);
}

void TPreviewForm::UpdateButtons() {
    controls_->ShowPlayback(simulation_->IsRunning(effect_), simulation_->IsPaused());
}

void TPreviewForm::FrameTimerTimer() {
    UpdateButtons();
    // Comes before the playhead update: a scrub found finished clears scrubRequest_, and the
    // playhead jumps to its time in the same tick.
    FollowScrub();
    // The playhead follows the effect, except while a time the user chose is still being computed.
    if (scrubRequest_ == 0 && effect_ != nullptr)
        controls_->Timeline()->ShowTime(static_cast<double>(effect_->Steps.load()) * SimulationStep);
    // An emitter that would create particles without end is held at the budget; the user hears of it.
    controls_->ShowBudgetReached(simulation_->BudgetReached(), simulation_->ParticleBudget(),
                                 simulation_->BirthsPerEmitterStepBudget());
    // A step asked for while paused shows once it is published.
    if (const std::uint64_t published = simulation_->Published(); published != shownPublication_) {
        // Noted while playing too, so that pausing later does not take old publications for new
        // ones.
        shownPublication_ = published;
        if (simulation_->IsPaused()) {
            redrawRequested_ = true;
            UpdateReadout();
        }
    }
    // While playing, every tick repaints; while paused, a repaint needs a request, which keeps an
    // idle preview from drawing the same picture again.
    if (!simulation_->IsPaused() || redrawRequested_) {
        redrawRequested_ = false;
        if (view_ != nullptr) view_->update();
    }
    if (clock_.elapsed() - readoutShownAt_ >= kReadoutIntervalMs) UpdateReadout();
}

// Sets a mark and leaves the painting to the next timer tick, so a burst of changes costs one
// repaint.
void TPreviewForm::RequestRedraw() {
    redrawRequested_ = true;
}

// Looks the effect up by name in Latin-1, the encoding used for names elsewhere here. With
// duplicate names the first match wins, and an unknown name gives -1, which means no previewed
// effect.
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
    // SelectEffect is expected to notify the document store, which leads back to DocumentChanged;
    // without a handler the form makes that call itself.
    if (SelectEffect)
        SelectEffect(index);
    else if (document_ != nullptr)
        DocumentChanged(*document_, index);
}

// ---- Mouse ----

void TPreviewForm::MousePressed(QPoint p) {
    // The press position decides click or drag, while LastMouseX and LastMouseY start the drag
    // there, so that the first move does not jump.
    pressedAt_ = p;
    pressMoved_ = false;
    viewSettings_.LastMouseX = p.x();
    viewSettings_.LastMouseY = p.y();
    viewSettings_.Notify();
}

// Once the pointer has strayed too far, pressMoved_ stays set until the next press, so a drag that
// returns to its start is not a click. From (10, 10) to (13, 12) is 3 + 2 = 5, more than the slack
// of 4.
void TPreviewForm::MouseMoved(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    // Only a single button without any key acts.
    if ((p - pressedAt_).manhattanLength() > kClickSlack) pressMoved_ = true;
    if (modifiers != Qt::NoModifier) return;
    TPreviewStore& s = viewSettings_;
    // Movement since the last handled event, in pixels. The zoom branch adds dy in 64 bits and
    // clamps before narrowing, so the sum cannot overflow.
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
        // Widget y grows downwards while the camera's pan grows upwards, hence the sign.
        s.PanY += static_cast<float>(-dy);
    } else {
        // Also taken when two buttons are held, since the tests above compare the whole set of
        // buttons.
        return;
    }
    s.LastMouseX = p.x();
    s.LastMouseY = p.y();
    s.Notify();
}

void TPreviewForm::MouseReleased(QPoint p, Qt::MouseButton button) {
    // A drag turned the camera: it picks nothing.
    if (button != Qt::LeftButton || pressMoved_ || (p - pressedAt_).manhattanLength() > kClickSlack) return;
    const std::optional<TGizmoHit> hit = GizmoAt(p);
    // A hit can lack an instance, and then there is nothing to report.
    if (hit && hit->Instance != nullptr && InstanceClicked) InstanceClicked(*hit->Instance);
}

// Qt delivers a press and a release before the double click, so a handler for InstanceClicked may
// already have run for the same gizmo.
void TPreviewForm::MouseDoubleClicked(QPoint p, Qt::MouseButton button) {
    if (button != Qt::LeftButton) return;
    const std::optional<TGizmoHit> hit = GizmoAt(p);
    if (hit && hit->Instance != nullptr && InstanceDoubleClicked) InstanceDoubleClicked(*hit->Instance);
}

// A usual wheel notch is 120, which moves the zoom by 12, by 120 with Shift or by 1.2 with Ctrl.
// Other key combinations count as no key.
void TPreviewForm::WheelTurned(int delta, Qt::KeyboardModifiers modifiers) {
    const float step = modifiers == Qt::ShiftModifier     ? 1.0f
                       : modifiers == Qt::ControlModifier ? 0.01f
                                                          : 0.1f;
    const float z = static_cast<float>(viewSettings_.Zoom) - static_cast<float>(delta) * step;
    // Zoom is whole and at most 0: from -100, one Ctrl notch gives -101.2, cut to -101. The lower
    // bound is applied before the cast, so the value fits.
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
    // Keeps RenderFrame from drawing until the new context is set up.
    glReady_ = false;
    renderer_ = std::make_unique<TRenderer>();
    uploader_ = std::make_unique<TGLTextureUploader>();
    if (!TRenderer::GLVersionSupported(view_->context())) {
        // A disabled view is also the mark that RenderFrame and ViewResized test before they use
        // the renderer.
        view_->setEnabled(false);
        if (!versionMessageShown_) {
            versionMessageShown_ = true;
            ShowErrorLater("OpenGL 3.3 not supported.");
        }
    } else {
        view_->setEnabled(true);
        QString errors;
        // InitRenderer stands first in the condition because it must run for every new context;
        // the flag merely limits the message to one. With the two swapped, set-up would be skipped
        // after the first failure.
        if (!renderer_->InitRenderer(view_->width(), view_->height(), FindShaderFolder(ShaderFolders),
                                     errors) &&
            !shaderMessageShown_) {
            shaderMessageShown_ = true;
            ShowErrorLater("Error while compiling shaders: \r\n" + errors);
        }
        // On the first set-up no earlier context has lost its textures, and RenderFrame uploads
        // those that are pending.
        if (again) simulation_->Textures().ReuploadAllTextures(*uploader_);
    }
    glReady_ = true;
    glInitialisedOnce_ = true;
    ++glInitialisations_;
    if (again) simulation_->SetPaused(wasPaused);
    RequestRedraw();
}

void TPreviewForm::ViewResized(int width, int height) {
    // A resize may arrive before InitialiseGL has made the renderer, which then takes its size
    // from the view.
    if (renderer_ && view_->isEnabled()) renderer_->ResizeRenderer(width, height);
    RequestRedraw();
}

// Must run with the view's context current, as it uploads textures and draws. It returns without
// drawing until set-up is complete.
void TPreviewForm::RenderFrame() {
    if (!glReady_ || !view_->isEnabled() || !renderer_) return;
    // Done ahead of drawing, so that textures waiting for upload can appear in this very frame.
    simulation_->Textures().UploadPendingTextures(*uploader_);
    // A texture the graphics side refused draws as a plain square: the line under the view says why.
    const std::vector<std::string> refused = simulation_->Textures().TakeUploadProblems();
    // Added to what earlier frames reported; TexturesChanged is what empties the list.
    for (const std::string& problem : refused) refusedTextures_ << QString::fromStdString(problem);
    if (!refused.empty()) UpdateMissingTextures();
    const TPreviewStore& s = viewSettings_;
    renderer_->SetBackground(options_.Background);
    renderer_->SetGridShown(options_.Grid);
    const QMatrix4x4 camera = CameraModelView(s.Pitch, s.Yaw, s.PanX, s.PanY, s.Zoom);
    UpdateDrawnGizmos();
    // Both conditions are needed: once playback resumes, the renderer's own reading of the
    // simulation takes over even if showStepped_ is still set.
    if (showStepped_ && simulation_->IsPaused())
        renderer_->RenderFrame(simulation_->Buffer(simulation_->AcquireNewestBuffer()), camera);
    else
        renderer_->RenderFrame(*simulation_, *uploader_, camera);
    // Recorded after drawing, so early returns do not count as frames; UpdateReadout removes old
    // entries.
    frameTimes_.push_back(clock_.elapsed());
}

} // namespace sparkloom
