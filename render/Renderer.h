#pragma once
// Draws the particles the simulation has published. Every particle is one instance of a unit quad;
// its 128-byte render record is uploaded unchanged and read by the shaders as per-instance vertex
// attributes. One program per render kind turns the quad into the particle's shape. Needs an
// OpenGL 3.3 core context, current on the calling thread for every call.

#include "ParticleSystem.h"

#include <QColor>
#include <QMatrix4x4>
#include <QOpenGLFunctions_3_3_Core>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class QOpenGLContext;

namespace sparkloom {

/// One instanced draw takes at most this many records; larger batches are drawn in chunks.
inline constexpr std::uint32_t kMaxInstancesPerDraw = 10000;

/// The preview's camera: identity, translated by (panX, panY, zoom), turned by pitch degrees about
/// x and then by yaw degrees about y, each multiplied on the right. The scene is therefore turned by
/// yaw first, then by pitch, then moved.
QMatrix4x4 CameraModelView(float pitch, float yaw, float panX, float panY, float zoom);

/// The preview's projection: 45 degrees vertical field of view, near plane 1, far plane 50000.
QMatrix4x4 PreviewProjection(int width, int height);

class TRenderer : protected QOpenGLFunctions_3_3_Core {
public:
    TRenderer() = default;
    /// Frees the GL objects when the context they were made in is current; otherwise they go with
    /// their context.
    ~TRenderer();
    TRenderer(const TRenderer&) = delete;
    TRenderer& operator=(const TRenderer&) = delete;

    /// Whether the context offers the OpenGL functions up to version 3.3.
    static bool GLVersionSupported(QOpenGLContext* context);

    /// Sets the pipeline state, viewport and projection, makes the buffers and loads the four
    /// programs from shaderDirectory. Shader problems are appended to errors; the result is true
    /// only when every program loaded. Programs that failed are skipped when drawing.
    bool InitRenderer(int width, int height, const QString& shaderDirectory, QString& errors);
    /// Viewport and the projection's aspect for a new size.
    void ResizeRenderer(int width, int height);
    /// Binds both buffers and sets attributes 0 to 10 (pointers and divisors), all disabled.
    void SetupAttributes();

    /// Draws the newest complete render buffer of the system and deletes the textures released for
    /// it. Blending and depth writes are the caller's (see RenderFrame).
    void DrawParticles(TParticleSystem& system, ITextureUploader& uploader, const QMatrix4x4& modelView);
    /// Draws one render buffer; the step of DrawParticles that tools stepping the simulation
    /// themselves use. Returns the number of records drawn.
    std::uint64_t DrawRenderBuffer(const TRenderBuffer& buffer, const QMatrix4x4& modelView);

    /// One preview frame (textures must have been uploaded): attributes, clear, particles drawn
    /// additively with depth writes off.
    void RenderFrame(TParticleSystem& system, ITextureUploader& uploader, const QMatrix4x4& modelView);
    /// The same frame for a render buffer read directly.
    std::uint64_t RenderFrame(const TRenderBuffer& buffer, const QMatrix4x4& modelView);
    /// Clears colour and depth.
    void Clear();
    /// The colour frames are cleared to (black at start).
    void SetBackground(const QColor& colour);
    /// Whether RenderFrame draws the ground grid with the axes under the particles.
    void SetGridShown(bool shown) { gridShown_ = shown; }
    /// The ground plane (y = 0) as a grid whose spacing follows the camera's distance (a power of
    /// ten, about a tenth of it), and the x, y and z axes from the origin in red, green and blue.
    void DrawGrid(const QMatrix4x4& modelView);
    /// Lines RenderFrame draws over the particles, as vertices (x, y, z, r, g, b, a), blended by
    /// their alpha; empty draws none.
    void SetOverlayLines(std::vector<float> vertices) { overlayLines_ = std::move(vertices); }
    /// Draws lines given as vertices (x, y, z, r, g, b, a) with the grid's program, blended by their
    /// alpha, without writing depth.
    void DrawLines(const std::vector<float>& vertices, const QMatrix4x4& modelView);

    const QMatrix4x4& Projection() const { return projection_; }
    bool Initialised() const { return initialised_; }
    /// Instanced draw calls made since InitRenderer (a beam batch counts twice).
    std::uint64_t DrawCalls() const { return drawCalls_; }

private:
    struct TProgram {
        GLuint Id = 0;
        GLint ModelView = -1;
        GLint ModelViewProjection = -1;
        GLint TexSampler = -1;
        GLint UseTexture = -1;
        GLint CamPos = -1;
        GLint CamUp = -1;
        GLint CamLook = -1;
        GLint Pass = -1;
    };

    GLuint LoadProgram(const QString& vertexFile, const QString& fragmentFile, QString& log);
    bool LoadKind(int kind, const QString& shaderDirectory, QString& errors);
    void ReleaseGL();
    /// Makes the program and buffers lines are drawn with, once; false when it cannot be made.
    bool LineProgramReady();
    void EnableAttributesOf(int kind, std::uint32_t recordBytes);
    void DisableAttributes();

    std::array<TProgram, kRenderKinds> programs_{};
    GLuint vertexArray_ = 0;
    GLuint quadBuffer_ = 0;
    GLuint instanceBuffer_ = 0;
    QMatrix4x4 projection_;
    QPointer<QOpenGLContext> context_;
    bool initialised_ = false;
    std::uint64_t drawCalls_ = 0;
    QColor background_ = QColor(0, 0, 0);
    bool gridShown_ = false;
    GLuint gridProgram_ = 0;
    GLint gridMatrix_ = -1;
    GLuint gridArray_ = 0;
    GLuint gridBuffer_ = 0;
    bool gridFailed_ = false;
    std::vector<float> overlayLines_;
};

/// Line vertices (x, y, z, r, g, b, a) of the ground grid and axes for a camera at distance.
std::vector<float> GridVertices(float distance);

} // namespace sparkloom
