#pragma once
// The preview window: an OpenGL view of the previewed effect with a camera, and under it the playback
// buttons, the view's options and the slider of the game-controlled parameter (TPreviewControls, which
// the form wires to the simulation and the view settings). It owns the simulation and one running
// effect of it, and draws from a 16 ms timer.

#include "Gizmos.h"
#include "ParticleSystem.h"
#include "PreviewControls.h"
#include "PreviewStore.h"
#include "ShaderFolder.h"

#include <QColor>
#include <QElapsedTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace sparkloom {

class TPreviewView;
class TRenderer;
class TGLTextureUploader;

/// How the preview looks, kept across starts.
struct TPreviewOptions {
    bool Grid = false;     // the ground grid with the three axes at the origin
    bool Readout = true;   // the line of figures under the view
    QColor Background = QColor(0, 0, 0);
    bool Gizmos = true; // lines showing emitters, fields and the instances' axes
    std::array<bool, kGizmoKinds> GizmoKinds{true, true, true, true, true, true, true, true};
    bool TintSelection = false; // the selected emitters' and appearances' particles drawn tinted
    bool operator==(const TPreviewOptions&) const = default;
};

/// The camera that shows points whole: pan and zoom for the given pitch and yaw (which stay), in the
/// preview's camera arithmetic, with the points' bounding sphere filling most of the smaller field
/// of view. Zoom is whole and at most 0, as the camera's is.
struct TCameraFit {
    float PanX = 0;
    float PanY = 0;
    std::int32_t Zoom = 0;
};
TCameraFit FitCamera(const std::vector<TVec3>& points, float pitch, float yaw, int width, int height);

