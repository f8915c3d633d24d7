/*
 * Draws the particle preview with OpenGL 3.3: one small quad is instanced over the records of a
 * render buffer, grouped by texture and then by render kind, each kind with its own shader
 * program. InitRenderer must succeed in finding a usable context before anything is drawn; it
 * creates the buffers and loads the programs. RenderFrame then clears, draws the optional grid,
 * the particles and the overlay lines. The drawing steps share GL state, so each restores the
 * blending, depth writes and bindings that the next one counts on.
 */
#include "Renderer.h"

#include "GLTextureUploader.h"

#include <QFile>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLVersionFunctionsFactory>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace sparkloom {

namespace {

// Sized for the full record, so a full batch of a kind that keeps only part of it fits as well.
constexpr GLsizeiptr kInstanceBufferBytes =
    GLsizeiptr{kMaxInstancesPerDraw} * GLsizeiptr{sizeof(TRenderData)};
constexpr const char* kLineBreak = "\r\n";

// The unit square centred on the origin as a triangle strip.
constexpr float kQuad[12] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, -0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.0f};

// One per-instance shader input: its layout location, its number of floats, and its byte offset in
// the full TRenderData. For the frame, EnableAttributesOf replaces that offset.
struct TAttribute {
    GLuint Index;
    GLint Components;
    std::size_t Offset;
};
// Attributes 1 to 10 read the render record; attribute 3 is an unused three-component view of the
// rotation, size and aspect columns that attribute 4 reads whole.
constexpr TAttribute kInstanceAttributes[] = {
    {1, 3, offsetof(TRenderData, Position)}, {2, 4, offsetof(TRenderData, Color)},
    {3, 3, offsetof(TRenderData, Rotation)}, {4, 4, offsetof(TRenderData, Rotation)},
    {5, 3, offsetof(TRenderData, Row0)},     {6, 3, offsetof(TRenderData, Row1)},
    {7, 3, offsetof(TRenderData, Row2)},     {8, 4, offsetof(TRenderData, NextColor)},
    {9, 4, offsetof(TRenderData, Newest)},   {10, 4, offsetof(TRenderData, Frame)},
};
// Counts locations 0 to 10; 0 is the quad corner, which comes from its own buffer and so has no
// row in the table above.
constexpr GLuint kAttributeCount = 11;

// Which attributes each render kind reads (bit i: attribute i).
constexpr unsigned kCommonAttributes = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 10;
// Indexed by render kind, so the rows must stay in the order of the kind constants. The first row
// sets bits 0, 1, 2, 4, 5, 6 and 10, which is 0x477. A new shader input needs its bit here, or it
// stays disabled and reads a constant.
constexpr std::array<unsigned, kRenderKinds> kKindAttributes = {
    kCommonAttributes | 1u << 4 | 1u << 5 | 1u << 6,
    kCommonAttributes | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 7,
    kCommonAttributes | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 7,
    kCommonAttributes | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 9,
};

// The file names start with a slash because LoadKind appends them directly to the shader
// directory.
struct TProgramFiles {
    int Kind;
    const char* Vertex;
    const char* Fragment;
    const char* Heading;
};
// Loaded in this order; the headings introduce each program's log in the error text.
constexpr TProgramFiles kProgramFiles[] = {
    {RenderBasic, "/particleBasic.vs", "/particle.fp", "Compling Basic Particle Shader\r\n"},
    {RenderRectangular, "/particleRect.vs", "/particle.fp", "Compling Rectangle Particle Shader\r\n"},
    {RenderBeam, "/particleBeam.vs", "/particleBeam.fp", "Compling Beam Particle Shader\r\n"},
    {RenderPerpendicular, "/particlePerp.vs", "/particle.fp", "Compling Perpendicular Particle Shader\r\n"},
};

