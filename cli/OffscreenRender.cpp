#include "OffscreenRender.h"

#include "GLTextureUploader.h"
#include "Renderer.h"
#include "ShaderFolder.h"
#include "SystemFiles.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QSaveFile>
#include <QSurfaceFormat>

#include <cstdlib>
#include <memory>
#include <ostream>

namespace sparkloom::cli {

namespace {

QSurfaceFormat CoreFormat() {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    return format;
}

} // namespace

namespace {

bool WritePng(const QImage& image, const std::string& fileName, TStreams io) {
    QSaveFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        io.Err << "render: cannot write " << fileName << ": " << file.errorString().toStdString() << '\n';
        return false;
    }
    return true;
}

} // namespace

int RenderFrames(TParticleSystem& system, const TRenderOptions& options, TStreams io) {
    // A tool run has no application object yet; tests that call in process already have one.
    static int argc = 1;
    static char name[] = "sparkloom-cli";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QGuiApplication> ownApplication;
    if (QCoreApplication::instance() == nullptr) {
#ifndef _WIN32
        // Without any display the window-system plugin would abort the program; the off-screen
        // plugin starts anywhere and the context check below reports what is missing. Windows always
        // has its window system, whose off-screen surfaces (hidden windows) reach the OpenGL driver.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
            std::getenv("WAYLAND_DISPLAY") == nullptr)
            qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        ownApplication = std::make_unique<QGuiApplication>(argc, argv);
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        io.Err
            << "render: drawing needs a graphical application object, and this process has a console one\n";
        return kExitProblems;
    }

    QOffscreenSurface surface;
    surface.setFormat(CoreFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(CoreFormat());
    if (!context.create() || !context.makeCurrent(&surface) || !TRenderer::GLVersionSupported(&context)) {
        io.Err
            << "render: OpenGL 3.3 not supported. No OpenGL 3.3 core context could be made for drawing off "
               "screen (on a machine without a display run the command under xvfb-run).\n";
        return kExitProblems;
    }

    // Everything made in the context is freed inside the lambda, while the context is still current.
    const int status = [&] {
        QOpenGLFramebufferObjectFormat fboFormat;
        fboFormat.setAttachment(QOpenGLFramebufferObject::Depth);
        QOpenGLFramebufferObject frame(options.Width, options.Height, fboFormat);
        if (!frame.isValid() || !frame.bind()) {
            io.Err << "render: cannot make an off-screen frame of " << options.Width << "x" << options.Height
                   << " pixels\n";
            return kExitProblems;
        }
        TRenderer renderer;
        QString errors;
        if (!renderer.InitRenderer(options.Width, options.Height, FindShaderFolder(), errors)) {
            io.Err << "render: Error while compiling shaders: \n"
                   << errors.replace("\r\n", "\n").toStdString();
            return kExitProblems;
        }
        TGLTextureUploader uploader;
        const auto& c = options.Camera;
        const QMatrix4x4 camera = CameraModelView(c[0], c[1], c[2], c[3], c[4]);
        // Each frame is drawn when the simulation reaches its step and written (or painted into the
        // sheet, whose size the arguments bounded) at once: nothing is set aside per frame.
        const bool frames = options.FramesEvery > 0;
        const long long first = frames ? options.FramesFrom : options.Steps;
        const long long last = frames ? options.FramesTo : options.Steps;
        const long long every = frames ? options.FramesEvery : 1;
        const bool sheet = options.SheetColumns > 0;
        // The name of the one picture (a single frame or the sheet) as printed, with '/' on every system.
        const std::string outName = PathToUtf8(PathFromUtf8(options.Out));
        QImage picture;
        if (sheet) {
            picture = QImage(options.SheetColumns * options.Width, options.SheetRows * options.Height,
                             QImage::Format_RGB32);
            if (picture.isNull()) {
                io.Err << "render: not enough memory for a sheet of " << options.SheetColumns * options.Width
                       << "x" << options.SheetRows * options.Height << " pixels\n";
                return kExitProblems;
            }
            picture.fill(Qt::black);
        }
        long long done = 0;
        long long cell = 0;
        for (long long step = first; step <= last; step += every, ++cell) {
            for (; done < step; ++done) system.RunIteration();
            system.Textures().UploadPendingTextures(uploader);
            const std::uint64_t drawn = renderer.RenderFrame(system.LastPublished(), camera);
            const QImage image = frame.toImage().convertToFormat(QImage::Format_RGB32);
            if (sheet) {
                QPainter painter(&picture);
                painter.drawImage(static_cast<int>(cell % options.SheetColumns) * options.Width,
                                  static_cast<int>(cell / options.SheetColumns) * options.Height, image);
                io.Out << "step " << step << ": " << drawn << " particles drawn\n";
                continue;
            }
            const std::string out = frames ? FrameFileName(options.Out, static_cast<int>(step)) : outName;
            if (!WritePng(image, out, io)) return kExitProblems;
            io.Out << out << ": " << options.Width << "x" << options.Height << ", " << drawn
                   << " particles drawn\n";
        }
        if (sheet) {
            if (!WritePng(picture, outName, io)) return kExitProblems;
            io.Out << outName << ": " << picture.width() << "x" << picture.height() << ", " << cell
                   << " frames\n";
        }
        return kExitOk;
    }();
    context.doneCurrent();
    return status;
}

} // namespace sparkloom::cli
