// Draw throughput: particles drawn per second by the renderer for the benchmark example's render
// buffer after 500 steps, beside a frame that is only cleared, measured in the same run (the floor
// of a frame: clearing, state changes and waiting for the GPU). Every frame ends with glFinish so
// the GPU's work is counted, not only the submission. With gizmos, each frame also builds the
// running effect's gizmos and draws them over the particles, as the preview does; the cleared
// frame with gizmos alone shows what they cost on their own.
//
// Preview frames: the preview window itself showing the fountain example stepped 300 times (so
// every variant draws the same particles, and few enough that the window's own work shows beside
// the drawing), one frame as its frame timer makes it (the timer's
// work, then the view painted and put on the window), with and without the readout line and with
// and without forty curve plots beside it in the same window, the plots either still or following
// a game parameter that moves every frame, and with and without the gizmos.
#include "ALEFile.h"
#include "AnimationEditors.h"
#include "BenchmarkExample.h"
#include "CurvePlot.h"
#include "GLTextureUploader.h"
#include "ParticleSystem.h"
#include "PreviewForm.h"
#include "PreviewView.h"
#include "Renderer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

using namespace sparkloom;

namespace {

constexpr int kWidth = 640, kHeight = 480; // the render command's default size

/// An off-screen OpenGL 3.3 frame with the renderer and the benchmark example's last published
/// buffer, its textures uploaded. Built once and shared.
struct TDrawState {
    QOffscreenSurface Surface;
    QOpenGLContext Context;
    std::unique_ptr<QOpenGLFramebufferObject> Frame;
    std::unique_ptr<TParticleSystem> System;
    TGLTextureUploader Uploader;
    TRenderer Renderer;
    TRenderBuffer Empty;
    TBenchmarkRun Run;
    std::uint64_t Records = 0;
    std::string Error;

    void Finish() { Context.functions()->glFinish(); }
};

std::unique_ptr<TDrawState> gDrawState;

TDrawState& DrawState() {
    if (gDrawState) return *gDrawState;
    gDrawState = std::make_unique<TDrawState>();
    TDrawState& s = *gDrawState;
    [&s] {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        s.Surface.setFormat(format);
        s.Surface.create();
        s.Context.setFormat(format);
        if (!s.Context.create() || !s.Context.makeCurrent(&s.Surface) ||
            !TRenderer::GLVersionSupported(&s.Context)) {
            s.Error = "no OpenGL 3.3 core context (run under xvfb-run)";
            return false;
        }
        QOpenGLFramebufferObjectFormat fboFormat;
        fboFormat.setAttachment(QOpenGLFramebufferObject::Depth);
        s.Frame = std::make_unique<QOpenGLFramebufferObject>(kWidth, kHeight, fboFormat);
        s.Frame->bind();
        QString errors;
        if (!s.Renderer.InitRenderer(kWidth, kHeight, QStringLiteral(SPARKLOOM_SHADER_DIR), errors)) {
            s.Error = "shaders: " + errors.toStdString();
            return false;
        }

        s.System = StartBenchmarkExample(SPARKLOOM_EXAMPLES_DIR, s.Error, 1, &s.Run);
        if (!s.System) return false;
        s.System->Textures().UploadPendingTextures(s.Uploader);
        for (const auto& entry : s.System->LastPublished())
            for (const auto& kind : entry.Kinds) s.Records += kind.Count;
        return true;
    }();
    return s;
}

const QMatrix4x4 kCamera = CameraModelView(0, 0, 0, 0, -30);

/// The running benchmark effect's gizmos as the preview draws them, handed to the renderer; the number
/// of lines.
std::size_t SetGizmoLines(TDrawState& s) {
    const TEffect& effect = s.Run.Document.Effects[static_cast<std::size_t>(s.Run.EffectIndex)];
    const std::vector<TGizmoSegment> segments = s.System->RunningGizmos(s.Run.Effect, effect);
    s.Renderer.SetOverlayLines(GizmoLineVertices(segments, {}));
    return segments.size();
}

void BM_DrawBenchmarkEffect(benchmark::State& state) {
    TDrawState& s = DrawState();
    if (!s.Error.empty()) {
        state.SkipWithError(s.Error.c_str());
        return;
    }
    const bool gizmos = state.range(0) != 0;
    std::uint64_t drawn = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        if (gizmos) lines = SetGizmoLines(s);
        drawn += s.Renderer.RenderFrame(s.System->LastPublished(), kCamera);
        s.Finish();
    }
    s.Renderer.SetOverlayLines({});
    state.SetItemsProcessed(static_cast<std::int64_t>(drawn));
    state.counters["particles"] = static_cast<double>(s.Records);
    state.counters["gizmo_lines"] = static_cast<double>(lines);
}

void BM_ClearOnlyFrame(benchmark::State& state) {
    TDrawState& s = DrawState();
    if (!s.Error.empty()) {
        state.SkipWithError(s.Error.c_str());
        return;
    }
    const bool gizmos = state.range(0) != 0;
    for (auto _ : state) {
        if (gizmos) SetGizmoLines(s);
        s.Renderer.RenderFrame(s.Empty, kCamera);
        s.Finish();
    }
    s.Renderer.SetOverlayLines({});
}