// A file that cannot be opened gives the same empty text as an empty file; LoadProgram checks for
// existence beforehand to report a missing one by name.
QString ReadText(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace

// Each call multiplies on the right, so a point is turned by yaw first, then by pitch, and moved
// last. Panning therefore follows the screen axes however the scene is turned. With yaw 90, zoom
// -30 and the rest 0, the point (1, 0, 0) turns to (0, 0, -1) and ends at (0, 0, -31).
QMatrix4x4 CameraModelView(float pitch, float yaw, float panX, float panY, float zoom) {
    QMatrix4x4 m;
    m.translate(panX, panY, zoom);
    m.rotate(pitch, 1.0f, 0.0f, 0.0f);
    m.rotate(yaw, 0.0f, 1.0f, 0.0f);
    return m;
}

QMatrix4x4 PreviewProjection(int width, int height) {
    // Computed in double, as a double-precision perspective call would, then stored as singles.
    constexpr double nearPlane = 1.0, farPlane = 50000.0;
    // At least one pixel each way, so a collapsed view divides by neither a zero height nor a zero
    // aspect.
    const double aspect = static_cast<double>(std::max(width, 1)) / static_cast<double>(std::max(height, 1));
    // The 45 degrees are the vertical field of view, which gives f of about 2.414. In an 800 by
    // 400 view the aspect is 2 and x is scaled by about 1.207, so widening the view shows more at
    // the sides without changing the height.
    const double f = 1.0 / std::tan(45.0 / 2.0 * std::numbers::pi / 180.0);
    const auto s = [](double v) { return static_cast<float>(v); };
    // The constructor takes its values row by row, although the matrix is stored by columns. The
    // -1 in the last row makes w the distance in front of the camera.
    return QMatrix4x4(s(f / aspect), 0, 0, 0,                                   //
                      0, s(f), 0, 0,                                            //
                      0, 0, s((farPlane + nearPlane) / (nearPlane - farPlane)), //
                      s(2.0 * farPlane * nearPlane / (nearPlane - farPlane)), 0, 0, -1.0f, 0.0f);
}

// GL names mean something only in the context that made them, so they are deleted only while that
// context is current. The stored pointer is compared here and not dereferenced.
TRenderer::~TRenderer() {
    if (context_ != nullptr && QOpenGLContext::currentContext() == context_) ReleaseGL();
}

// The pair compares major version first, so 4.1 passes and 3.2 does not. The function table is
// asked for as well, because a sufficient version number alone does not guarantee the 3.3 core
// functions.
bool TRenderer::GLVersionSupported(QOpenGLContext* context) {
    if (context == nullptr || !context->isValid()) return false;
    const auto version = context->format().version();
    if (version < qMakePair(3, 3)) return false;
    return QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context) != nullptr;
}