class TPreviewForm : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewForm(QWidget* parent = nullptr);
    ~TPreviewForm() override;

    /// The document store's subscriber: caption, parameter range, and edits handed to a running effect.
    /// The store's document changed (see TParticleSystem::UpdateDocument for version and change).
    void DocumentChanged(const TEffectLibrary& document, int previewedEffect, std::uint64_t version = 0,
                         const TDocumentChange* change = nullptr);
    /// Set by the application: makes index the previewed effect and notifies the document store.
    std::function<void(int)> SelectEffect;
    /// Shows an error box; replaceable so that tests see the text instead of a modal box. Errors met
    /// while the view sets itself up are shown from the event loop, once the window is up.
    std::function<void(const QString&)> ShowError;
    /// Where the shaders are looked for, first folder first.
    QStringList ShaderFolders = ShaderFolderCandidates();
    /// The selected texture libraries changed: the missing texture names are looked up again.
    void TexturesChanged();
    /// The texture names of the previewed effect that no selected library holds.
    const QStringList& MissingTextures() const { return missingTextures_; }
    /// Textures whose images could not be made into textures (damaged, too large), one line each.
    const QStringList& RefusedTextures() const { return refusedTextures_; }

    void StopPreview();
    void ResetPreview();

    const TPreviewOptions& Options() const { return options_; }
    void SetOptions(const TPreviewOptions& options);
    /// The user changed an option (the application keeps them in its settings file).
    std::function<void()> OptionsChanged;
    /// Options as the user changes them: applied, and OptionsChanged told when they differ.
    void ChangeOptions(const TPreviewOptions& options);
    /// What the user selected in the structure windows or the node library, drawn brighter (and its
    /// particles tinted when the option is on). Changes nothing in the document.
    void SetHighlight(const TGizmoHighlight& highlight);
    const TGizmoHighlight& Highlight() const { return highlight_; }
    /// The gizmos of the previewed effect as the next frame draws them: from the running effect as
    /// its last step left it, else from the document at the effect's start. Empty when hidden.
    std::vector<TGizmoSegment> CurrentGizmos() const;
    /// The gizmo under a point of the view (the nearest within a few pixels), if any.
    std::optional<TGizmoHit> GizmoAt(QPoint position) const;
    /// Set by the application: a click on a gizmo (the instance of the document's previewed effect).
    std::function<void(const TNodeListData& instance)> InstanceClicked;
    /// Set by the application: a double click on a gizmo.
    std::function<void(const TNodeListData& instance)> InstanceDoubleClicked;
    /// The readout line as shown (also while hidden).
    QString ReadoutText() const;
    /// Frames drawn in the last second.
    int FramesPerSecond() const { return static_cast<int>(frameTimes_.size()); }
    TParticleSystem& Simulation() { return *simulation_; }
    TPreviewStore& ViewSettings() { return viewSettings_; }
    TExecutedEffect* Effect() const { return effect_; }
    /// The dock site shows or hides the window: the frame timer runs only while it is visible.
    void SetShownInDock(bool shown);
    /// The dock site moved (docked elsewhere, floated, docked back): the simulation pauses while the
    /// view is set up again in its new context, then goes on as it was.
    void ParentChanged();
    bool GLReady() const { return glReady_; }
    /// How often the view's context was set up (again after it was made anew).
    int GLInitialisations() const { return glInitialisations_; }

    // Handlers, public so the view and tests can reach them.
    void PlayButtonClick();
    void StopButtonClick();
    void RestartButtonClick();
    void ResetCameraButtonClick();
    /// One 0.01 s step of a paused (or stopped, which starts it) preview, published at once.
    void StepButtonClick();
    /// Shows the previewed effect paused at seconds after its start, run from the start with the
    /// repeatable seed (the same time shows the same particles every time); Play goes on from there.
    void ScrubTo(double seconds);
    /// Whether a time asked for by ScrubTo is still being computed.
    bool Scrubbing() const { return scrubRequest_ != 0; }
    void LoopButtonClick(bool loop);
    void SpeedChanged(int index);
    /// Fits the camera to the particles alive, or to the emitters when none is.
    void FrameButtonClick();
    void BackgroundColourClick();
    void FrameTimerTimer();
    void EffectDropped(const QString& name);
    void MousePressed(QPoint position);
    void MouseMoved(QPoint position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    /// A left button let go where it was pressed is a click: it picks the gizmo under it.
    void MouseReleased(QPoint position, Qt::MouseButton button);
    void MouseDoubleClicked(QPoint position, Qt::MouseButton button);
    void WheelTurned(int delta, Qt::KeyboardModifiers modifiers);
    void InitialiseGL();
    void RenderFrame();
    void ViewResized(int width, int height);

private:
    /// Whether the previewed effect runs, or Play or Step queued its start and the thread has not
    /// taken it yet.
    bool Started() const;
    /// Hands the previewed effect to the simulation and queues its start.
    void QueuePreviewStart();
    void BuildControls();
    void ConnectControls();
    void ViewSettingsChanged();
    void RequestRedraw();
    void UpdateButtons();
    void UpdateReadout();
    void ApplyOptions();
    void UpdateMissingTextures();
    /// The simulation tints the particles of the highlighted instances while the option is on.
    void ApplyTint();
    const TEffect* PreviewedEffect() const;
    TGizmoOptions GizmoOptions() const;
    bool ShowsRunningGizmos() const;
    /// The gizmos the next frame draws, handed to the renderer.
    void UpdateDrawnGizmos();
    void ShowErrorLater(const QString& text);
    /// Clears a finished scrub and tells how far a long one got.
    void FollowScrub();
    /// Forgets the scrub and its progress line.
    void EndScrub();

    std::unique_ptr<TParticleSystem> simulation_;
    TExecutedEffect* effect_ = nullptr;
    TPreviewStore viewSettings_;
    const TEffectLibrary* document_ = nullptr;
    int previewed_ = -1;

    TPreviewView* view_ = nullptr;
    TPreviewControls* controls_ = nullptr;
    TPreviewOptions options_;
    std::deque<qint64> frameTimes_; // milliseconds of the frames drawn in the last second
    QElapsedTimer clock_;
    qint64 readoutShownAt_ = -1000;
    QTimer* frameTimer_ = nullptr;
    std::uint64_t shownPublication_ = 0; // the simulation's publications the frame timer has seen
    bool startQueued_ = false;             // Play or Step queued the previewed effect's start ...
    std::uint64_t queuedAt_ = 0;           // ... when the simulation had published this often
    TGizmoHighlight highlight_;
    std::vector<TGizmoSegment> drawnGizmos_;
    std::vector<std::int32_t> tintedIds_; // what the simulation was last told to tint
    QPoint pressedAt_;
    bool pressMoved_ = false;
    QStringList missingTextures_;
    QStringList refusedTextures_; // what the graphics side could not make of a texture, by name

    std::unique_ptr<TRenderer> renderer_;
    std::unique_ptr<TGLTextureUploader> uploader_;
    bool glReady_ = false;
    bool glInitialisedOnce_ = false;
    int glInitialisations_ = 0;
    bool redrawRequested_ = false;
    // Steps taken here while paused are shown from the buffer they published: the renderer's own
    // reading of the triple buffer lags one publication behind the writer.
    bool showStepped_ = false;
    std::uint64_t scrubRequest_ = 0; // the simulation's run from the start being computed, or 0
    bool scrubNoticeShown_ = false;
    bool versionMessageShown_ = false;
    bool shaderMessageShown_ = false;
};

/// The smallest and largest outer key time of every animated property of the nodes the effect uses,
/// or (0, 0) when there is none.
std::pair<float, float> GameParameterRange(const TEffect& effect);

} // namespace sparkloom
