// Draw throughput: particles drawn per second by the renderer for the benchmark example's render
// buffer after 500 steps, beside a frame that is only cleared, measured in the same run (the floor
// of a frame: clearing, state changes and waiting for the GPU). Every frame ends with glFinish so
// the GPU's work is counted, not only the submission.
#include "ALEFile.h"
#include "BenchmarkExample.h"
#include "GLTextureUploader.h"
#include "ParticleSystem.h"
#include "Renderer.h"

#include <QGuiApplication>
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

        s.System = StartBenchmarkExample(SPARKLOOM_EXAMPLES_DIR, s.Error);
        if (!s.System) return false;
        s.System->Textures().UploadPendingTextures(s.Uploader);
        for (const auto& entry : s.System->LastPublished())
            for (const auto& kind : entry.Kinds) s.Records += kind.Count;
        return true;
    }();
    return s;
}

const QMatrix4x4 kCamera = CameraModelView(0, 0, 0, 0, -30);

void BM_DrawBenchmarkEffect(benchmark::State& state) {
    TDrawState& s = DrawState();
    if (!s.Error.empty()) {
        state.SkipWithError(s.Error.c_str());
        return;
    }
    std::uint64_t drawn = 0;
    for (auto _ : state) {
        drawn += s.Renderer.RenderFrame(s.System->LastPublished(), kCamera);
        s.Finish();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(drawn));
    state.counters["particles"] = static_cast<double>(s.Records);
}

void BM_ClearOnlyFrame(benchmark::State& state) {
    TDrawState& s = DrawState();
    if (!s.Error.empty()) {
        state.SkipWithError(s.Error.c_str());
        return;
    }
    for (auto _ : state) {
        s.Renderer.RenderFrame(s.Empty, kCamera);
        s.Finish();
    }
}

// Wall-clock time: the work is the GPU's, which the CPU time of this thread does not see.
BENCHMARK(BM_ClearOnlyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawBenchmarkEffect)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Free the GL objects while their context is current, and everything before the application.
    if (gDrawState && gDrawState->Context.isValid()) gDrawState->Context.makeCurrent(&gDrawState->Surface);
    gDrawState.reset();
    return 0;
}