// Needs the target context to be current. May be called again: in the same context the former
// objects are deleted first. Messages are appended to errors, so text already there is kept.
bool TRenderer::InitRenderer(int width, int height, const QString& shaderDirectory, QString& errors) {
    if (initialised_ && QOpenGLContext::currentContext() == context_) ReleaseGL();
    initialised_ = false;
    QOpenGLContext* context = QOpenGLContext::currentContext();
    // initializeOpenGLFunctions must succeed before the first gl call of this object, since those
    // calls go through the table it fills.
    if (context == nullptr || !GLVersionSupported(context) || !initializeOpenGLFunctions()) {
        errors += QStringLiteral("OpenGL 3.3 not supported.") + kLineBreak;
        return false;
    }
    // Set before ResizeRenderer and Clear, which skip their GL calls while it is null.
    context_ = context;
    drawCalls_ = 0;

    ResizeRenderer(width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Every blended draw is additive.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);
    Clear();

    // Core profiles draw nothing without a vertex array object; this one holds the attribute setup.
    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    glGenBuffers(1, &quadBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glGenBuffers(1, &instanceBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    // Reserves storage without contents; DrawRenderBuffer fills it for each batch.
    glBufferData(GL_ARRAY_BUFFER, kInstanceBufferBytes, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);

    // Every program is loaded even after one has failed, so the text names every problem.
    bool ok = true;
    // LoadKind stands left of the && so that it runs even when ok is already false.
    for (const auto& files : kProgramFiles) ok = LoadKind(files.Kind, shaderDirectory, errors) && ok;
    // Set even when a program failed: the kinds that did load can still be drawn, and the false
    // result only reports the problem.
    initialised_ = true;
    return ok;
}

// The kind must have a row in kProgramFiles, as the search result is used unchecked. On failure a
// program with Id 0 is stored, which makes DrawRenderBuffer skip the kind. On success the log is
// dropped, so mere compiler warnings do not reach the error text.
bool TRenderer::LoadKind(int kind, const QString& shaderDirectory, QString& errors) {
    const auto& files = *std::find_if(std::begin(kProgramFiles), std::end(kProgramFiles),
                                      [kind](const TProgramFiles& f) { return f.Kind == kind; });
    QString log;
    TProgram program;
    program.Id = LoadProgram(shaderDirectory + files.Vertex, shaderDirectory + files.Fragment, log);
    if (program.Id == 0) {
        errors += QString::fromLatin1(files.Heading) + log;
        programs_[static_cast<std::size_t>(kind)] = program;
        return false;
    }
    const GLuint id = program.Id;
    glUseProgram(id);
    // A name that the linked program does not use gives -1, and GL ignores uploads to that
    // location. DrawRenderBuffer sets CamPos and CamUp for every kind except the beam, so fields
    // not looked up below rest on TProgram's initial values.
    const auto at = [&](const char* name) { return glGetUniformLocation(id, name); };
    program.TexSampler = at("texSampler");
    program.UseTexture = at("useTexture");
    program.ModelView = at("modelViewMatrix");
    program.ModelViewProjection = at("modelViewProjectionMatrix");
    if (kind == RenderBasic) {
        program.CamPos = at("camPos");
        program.CamUp = at("camUp");
    } else if (kind == RenderRectangular) {
        program.CamPos = at("camPos");
    } else if (kind == RenderBeam) {
        program.CamLook = at("camLook");
        program.CamPos = at("camPos");
        program.Pass = at("pass");
    }
    glUseProgram(0);
    programs_[static_cast<std::size_t>(kind)] = program;
    return true;
}

// Returns 0 on any failure, with the reason in log. The files are checked before any GL object
// exists, so these early returns have nothing to clean up; if both files are missing, only the
// vertex shader is named.
GLuint TRenderer::LoadProgram(const QString& vertexFile, const QString& fragmentFile, QString& log) {
    if (!QFileInfo::exists(vertexFile)) {
        log += "Vertex shader not found: " + vertexFile + kLineBreak;
        return 0;
    }
    if (!QFileInfo::exists(fragmentFile)) {
        log += "Pixel shader not found: " + fragmentFile + kLineBreak;
        return 0;
    }
    const GLuint program = glCreateProgram();
    // Does not test the compile status: a shader that failed to compile makes the link fail, and
    // that is where failure is decided. The compiler's messages are collected here in either case.
    const auto compile = [&](GLenum type, const QString& file) {
        const GLuint shader = glCreateShader(type);
        const QByteArray source = ReadText(file).toUtf8();
        const char* text = source.constData();
        const GLint length = static_cast<GLint>(source.size());
        glShaderSource(shader, 1, &text, &length);
        glCompileShader(shader);
        GLint logLength = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
        // The length includes the terminating null, so 1 means an empty log.
        if (logLength > 1) {
            QByteArray info(logLength, '\0');
            glGetShaderInfoLog(shader, logLength, nullptr, info.data());
            log += QString::fromUtf8(info.constData()) + kLineBreak;
        }
        return shader;
    };
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexFile);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentFile);
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Deleting an attached shader only marks it; GL frees it once the program is deleted, so no
    // handle has to be kept.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        GLint logLength = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
        if (logLength > 1) {
            QByteArray info(logLength, '\0');
            glGetProgramInfoLog(program, logLength, nullptr, info.data());
            log += QString::fromUtf8(info.constData());
        }
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// The owning context must be current. Every name goes back to 0, so a second call deletes nothing,
// and clearing gridFailed_ lets the line program be tried again after the next initialisation.
void TRenderer::ReleaseGL() {
    for (auto& p : programs_) {
        if (p.Id != 0) glDeleteProgram(p.Id);
        p = {};
    }
    if (gridProgram_ != 0) glDeleteProgram(gridProgram_);
    if (gridBuffer_ != 0) glDeleteBuffers(1, &gridBuffer_);
    if (gridArray_ != 0) glDeleteVertexArrays(1, &gridArray_);
    gridProgram_ = gridBuffer_ = gridArray_ = 0;
    gridFailed_ = false;
    if (instanceBuffer_ != 0) glDeleteBuffers(1, &instanceBuffer_);
    if (quadBuffer_ != 0) glDeleteBuffers(1, &quadBuffer_);
    if (vertexArray_ != 0) glDeleteVertexArrays(1, &vertexArray_);
    instanceBuffer_ = quadBuffer_ = vertexArray_ = 0;
    initialised_ = false;
}

// The projection is updated even before a context exists; the viewport needs one that is current.
// A zero size is harmless to the projection, which counts it as one pixel.
void TRenderer::ResizeRenderer(int width, int height) {
    projection_ = PreviewProjection(width, height);
    if (context_ != nullptr) glViewport(0, 0, width, height);
}

// glClear respects the depth mask, so depth writes must be on here; the drawing code turns them
// back on when it is done. The alpha of 1 keeps the view opaque.
void TRenderer::Clear() {
    if (context_ == nullptr) return;
    glClearColor(background_.redF(), background_.greenF(), background_.blueF(), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// An invalid colour means black. The change shows at the next Clear.
void TRenderer::SetBackground(const QColor& colour) {
    background_ = colour.isValid() ? colour : QColor(0, 0, 0);
}

// Builds line vertices of seven floats, position then RGBA, two vertices to a line, for a grid in
// the plane y = 0 plus three axes. The distance sets the scale; its sign is ignored, and anything
// below 1 or not finite counts as 1.
std::vector<float> GridVertices(float distance) {
    const float d = std::isfinite(distance) ? std::max(std::abs(distance), 1.0f) : 1.0f;
    // The largest power of ten not above a tenth of the distance. At 30, log10(3) is 0.48 and
    // rounds down to 0, giving spacing 1 and a grid reaching 20 each way; at 250 the spacing is
    // 10, at 5 it is 0.1.
    const float spacing = std::pow(10.0f, std::floor(std::log10(d / 10.0f)));
    constexpr int kLines = 20; // on each side of an axis
    const float extent = spacing * kLines;
    std::vector<float> v;
    // 41 positions with two lines each make 164 vertices; the axes add 6, so 170 vertices or 1190
    // floats.
    v.reserve((4 * (2 * kLines + 1) + 6) * 7);
    auto vertex = [&](float x, float y, float z, float r, float g, float b, float a) {
        v.insert(v.end(), {x, y, z, r, g, b, a});
    };
    for (int i = -kLines; i <= kLines; ++i) {
        const float at = static_cast<float>(i) * spacing;
        // Every fifth line is brighter, so distances can be counted.
        const float grey = i % 5 == 0 ? 0.55f : 0.35f, alpha = i % 5 == 0 ? 0.8f : 0.5f;
        vertex(at, 0, -extent, grey, grey, grey, alpha);
        vertex(at, 0, extent, grey, grey, grey, alpha);
        vertex(-extent, 0, at, grey, grey, grey, alpha);
        vertex(extent, 0, at, grey, grey, grey, alpha);
    }
    // The axes run from the origin to the first bright line on the positive side: x red, y green,
    // z blue. They come last so that they blend over the grid lines they coincide with.
    const float axis = spacing * 5;
    vertex(0, 0, 0, 1, 0.2f, 0.2f, 1);
    vertex(axis, 0, 0, 1, 0.2f, 0.2f, 1);
    vertex(0, 0, 0, 0.2f, 1, 0.2f, 1);
    vertex(0, axis, 0, 0.2f, 1, 0.2f, 1);
    vertex(0, 0, 0, 0.3f, 0.5f, 1, 1);
    vertex(0, 0, axis, 0.3f, 0.5f, 1, 1);
    return v;
}

// Builds the line program, its buffer and its vertex array at the first use, and afterwards just
// returns true. A failure is remembered in gridFailed_, so it is not repeated at every frame.
bool TRenderer::LineProgramReady() {
    if (!initialised_ || gridFailed_) return false;
    if (gridProgram_ == 0) {
        static const char* kVertex = "#version 330 core\n"
                                     "layout(location = 0) in vec3 position;\n"
                                     "layout(location = 1) in vec4 colour;\n"
                                     "uniform mat4 modelViewProjection;\n"
                                     "out vec4 lineColour;\n"
                                     "void main() {\n"
                                     "    lineColour = colour;\n"
                                     "    gl_Position = modelViewProjection * vec4(position, 1.0);\n"
                                     "}\n";
        static const char* kFragment = "#version 330 core\n"
                                       "in vec4 lineColour;\n"
                                       "out vec4 fragColour;\n"
                                       "void main() { fragColour = lineColour; }\n";
        auto compile = [&](GLenum type, const char* source) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            GLint ok = 0;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
            if (ok == 0) {
                glDeleteShader(shader);
                return GLuint{0};
            }
            return shader;
        };
        const GLuint vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, kFragment);
        GLint linked = 0;
        // If either shader failed, linked stays 0 and the failure branch below handles both cases.
        if (vs != 0 && fs != 0) {
            gridProgram_ = glCreateProgram();
            glAttachShader(gridProgram_, vs);
            glAttachShader(gridProgram_, fs);
            glLinkProgram(gridProgram_);
            glGetProgramiv(gridProgram_, GL_LINK_STATUS, &linked);
        }
        if (vs != 0) glDeleteShader(vs);
        if (fs != 0) glDeleteShader(fs);
        if (linked == 0) {
            if (gridProgram_ != 0) glDeleteProgram(gridProgram_);
            gridProgram_ = 0;
            gridFailed_ = true; // the particles are drawn without it
            return false;
        }
        gridMatrix_ = glGetUniformLocation(gridProgram_, "modelViewProjection");
        glGenVertexArrays(1, &gridArray_);
        glGenBuffers(1, &gridBuffer_);
        glBindVertexArray(gridArray_);
        glBindBuffer(GL_ARRAY_BUFFER, gridBuffer_);
        // A vertex is 28 bytes, with the colour at byte 12. The vertex array remembers this layout
        // and the buffer, so DrawLines can replace the buffer's contents at each call without
        // setting the pointers again.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 7 * sizeof(float), nullptr);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 7 * sizeof(float),
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
    }
    return true;
}

void TRenderer::DrawGrid(const QMatrix4x4& modelView) {
    // The translation column is the scene origin seen from the camera, so its length is their
    // distance, panning included: a pan of 40 and a zoom of -30 give 50.
    const QVector3D eye = modelView.column(3).toVector3D();
    DrawLines(GridVertices(eye.length()), modelView);
}

// Expects the vertex layout of GridVertices. Lines are tested against depth but do not write it,
// so they cannot hide particles drawn later. On return, blending is off, depth writes are on, and
// no program or vertex array is bound.
void TRenderer::DrawLines(const std::vector<float>& vertices, const QMatrix4x4& modelView) {
    if (vertices.empty() || !LineProgramReady()) return;
    glBindVertexArray(gridArray_);
    glBindBuffer(GL_ARRAY_BUFFER, gridBuffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STREAM_DRAW);
    glUseProgram(gridProgram_);
    const QMatrix4x4 modelViewProjection = projection_ * modelView;
    glUniformMatrix4fv(gridMatrix_, 1, GL_FALSE, modelViewProjection.constData());
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // The frame's alpha stays as it is: a line must not make the view translucent where the window
    // composes it.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(vertices.size() / 7));
    glBlendFunc(GL_SRC_ALPHA, GL_ONE); // the particles' additive blending
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glUseProgram(0);
    glBindVertexArray(0);
}

// Prepares the vertex array for instancing: the quad corner advances with each vertex, the record
// attributes once per instance. It ends with all attributes disabled, and EnableAttributesOf then
// turns on what each kind needs.
void TRenderer::SetupAttributes() {
    if (!initialised_) return;
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glVertexAttribDivisor(0, 0);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    for (const auto& a : kInstanceAttributes) glVertexAttribDivisor(a.Index, 1);
    DisableAttributes();
}

// Expects the renderer's vertex array and the instance buffer to be bound, because
// glVertexAttribPointer records whichever array buffer is current. The bytes argument is the
// record length of this kind and serves as the stride.
void TRenderer::EnableAttributesOf(int kind, std::uint32_t bytes) {
    const unsigned wanted = kKindAttributes[static_cast<std::size_t>(kind)];
    // Records are as long as the part of the record their kind keeps, the frame right after that part.
    for (const auto& a : kInstanceAttributes) {
        if ((wanted & (1u << a.Index)) == 0) continue;
        // The frame is found from the record's end: in a 64-byte record with a 16-byte TTexCoords
        // it would start at byte 48, wherever the full TRenderData has it.
        const std::size_t offset = a.Offset == offsetof(TRenderData, Frame) ? bytes - sizeof(TTexCoords) : a.Offset;
        glVertexAttribPointer(a.Index, a.Components, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(bytes),
                              reinterpret_cast<const void*>(offset));
    }
    // Goes through all locations, including 0, so that attributes left on by the previous kind are
    // switched off.
    for (GLuint i = 0; i < kAttributeCount; ++i) {
        if (wanted & (1u << i))
            glEnableVertexAttribArray(i);
        else
            glDisableVertexAttribArray(i);
    }
}

void TRenderer::DisableAttributes() {
    for (GLuint i = 0; i < kAttributeCount; ++i) glDisableVertexAttribArray(i);
}

// Returns the number of records drawn, counting a beam once although it takes two draws.
// SetupAttributes must have run before, and the caller sets blending and depth writes.
std::uint64_t TRenderer::DrawRenderBuffer(const TRenderBuffer& buffer, const QMatrix4x4& modelView) {
    if (!initialised_) return 0;
    const QMatrix4x4 modelViewProjection = projection_ * modelView;
    // In OpenGL's terms: R the upper 3x3 block of the modelview, t its translation column.
    const auto r = [&](int row, int column) { return modelView(row, column); };
    const float t[3] = {r(0, 3), r(1, 3), r(2, 3)};
    float camPos[3];
    // Minus the transposed rotation times the translation gives the camera's place in the scene;
    // this holds as long as the upper block is a pure rotation. Without rotation, a translation of
    // (0, 0, -30) gives (0, 0, 30).
    for (int j = 0; j < 3; ++j) camPos[j] = -(r(0, j) * t[0] + r(1, j) * t[1] + r(2, j) * t[2]);
    const float camUp[3] = {r(1, 0), r(1, 1), r(1, 2)};
    // The third row is the camera's z axis in scene coordinates, which points towards the viewer:
    // (0, 0, 1) when nothing is turned.
    const float camLook[3] = {r(2, 0), r(2, 1), r(2, 2)};
    // The beam program receives the negated translation alone.
    const float beamCamPos[3] = {-t[0], -t[1], -t[2]};

    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    glActiveTexture(GL_TEXTURE0);
    std::uint64_t drawn = 0;
    for (const TSortedParticleRenderBuffer& entry : buffer) {
        // A texture that cannot be bound (the "Dummy" texture, an image that would not decode) leaves
        // the previous binding in place; its particles are drawn untextured.
        const GLint useTexture = entry.Texture != nullptr && BindTexture(entry.Texture) ? 1 : 0;
        for (int kind = 0; kind < kRenderKinds; ++kind) {
            const TParticleRenderBuffer& records = entry.Kinds[static_cast<std::size_t>(kind)];
            // Count may be larger than what the buffer holds, so it is capped to keep the upload
            // within the stored records.
            const std::uint32_t count =
                std::min<std::uint32_t>(records.Count, static_cast<std::uint32_t>(records.Capacity()));
            const TProgram& program = programs_[static_cast<std::size_t>(kind)];
            // A kind whose program failed to load has nothing to draw with in a core profile.
            if (count == 0 || program.Id == 0) continue;
            glUseProgram(program.Id);
            glUniformMatrix4fv(program.ModelViewProjection, 1, GL_FALSE, modelViewProjection.constData());
            glUniformMatrix4fv(program.ModelView, 1, GL_FALSE, modelView.constData());
            glUniform1i(program.TexSampler, 0);
            glUniform1i(program.UseTexture, useTexture);
            if (kind == RenderBeam) {
                glUniform3fv(program.CamPos, 1, beamCamPos);
                glUniform3fv(program.CamLook, 1, camLook);
            } else {
                glUniform3fv(program.CamPos, 1, camPos);
                glUniform3fv(program.CamUp, 1, camUp);
            }
            EnableAttributesOf(kind, records.RecordBytes);
            // One upload and one draw per batch of up to 10,000 records, each from the start of the
            // buffer; orphaning the storage first spares waiting for the previous draw to finish.
            for (std::uint32_t first = 0; first < count; first += kMaxInstancesPerDraw) {
                // With 25,000 records the batches start at 0, 10,000 and 20,000 and hold 10,000,
                // 10,000 and 5,000. The subtraction cannot wrap, as first is below count.
                const std::uint32_t n = std::min(count - first, kMaxInstancesPerDraw);
                glBufferData(GL_ARRAY_BUFFER, kInstanceBufferBytes, nullptr, GL_STREAM_DRAW);
                glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr{n} * GLsizeiptr{records.RecordBytes},
                                records.Bytes(first));
                if (kind == RenderBeam) {
                    // The same instances are drawn twice, with the shader told which pass it is
                    // in; 25,000 beams thus add six to drawCalls_.
                    for (GLint pass = 0; pass < 2; ++pass) {
                        glUniform1i(program.Pass, pass);
                        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(n));
                        ++drawCalls_;
                    }
                } else {
                    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(n));
                    ++drawCalls_;
                }
            }
            drawn += count;
        }
    }
    // Enabled attributes are part of the bound vertex array's state, so this must come before it
    // is unbound.
    DisableAttributes();
    glUseProgram(0);
    // Left unbound for whoever draws next in the context (a widget's own compositing, say).
    glBindVertexArray(0);
    return drawn;
}

