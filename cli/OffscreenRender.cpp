#include "OffscreenRender.h"

#include "GLTextureUploader.h"
#include "Renderer.h"
#include "ShaderFolder.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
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

int DrawOffscreen(const TRenderBuffer& buffer, TTextureCache& textures, const TRenderOptions& options,
                  TStreams io) {
    // A tool run has no application object yet; tests that call in process already have one.
    static int argc = 1;
    static char name[] = "sparkloom-cli";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QGuiApplication> ownApplication;
    if (QCoreApplication::instance() == nullptr) {
        // Without any display the window-system plugin would abort the program; the off-screen
        // plugin starts anywhere and the context check below reports what is missing.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
            std::getenv("WAYLAND_DISPLAY") == nullptr)
            qputenv("QT_QPA_PLATFORM", "offscreen");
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
        textures.UploadPendingTextures(uploader);
        const auto& c = options.Camera;
        const std::uint64_t drawn =
            renderer.RenderFrame(buffer, CameraModelView(c[0], c[1], c[2], c[3], c[4]));
        const QImage image = frame.toImage().convertToFormat(QImage::Format_RGB32);

        QSaveFile file(QString::fromStdString(options.Out));
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
            io.Err << "render: cannot write " << options.Out << ": " << file.errorString().toStdString()
                   << '\n';
            return kExitProblems;
        }
        io.Out << options.Out << ": " << options.Width << "x" << options.Height << ", " << drawn
               << " particles drawn\n";
        return kExitOk;
    }();
    context.doneCurrent();
    return status;
}

} // namespace sparkloom::cli