/// The preview window showing the fountain example, beside forty float animation editors.
struct TPreviewState {
    QWidget Window;
    TPreviewForm* Preview = nullptr;
    QWidget* Plots = nullptr;
    TEffectLibrary Document;
    std::string Error;
};

std::unique_ptr<TPreviewState> gPreviewState;

TPreviewState& PreviewState() {
    if (gPreviewState) return *gPreviewState;
    gPreviewState = std::make_unique<TPreviewState>();
    TPreviewState& s = *gPreviewState;
    const std::filesystem::path examples = SPARKLOOM_EXAMPLES_DIR;
    const TALELoadResult loaded = LoadALE(examples / "fountain.ale", s.Document);
    if (!loaded.Ok || s.Document.Effects.empty()) {
        s.Error = "fountain.ale: " + (loaded.Ok ? std::string("no effect") : loaded.Error);
        return s;
    }
    auto* row = new QHBoxLayout(&s.Window);
    s.Preview = new TPreviewForm(&s.Window);
    s.Preview->ShaderFolders = {QStringLiteral(SPARKLOOM_SHADER_DIR)};
    row->addWidget(s.Preview, 1);
    s.Plots = new QWidget(&s.Window);
    auto* column = new QVBoxLayout(s.Plots);
    column->setSpacing(0);
    TFloatAnimation animation(0.2f);
    animation.Keys[0].AddValue(1, 0.9f);
    animation.AddKey();
    animation.Keys[1].Time = 1;
    animation.Keys[1].Values = {{0, 0.7f}, {0.5f, 0.1f}, {1, 0.4f}};
    for (int i = 0; i < 40; ++i) {
        auto* edit = new TFloatAnimationEdit(s.Plots, QString("Plot %1").arg(i));
        edit->SetValue(animation);
        edit->Head->SetExpanded(false);
        QSizePolicy policy = edit->Plot->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        edit->Plot->setSizePolicy(policy);
        column->addWidget(edit);
    }
    row->addWidget(s.Plots);
    s.Window.resize(1040, 600);
    s.Window.show();
    QApplication::processEvents();
    if (!TPreviewView::PlatformSupported() || s.Preview->findChild<TPreviewView*>() == nullptr) {
        s.Error = "the preview needs a display with OpenGL (run under xvfb-run)";
        return s;
    }
    s.Preview->Simulation().Textures().AddTextureLibrary(examples / "sparkloom_examples.txm");
    s.Preview->DocumentChanged(s.Document, 0);
    // Stepped and held there, so that every variant draws the same particles.
    for (int i = 0; i < 300; ++i) s.Preview->StepButtonClick();
    // The simulation thread takes the steps; the benchmark starts once they are all published.
    while (s.Preview->Effect()->Steps < 300) QApplication::processEvents();
    return s;
}

void BM_PreviewFrame(benchmark::State& state) {
    TPreviewState& s = PreviewState();
    if (!s.Error.empty()) {
        state.SkipWithError(s.Error.c_str());
        return;
    }
    const bool readout = state.range(0) != 0, plots = state.range(1) != 0, sweep = state.range(2) != 0;
    TPreviewOptions options = s.Preview->Options();
    options.Readout = readout;
    options.Gizmos = state.range(3) != 0;
    s.Preview->SetOptions(options);
    // The plots alone come and go; the editors keep the window's layout, so the view keeps its size.
    for (TCurvePlot* plot : s.Plots->findChildren<TCurvePlot*>()) plot->setVisible(plots);
    auto* view = s.Preview->findChild<TPreviewView*>();
    QApplication::processEvents();
    float g = 0;
    for (auto _ : state) {
        if (sweep) {
            g = g >= 1 ? 0 : g + 0.01f;
            TCurvePlot::FollowGameParameter(g); // as the editor follows the preview's slider
        }
        s.Preview->FrameTimerTimer();
        // As the frame timer asks for a frame: the view and whatever else changed (the readout,
        // the plots) are painted in one pass of the event loop and put on the window together.
        view->update();
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
    TCurvePlot::SetGameParameterEverywhere(0);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["live"] = static_cast<double>(s.Preview->Simulation().LastIterationFigures().Live);
}

// Wall-clock time: the work is the GPU's, which the CPU time of this thread does not see.
BENCHMARK(BM_ClearOnlyFrame)->ArgName("gizmos")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawBenchmarkEffect)->ArgName("gizmos")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewFrame)
    ->ArgNames({"readout", "plots", "sweep", "gizmos"})
    ->Args({0, 0, 0, 0})
    ->Args({0, 0, 0, 1})
    ->Args({1, 0, 0, 0})
    ->Args({1, 1, 0, 0})
    ->Args({1, 1, 1, 0})
    ->Args({1, 0, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    TPreviewView::UseViewFormatEverywhere();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Free the GL objects while their context is current, and everything before the application.
    if (gDrawState && gDrawState->Context.isValid()) gDrawState->Context.makeCurrent(&gDrawState->Surface);
    gDrawState.reset();
    gPreviewState.reset();
    return 0;
}