void TRenderer::DrawParticles(TParticleSystem& system, ITextureUploader& uploader,
                              const QMatrix4x4& modelView) {
    if (!initialised_) return;
    const int index = system.AcquireReadBuffer();
    DrawRenderBuffer(system.Buffer(index), modelView);
    // Comes after the draw, because the entries of the buffer refer to textures that the draw
    // still binds. The index tells the texture store which buffer has just been drawn.
    system.Textures().DeleteReleasedTextures(index, uploader);
}

// Neither the lines nor the particles write depth, so within a frame they do not hide one another:
// the particles add onto the grid, and the overlay lines blend over both.
void TRenderer::RenderFrame(TParticleSystem& system, ITextureUploader& uploader,
                            const QMatrix4x4& modelView) {
    if (!initialised_) return;
    Clear();
    if (gridShown_) DrawGrid(modelView);
    SetupAttributes();
    glDepthMask(GL_FALSE);
    // Relies on the additive blend function set by InitRenderer, which DrawLines puts back after
    // its own.
    glEnable(GL_BLEND);
    DrawParticles(system, uploader, modelView);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    DrawLines(overlayLines_, modelView);
}

// Draws a buffer supplied by the caller in the same order of steps, but acquires no read buffer
// and deletes no released textures. Returns the number of records drawn, or 0 before
// initialisation.
std::uint64_t TRenderer::RenderFrame(const TRenderBuffer& buffer, const QMatrix4x4& modelView) {
    if (!initialised_) return 0;
    Clear();
    if (gridShown_) DrawGrid(modelView);
    SetupAttributes();
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    const std::uint64_t drawn = DrawRenderBuffer(buffer, modelView);
    glDisable(GL_BLEND);
    // Left off, the depth mask would also keep the next Clear from resetting the depth buffer.
    glDepthMask(GL_TRUE);
    DrawLines(overlayLines_, modelView);
    return drawn;
}

} // namespace sparkloom
