// The renderer in a real OpenGL 3.3 core context (Mesa under the virtual X server): render buffers
// built by hand are drawn into an off-screen frame and read back pixel by pixel, and the render
// command draws the bundled examples.

#include "Commands.h"
#include "Fixtures.h"
#include "GLTextureUploader.h"
#include "Renderer.h"
#include "TextureLibraryInfo.h"
#include "UTFReader.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <sstream>

namespace sparkloom::test {
namespace {

namespace fs = std::filesystem;

using Rgb = std::array<int, 3>;

const QString kShaders = QStringLiteral(SPARKLOOM_SHADER_DIR);
// The build writes the example effects beside the shaders.
const fs::path kExamples = fs::path(SPARKLOOM_SHADER_DIR).parent_path() / "examples";

// Builds a square particle that shows the whole texture. The value-initialised record leaves all
// other fields at zero, so a test for a kind that uses rows, width or next-particle values must
// set those itself.
TRenderData Record(TVec3 position, std::array<float, 4> rgba, float size) {
    TRenderData r{};
    r.Position[0] = position.X, r.Position[1] = position.Y, r.Position[2] = position.Z;
    r.Color[0] = rgba[0], r.Color[1] = rgba[1], r.Color[2] = rgba[2];
    r.Alpha = rgba[3];
    r.Size = size;
    r.Aspect = 1;
    r.Frame = {0, 0, 1, 1};
    return r;
}

// Appends by growing first and then writing at the old count: on an empty kind it reserves 1, puts
// the record at index 0 and leaves Count at 1. The kind must be a valid index into Kinds.
void Add(TSortedParticleRenderBuffer& entry, int kind, const TRenderData& record) {
    auto& k = entry.Kinds[static_cast<std::size_t>(kind)];
    k.Reserve(k.Count + 1);
    k.Put(k.Count++, record);
}

/// PNG bytes of an image, as a texture library holds them.
std::vector<std::uint8_t> Png(const QImage& image) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return {bytes.begin(), bytes.end()};
}

// Gives each test its own OpenGL 3.3 core context on an off-screen surface. A test calls Start to
// get a frame and a renderer, then Draw to render a buffer and read the picture back; Draw relies
// on what Start created.
class Renderer : public ::testing::Test {
protected:
    // Surface and context take their format before they are created, since it is applied at
    // creation. A skip here keeps the test body from running, while TearDown still runs.
    void SetUp() override {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        surface_.setFormat(format);
        surface_.create();
        context_.setFormat(format);
        if (!context_.create() || !context_.makeCurrent(&surface_) ||
            !TRenderer::GLVersionSupported(&context_))
            GTEST_SKIP() << "no OpenGL 3.3 core context";
    }
    // If the context never became current, Start has not run and there is nothing to release.
    // Otherwise renderer and frame go first, because deleting their OpenGL objects needs the
    // context that doneCurrent lets go.
    void TearDown() override {
        if (QOpenGLContext::currentContext() != &context_) return;
        renderer_.reset();
        frame_.reset();
        context_.doneCurrent();
    }

    /// A w x h frame with the renderer initialised on it from the given shader folder.
    bool Start(int w = 64, int h = 64, const QString& shaders = kShaders, QString* errors = nullptr) {
        // RenderFrame is given no target, so the frame bound here is what receives the drawing. A
        // further call in the same test replaces both the frame and the renderer.
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::Depth);
        frame_ = std::make_unique<QOpenGLFramebufferObject>(w, h, format);
        EXPECT_TRUE(frame_->bind());
        renderer_ = std::make_unique<TRenderer>();
        QString log;
        const bool ok = renderer_->InitRenderer(w, h, shaders, log);
        // A caller that passes errors judges the result and the text itself; without it, a failed
        // load fails the test and prints the log.
        if (errors != nullptr)
            *errors = log;
        else
            EXPECT_TRUE(ok) << log.toStdString();
        return ok;
    }
    // The default camera stands 30 units back, unturned. RGB32 leaves out alpha, so tests compare
    // the colour that ended up in the frame, and row 0 of the image is its top.
    QImage Draw(const TRenderBuffer& buffer, const QMatrix4x4& camera = CameraModelView(0, 0, 0, 0, -30)) {
        renderer_->RenderFrame(buffer, camera);
        return frame_->toImage().convertToFormat(QImage::Format_RGB32);
    }

    QOffscreenSurface surface_;
    QOpenGLContext context_;
    std::unique_ptr<QOpenGLFramebufferObject> frame_;
    std::unique_ptr<TRenderer> renderer_;
};

Rgb At(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return {c.red(), c.green(), c.blue()};
}
// Values above 1 are clamped, as in the frame's 8-bit channels: 0.4 gives 102 and 1.2 gives 255.
Rgb Expected(float r, float g, float b) {
    const auto v = [](float f) { return static_cast<int>(std::lround(std::min(f, 1.0f) * 255.0f)); };
    return {v(r), v(g), v(b)};
}
::testing::AssertionResult Near(const Rgb& actual, const Rgb& expected) {
    // A channel may differ by up to 2 of 255, which absorbs rounding in the shaders, the blending
    // and the 8-bit frame.
    for (int i = 0; i < 3; ++i)
        if (std::abs(actual[i] - expected[i]) > 2)
            return ::testing::AssertionFailure()
                   << "pixel (" << actual[0] << ", " << actual[1] << ", " << actual[2] << "), expected ("
                   << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}
const Rgb kBlack{0, 0, 0};

// Each kind's record is shaped so that its quad reaches 2 units from the centre both ways: about
// 5 pixels of a 64-pixel frame at the default camera distance of 30.
TEST_F(Renderer, EveryKindDrawsItsParticleInItsColourAndAlphaWhereItIs) {
    if (!Start()) return;
    const std::array<float, 4> colour{0.2f, 0.4f, 0.3f, 1.0f};
    TRenderData basic = Record({0, 0, 0}, colour, 4);
    TRenderData translucent = Record({0, 0, 0}, {0.2f, 0.4f, 0.3f, 0.5f}, 4);
    TRenderData perp = Record({0, 0, 0}, colour, 4);
    // Identity rows leave the perpendicular quad parallel to the screen, because the default
    // camera is unturned.
    const float rows[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(perp.Row0, rows[0], sizeof rows[0]);
    std::memcpy(perp.Row1, rows[1], sizeof rows[1]);
    std::memcpy(perp.Row2, rows[2], sizeof rows[2]);
    TRenderData rect = Record({0, 0, 0}, colour, 2); // scale 1
    rect.Rotation = 0;                               // centred on the position
    rect.Aspect = 4;                                 // length
    rect.Width = 4;
    rect.Row0[1] = 1; // moving up
    // The segment runs from x = -2 to x = 2: Row2 takes the next particle's position, NextColor
    // and NextSize its colour and sizes. They equal the particle's own, so neither colour nor
    // width changes along the beam.
    TRenderData beam = Record({-2, 0, 0}, colour, 2);
    beam.Width = 2; // half the beam's width
    beam.Row2[0] = 2;
    std::memcpy(beam.NextColor, colour.data(), sizeof beam.NextColor);
    beam.NextSize[0] = 2, beam.NextSize[1] = 1, beam.NextSize[2] = 2;

    struct Case {
        const char* Name;
        int Kind;
        TRenderData Data;
        float Brightness; // what reaches the centre: alpha, times two for the beam's two passes
        float Outer;      // what reaches a point off the centre lines (outside the beam's core)
    };
    const Case cases[] = {
        {"basic", RenderBasic, basic, 1.0f, 1.0f},
        {"basic at half alpha", RenderBasic, translucent, 0.5f, 0.5f},
        {"perpendicular", RenderPerpendicular, perp, 1.0f, 1.0f},
        {"rectangular", RenderRectangular, rect, 1.0f, 1.0f},
        {"beam", RenderBeam, beam, 2.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRenderBuffer buffer(1);
        Add(buffer[0], c.Kind, c.Data);
        const QImage image = Draw(buffer);
        // At half alpha green is 0.4 x 0.5 = 0.2, or 51; on the beam's core it is 0.4 x 2 = 0.8,
        // or 204.
        const Rgb lit = Expected(0.2f * c.Brightness, 0.4f * c.Brightness, 0.3f * c.Brightness);
        EXPECT_TRUE(Near(At(image, 32, 32), lit));
        EXPECT_TRUE(Near(At(image, 32 + 3, 32), lit));
        EXPECT_TRUE(
            Near(At(image, 32 - 3, 32 - 3), Expected(0.2f * c.Outer, 0.4f * c.Outer, 0.3f * c.Outer)));
        // The quad ends about 5.2 pixels from the centre, 2 x 32 / (30 x tan 22.5 degrees), so 3
        // pixels is inside and 8 is clearly outside.
        EXPECT_TRUE(Near(At(image, 32 + 8, 32), kBlack));
        EXPECT_TRUE(Near(At(image, 32, 32 - 8), kBlack));
        EXPECT_TRUE(Near(At(image, 0, 0), kBlack));
    }
}

// The camera turns the scene by yaw, then by pitch, then moves it. Each particle below is placed
// where that order (and those turning directions) puts it at a known point in front of the camera;
// any other order lands it elsewhere or behind the camera. Its billboard must face the camera, so
// the pixels around it are lit both ways.
TEST_F(Renderer, TheCameraShowsEachParticleWhereItsTurnsAndMovesPutIt) {
    if (!Start()) return;
    struct Case {
        const char* Name;
        float Pitch, Yaw, PanX, PanY, Zoom;
        TVec3 Position;
        float EyeX, EyeY, Distance; // where the particle ends up in front of the camera
    };
    // Yaw 90 carries (40, 0, 0) to (0, 0, -40), and the zoom of -30 puts it 70 in front. Yaw
    // leaves (0, -40, 0) alone and pitch 90 then carries it to (0, 0, -40); pitching first would
    // send it off to the side.
    const Case cases[] = {
        {"default camera", 0, 0, 0, 0, -30, {0, 0, 0}, 0, 0, 30},
        {"panned", 0, 0, 5, -4, -30, {-5, 4, 0}, 0, 0, 30},
        {"yaw 90", 0, 90, 0, 0, -30, {40, 0, 0}, 0, 0, 70},
        {"pitch 90 after yaw 90", 90, 90, 0, 0, -30, {0, -40, 0}, 0, 0, 70},
        // Yaw 45 takes the point to (0, 10, -17.32), pitch -30 to (0, 0, -20), the pan beside it.
        {"yaw 45, pitch -30, panned", -30, 45, 3, 2, -20, {12.2474f, 10, -12.2474f}, 3, 2, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Twice as wide as high: a quad turned about the line of sight would show.
        TRenderData r = Record(c.Position, {1, 1, 1, 1}, 6);
        // Aspect multiplies the width while Size stays the height: 12 by 6 units here.
        r.Aspect = 2;
        TRenderBuffer buffer(1);
        Add(buffer[0], RenderBasic, r);
        const QImage image = Draw(buffer, CameraModelView(c.Pitch, c.Yaw, c.PanX, c.PanY, c.Zoom));
        // 32 is half the frame's height and pi / 8 is half the 45 degree vertical field of view:
        // about 2.58 pixels per unit at distance 30 and 1.10 at 70.
        const double k = 32.0 / (c.Distance * std::tan(std::numbers::pi / 8)); // pixels per unit
        // Image rows count downwards, so a positive EyeY makes y smaller: the last case lands at
        // about (37.8, 28.1).
        const double x = 32 + c.EyeX * k, y = 32 - c.EyeY * k;
        const double halfWidth = 6 * k, halfHeight = 3 * k;
        const auto at = [&](double dx, double dy) {
            return At(image, static_cast<int>(std::lround(x + dx)), static_cast<int>(std::lround(y + dy)));
        };
        const Rgb white{255, 255, 255};
        EXPECT_TRUE(Near(at(0, 0), white));
        // The probes keep well clear of the edges because distant particles are small: at distance
        // 70 the half height is about 3.3 pixels, which puts the upright probes 1.7 and 5.6 pixels
        // from the centre before rounding.
        for (double side : {-1.0, 1.0}) {
            EXPECT_TRUE(Near(at(side * 0.7 * halfWidth, 0), white)) << "across, side " << side;
            EXPECT_TRUE(Near(at(0, side * 0.5 * halfHeight), white)) << "up, side " << side;
            EXPECT_TRUE(Near(at(side * 1.3 * halfWidth, 0), kBlack)) << "beyond the width, side " << side;
            EXPECT_TRUE(Near(at(0, side * 1.7 * halfHeight), kBlack)) << "beyond the height, side " << side;
        }
    }
}

// Draws three entries of one buffer side by side: a textured one tinted white, one whose texture
// cannot be bound, and a textured one tinted grey. The middle one must show its own colour, not
// the texture of its neighbours.
TEST_F(Renderer, EntriesDrawWithTheirTextureAndAnUnbindableOneUntextured) {
    if (!Start()) return;
    TGLTextureUploader uploader;
    QImage solid(4, 4, QImage::Format_RGBA8888);
    solid.fill(QColor(255, 128, 64));
    TParticleTexture textured;
    TGLTextureRecord record;
    record.GLName = uploader.CreateTexture(Png(solid), true);
    ASSERT_NE(record.GLName, 0u) << uploader.LastError();
    textured.GLTexture = &record;
    TTextureCache cache; // for its "Dummy" texture, which has no GL texture

    // The untextured entry comes after a textured one, whose texture stays bound.
    TRenderBuffer buffer(3);
    buffer[0].Texture = &textured;
    Add(buffer[0], RenderBasic, Record({-7, 0, 0}, {1, 1, 1, 1}, 4));
    buffer[1].Texture = cache.Dummy();
    Add(buffer[1], RenderBasic, Record({0, 0, 0}, {0.2f, 0.6f, 1.0f, 1}, 4));
    buffer[2].Texture = &textured;
    Add(buffer[2], RenderBasic, Record({7, 0, 0}, {0.5f, 0.5f, 0.5f, 1}, 4));
    const QImage image = Draw(buffer);

    // An offset of 7 units is 18 pixels and a quad reaches about 5, so the three particles do not
    // overlap.
    const int offset = static_cast<int>(std::lround(7 * 32.0 / (30.0 * std::tan(std::numbers::pi / 8))));
    EXPECT_TRUE(Near(At(image, 32 - offset, 32), {255, 128, 64}));
    EXPECT_TRUE(Near(At(image, 32, 32), Expected(0.2f, 0.6f, 1.0f)));
    EXPECT_TRUE(Near(At(image, 32 + offset, 32), {128, 64, 32}));
    uploader.DeleteTexture(record.GLName);
}

// An atlas of 2 x 2 cells in four colours, read from a texture library as the simulation reads it:
// the frame value picks a frame by rounding (ties to even) and the particle shows that cell.
TEST_F(Renderer, AnAnimatedTextureShowsTheFrameTheFrameValueRoundsTo) {
    if (!Start()) return;
    const QColor cells[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 0)};
    QImage atlas(16, 16, QImage::Format_RGBA8888);
    // Integer division picks the cell: x = 12, y = 3 gives 0 x 2 + 1 = 1, the green cell at the
    // top right.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) atlas.setPixelColor(x, y, cells[(y / 8) * 2 + x / 8]);
    // Frame records in reading order, each U0, V0 (bottom left, V from the top), U1, V1.
    const float rects[4][4] = {
        {0, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 1, 0}, {0, 1, 0.5f, 0.5f}, {0.5f, 1, 1, 0.5f}};
    TUTFFile utf;
    PTreeNode library = utf.AddChild(utf.AddChild(utf.Root(), "\\"), kTextureLibraryEntry);
    // The argument's type sets the byte count, so the values passed must stay float or 32-bit:
    // 10.0f gives 4 bytes, while 10.0 would give 8.
    const auto raw = [](auto v) {
        std::vector<std::uint8_t> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    PTreeNode anim = utf.AddChild(library, "anim");
    utf.SetData(utf.AddChild(anim, "FPS"), raw(10.0f));
    utf.SetData(utf.AddChild(anim, "Frame count"), raw(std::uint32_t{4}));
    // One record is a 32-bit zero followed by four floats, 20 bytes, so the four records make 80
    // bytes.
    std::vector<std::uint8_t> records;
    for (const auto& r : rects) {
        const auto lead = raw(std::uint32_t{0});
        records.insert(records.end(), lead.begin(), lead.end());
        for (float v : r) {
            const auto b = raw(v);
            records.insert(records.end(), b.begin(), b.end());
        }
    }
    utf.SetData(utf.AddChild(anim, "Frame rects"), records);
    utf.SetData(utf.AddChild(utf.AddChild(library, "anim_0"), "MIPS"), Png(atlas));
    TempDir dir;
    utf.SaveToFile(dir.Path / "anim.txm");

    TTextureCache cache;
    // The order matters: the library is added before LoadTexture looks up "anim" in it, and the
    // texture is requested before the pending ones are uploaded, which needs the current OpenGL
    // context.
    ASSERT_TRUE(cache.AddTextureLibrary(dir.Path / "anim.txm"));
    TParticleTexture* texture = cache.LoadTexture("anim");
    ASSERT_TRUE(texture->HasFrames);
    TGLTextureUploader uploader;
    cache.UploadPendingTextures(uploader);

    // The value 0.2 tells rounding from truncation, which would stay on cell 0, and 0.75 tells the
    // factor 3 from a factor 4, which would give cell 3.
    struct Case {
        float Frame;
        int Cell;
    };
    // (4 - 1) x value: 0.6 -> 1; 1.5 -> 2 (a tie, to even); 2.25 -> 2; 2.7 -> 3.
    const Case cases[] = {{0.0f, 0}, {0.2f, 1}, {0.5f, 2}, {0.75f, 2}, {0.9f, 3}, {1.0f, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("frame value " + std::to_string(c.Frame));
        TRenderBuffer buffer(1);
        buffer[0].Texture = texture;
        // Size 12 reaches about 15 pixels either way, so a probe 6 pixels off the centre is well
        // inside the quad.
        TRenderData r = Record({0, 0, 0}, {1, 1, 1, 1}, 12);
        r.Frame = FrameLookup(texture, c.Frame);
        Add(buffer[0], RenderBasic, r);
        const QImage image = Draw(buffer);
        const QColor want = cells[c.Cell];
        EXPECT_TRUE(Near(At(image, 32, 32), {want.red(), want.green(), want.blue()}));
        // The cell's own colour fills the quad's inner part: no neighbouring cell shows.
        EXPECT_TRUE(Near(At(image, 32 - 6, 32 + 6), {want.red(), want.green(), want.blue()}));
    }
}

// Two records go into the beam kind, so two draw calls mean one call per pass rather than one per
// record. The older segment covers x = -8 to 8; the newest particle sits apart at (6, 8), where
// its white would show if it were drawn.
TEST_F(Renderer, ABeamDrawsItsSegmentTwiceAndTheNewestParticleNothing) {
    if (!Start()) return;
    TRenderData older = Record({-8, 0, 0}, {0.25f, 0.25f, 0.25f, 1}, 2);
    older.Width = 3; // half width 3, scale 1: the beam is 6 units wide
    older.Row2[0] = 8;
    older.NextColor[0] = older.NextColor[1] = older.NextColor[2] = 0.25f, older.NextColor[3] = 1;
    older.NextSize[0] = 2, older.NextSize[2] = 3;
    // The newest particle takes its own values as the next particle's: an empty segment.
    TRenderData newest = Record({6, 8, 0}, {1, 1, 1, 1}, 2);
    newest.Width = 3;
    newest.Newest = 1;
    std::memcpy(newest.Row2, newest.Position, sizeof newest.Row2);
    std::memcpy(newest.NextColor, &newest.Color, sizeof newest.NextColor);
    newest.NextSize[0] = 2, newest.NextSize[2] = 3;
    TRenderBuffer buffer(1);
    Add(buffer[0], RenderBeam, newest);
    Add(buffer[0], RenderBeam, older);

    const std::uint64_t before = renderer_->DrawCalls();
    const QImage image = Draw(buffer);
    EXPECT_EQ(renderer_->DrawCalls() - before, 2u);
    const double unit = 32.0 / (30.0 * std::tan(std::numbers::pi / 8));
    // 2.5 units is 6 pixels, within the half width of 7.7. One pass reaches that point and gives
    // 0.25, while the core gets both passes and shows 0.5.
    const int edge = static_cast<int>(std::lround(2.5 * unit)); // inside the beam, outside its core
    EXPECT_TRUE(Near(At(image, 32, 32), Expected(0.5f, 0.5f, 0.5f)));
    EXPECT_TRUE(Near(At(image, 32, 32 - edge), Expected(0.25f, 0.25f, 0.25f)));
    EXPECT_TRUE(Near(At(image, 32, 32 + edge), Expected(0.25f, 0.25f, 0.25f)));
    EXPECT_TRUE(Near(At(image, 32, 32 - static_cast<int>(std::lround(4 * unit))), kBlack));
    // The newest particle's own place, about pixel (47, 11), lies 5 units beyond the older beam's
    // edge, so light there could not come from the older one.
    const int nx = static_cast<int>(std::lround(32 + 6 * unit)),
              ny = static_cast<int>(std::lround(32 - 8 * unit));
    EXPECT_TRUE(Near(At(image, nx, ny), kBlack));
}

// 25,000 records, one per pixel of a 160 x 160 frame: more than two full instance buffers.
TEST_F(Renderer, AKindWithMoreRecordsThanOneDrawTakesIsDrawnWhole) {
    if (!Start(160, 160)) return;
    constexpr int kCount = 25000, kSide = 160;
    constexpr double distance = 100.0;
    const double half = distance * std::tan(std::numbers::pi / 8); // half the frame's height there
    const double pixel = 2 * half / kSide;
    TRenderBuffer buffer(1);
    for (int i = 0; i < kCount; ++i) {
        const int x = i % kSide, y = i / kSide;
        // Adding 0.5 puts the record on the pixel's centre, where coverage is sampled. At distance
        // 100 half the frame is 41.4 units high, so a pixel is about 0.52 units.
        const TVec3 p{static_cast<float>(-half + (x + 0.5) * pixel),
                      static_cast<float>(half - (y + 0.5) * pixel), static_cast<float>(-distance)};
        // A quad of 0.6 pixel reaches 0.3 pixel from the centre, so it lights its own pixel and no
        // neighbour.
        Add(buffer[0], RenderBasic, Record(p, {1, 1, 1, 1}, static_cast<float>(0.6 * pixel)));
    }
    const std::uint64_t before = renderer_->DrawCalls();
    const QImage image = Draw(buffer, CameraModelView(0, 0, 0, 0, 0));
    // Three calls for 25,000 records fit batches of 8,334 to 12,499; a batch size outside that
    // range would change this number.
    EXPECT_EQ(renderer_->DrawCalls() - before, 3u);
    int lit = 0, litInOrder = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool on = image.pixelColor(x, y).red() > 128;
            lit += on;
            // The records fill rows 0 to 155 and the first 40 pixels of row 156. A lit count equal
            // to kCount rules out missing or extra pixels, and litInOrder shows that they are the
            // first 25,000 in reading order.
            litInOrder += on && y * kSide + x < kCount;
        }
    EXPECT_EQ(lit, kCount);
    EXPECT_EQ(litInOrder, kCount);
}

// Programs load in the order basic, rectangular, beam, perpendicular, each even after another
// failed; the text names every missing file under its program's heading.
TEST_F(Renderer, MissingShaderFilesAreNamedUnderTheirProgramsHeading) {
    struct Case {
        const char* Name;
        std::vector<const char*> Removed;
        const char* Expected; // with DIR for the folder
    };
    // The texts are compared exactly, spelling and line ends included. Headings follow the load
    // order, and particle.fp comes up under three programs because the beam has a fragment shader
    // of its own. Where both beam files are gone, its heading is followed by the vertex shader's
    // line alone.
    const Case cases[] = {
        {"basic vertex shader",
         {"particleBasic.vs"},
         "Compling Basic Particle Shader\r\nVertex shader not found: DIR/particleBasic.vs\r\n"},
        {"shared fragment shader",
         {"particle.fp"},
         "Compling Basic Particle Shader\r\nPixel shader not found: DIR/particle.fp\r\n"
         "Compling Rectangle Particle Shader\r\nPixel shader not found: DIR/particle.fp\r\n"
         "Compling Perpendicular Particle Shader\r\nPixel shader not found: DIR/particle.fp\r\n"},
        {"both of the beam and the perpendicular vertex shader",
         {"particleBeam.vs", "particleBeam.fp", "particlePerp.vs"},
         "Compling Beam Particle Shader\r\nVertex shader not found: DIR/particleBeam.vs\r\n"
         "Compling Perpendicular Particle Shader\r\nVertex shader not found: DIR/particlePerp.vs\r\n"},
        {"rectangle's vertex shader, beam's fragment shader",
         {"particleRect.vs", "particleBeam.fp"},
         "Compling Rectangle Particle Shader\r\nVertex shader not found: DIR/particleRect.vs\r\n"
         "Compling Beam Particle Shader\r\nPixel shader not found: DIR/particleBeam.fp\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh copy of the shaders per case lets files be removed without touching the build's
        // folder, which the other tests load from.
        TempDir dir;
        for (const auto& file : fs::directory_iterator(kShaders.toStdString()))
            fs::copy_file(file.path(), dir.Path / file.path().filename());
        for (const char* name : c.Removed) fs::remove(dir.Path / name);
        const QString folder = QString::fromStdString(dir.Path.string());
        QString errors;
        EXPECT_FALSE(Start(64, 64, folder, &errors));
        EXPECT_EQ(errors.toStdString(), QString::fromLatin1(c.Expected).replace("DIR", folder).toStdString());
    }
}

// A program that fails to compile is reported with the compiler's log, and the kinds whose
// programs loaded still draw.
TEST_F(Renderer, AShaderThatDoesNotCompileStopsOnlyItsOwnKind) {
    TempDir dir;
    for (const auto& file : fs::directory_iterator(kShaders.toStdString()))
        fs::copy_file(file.path(), dir.Path / file.path().filename());
    {
        // The block closes the file on leaving, so the new text is written out before Start reads
        // it.
        QFile broken(QString::fromStdString((dir.Path / "particleBasic.vs").string()));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("#version 330 core\nvoid main() { gl_Position = undeclared; }\n");
    }
    QString errors;
    if (!context_.isValid()) return;
    EXPECT_FALSE(Start(64, 64, QString::fromStdString(dir.Path.string()), &errors));
    EXPECT_TRUE(errors.startsWith("Compling Basic Particle Shader\r\n")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("undeclared")) << errors.toStdString();
    // With the other three headings absent, the log shows that the failure of the first program
    // did not spread to those loaded after it.
    EXPECT_FALSE(errors.contains("Rectangle") || errors.contains("Beam") || errors.contains("Perpendicular"));

    TRenderBuffer buffer(1);
    Add(buffer[0], RenderBasic, Record({-7, 0, 0}, {1, 1, 1, 1}, 4));
    TRenderData perp = Record({7, 0, 0}, {1, 1, 1, 1}, 4);
    perp.Row0[0] = perp.Row1[1] = perp.Row2[2] = 1;
    Add(buffer[0], RenderPerpendicular, perp);
    const QImage image = Draw(buffer);
    const int offset = static_cast<int>(std::lround(7 * 32.0 / (30.0 * std::tan(std::numbers::pi / 8))));
    EXPECT_TRUE(Near(At(image, 32 - offset, 32), kBlack));
    EXPECT_TRUE(Near(At(image, 32 + offset, 32), {255, 255, 255}));
}

// Lines drawn over the particles (the preview's gizmos) blend by their alpha over whatever lies below,
// and a selected line is drawn opaque and brighter.
TEST_F(Renderer, OverlayLinesLieOverTheParticlesBlendedByTheirAlpha) {
    if (!Start()) return;
    // At the height of row 40's centre, so that the line lights that row alone.
    const float y = -(40.5f / 32.0f - 1.0f) * 30.0f * static_cast<float>(std::tan(std::numbers::pi / 8));
    TRenderBuffer buffer(1);
    // The particle covers about 5 pixels either side of x = 32 and the line runs from about x = 6
    // to 58, so column 16 shows the line over black and column 32 the line over white.
    Add(buffer[0], RenderBasic, Record({0, y, 0}, {1, 1, 1, 1}, 4));
    TNodeListData instance;
    instance.Id = 7;
    TGizmoSegment line;
    line.From = {-10, y, 0};
    line.To = {10, y, 0};
    line.Color = {1, 0, 0};
    line.InstanceId = 7;
    line.Instance = &instance;
    const std::vector<TGizmoSegment> lines{line};
    struct Case {
        const char* Name;
        TGizmoHighlight Highlight;
        Rgb OverBlack, OverWhite;
    };
    // Unselected, red blends at alpha 0.7, so over white the other channels keep 1 - 0.7 = 0.3.
    // Selecting another instance halves the alpha to 0.35 and leaves 0.65. The selected line is
    // opaque, hence the same colour over both backgrounds.
    const Case cases[] = {
        {"nothing selected", {}, Expected(0.7f, 0, 0), Expected(1, 0.3f, 0.3f)},
        {"selected", {{7}, {}}, Expected(1, 0.4f, 0.4f), Expected(1, 0.4f, 0.4f)},
        {"another selected", {{8}, {}}, Expected(0.35f, 0, 0), Expected(1, 0.65f, 0.65f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        renderer_->SetOverlayLines(GizmoLineVertices(lines, c.Highlight));
        const QImage image = Draw(buffer);
        EXPECT_TRUE(Near(At(image, 16, 40), c.OverBlack));
        EXPECT_TRUE(Near(At(image, 32, 40), c.OverWhite));
        EXPECT_TRUE(Near(At(image, 16, 44), kBlack));
    }
    // The lines are handed over apart from the render buffer, so an empty list must take them away
    // while the same buffer is drawn again.
    renderer_->SetOverlayLines({});
    EXPECT_TRUE(Near(At(Draw(buffer), 16, 40), kBlack));
}

// ---- The render command ----

struct CommandResult {
    int Status;
    std::string Out, Err;
};
// Runs the command inside the test process and catches its output in strings. The program name is
// inserted before argv is filled, because inserting can move the strings whose addresses argv
// holds; args is taken by value so that its characters can be changed.
CommandResult RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), "sparkloom-cli");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    std::ostringstream out, err;
    const int status = cli::Run(static_cast<int>(argv.size()), argv.data(), {out, err});
    return {status, out.str(), err.str()};
}

TEST(RenderCommand, DrawsEveryBundledExampleIntoAPictureWithSomethingOnIt) {
    std::vector<fs::path> examples;
    std::error_code ec;
    // With an error code the iterator gives an empty range for a missing folder instead of
    // throwing, and the test is then skipped.
    for (const auto& f : fs::directory_iterator(kExamples, ec))
        if (f.path().extension() == ".ale") examples.push_back(f.path());
    if (examples.empty()) GTEST_SKIP() << "no examples built in " << kExamples;
    TempDir dir;
    for (const auto& example : examples) {
        SCOPED_TRACE(example.filename().string());
        TEffectLibrary doc;
        ASSERT_TRUE(LoadALE(example, doc).Ok);
        ASSERT_FALSE(doc.Effects.empty());
        const fs::path png = dir.Path / (example.stem().string() + ".png");
        const auto r = RunCli({"render", example.string(), "--effect", doc.Effects.front().Name, "--steps",
                               "60", "--out", png.string(), "--size", "320x200", "--seed", "7", "--txm",
                               (kExamples / "sparkloom_examples.txm").string()});
        if (r.Status != 0 && r.Err.find("OpenGL 3.3 not supported") != std::string::npos)
            GTEST_SKIP() << "no OpenGL 3.3: " << r.Err;
        ASSERT_EQ(r.Status, 0) << r.Err;
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(png.string()), "PNG"));
        EXPECT_EQ(image.size(), QSize(320, 200));
        // Counts the pixels with a grey value above 32 among 64,000; requiring more than 20 keeps
        // a few stray dots from passing for a picture.
        int lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) lit += qGray(image.pixel(x, y)) > 32;
        EXPECT_GT(lit, 20) << "the picture is black";
    }
}

// Malformed option text is a usage error, while a well-formed name that the library lacks ends
// with a different exit status. In both cases no picture may be written.
TEST(RenderCommand, RejectsMalformedSizesAndCamerasAndUnknownEffects) {
    struct Case {
        std::vector<std::string> Extra;
        int Status;
        const char* Message;
    };
    // "0x480" has a width of 0. A camera takes exactly five numbers, so four, six and a list with
    // a non-number are refused.
    const Case cases[] = {
        {{"--size", "640"}, cli::kExitUsage, "--size"},
        {{"--size", "0x480"}, cli::kExitUsage, "--size"},
        {{"--size", "640x480x2"}, cli::kExitUsage, "--size"},
        {{"--camera", "0,0,0,-30"}, cli::kExitUsage, "--camera"},
        {{"--camera", "0,0,0,0,-30,1"}, cli::kExitUsage, "--camera"},
        {{"--camera", "0,0,x,0,-30"}, cli::kExitUsage, "--camera"},
        {{"--effect", "no_such_effect"}, cli::kExitProblems, "no effect named \"no_such_effect\""},
    };
    const fs::path example = kExamples / "fountain.ale";
    if (!fs::exists(example)) GTEST_SKIP() << "no examples built in " << kExamples;
    TempDir dir;
    for (const auto& c : cases) {
        std::vector<std::string> args{"render", example.string(), "--steps",
                                      "1",      "--out",          (dir.Path / "x.png").string()};
        // A valid effect is added unless the case brings its own, so the option under test is the
        // one thing wrong and --effect is not given twice.
        if (c.Extra[0] != "--effect") args.insert(args.end(), {"--effect", "sl_fountain"});
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        const auto r = RunCli(args);
        SCOPED_TRACE(c.Extra[1]);
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(dir.Path / "x.png"));
    }
}

// The first run's pictures are the reference for the sheet, so the order of the runs matters; the
// shared seed lets frame 80 come out the same in both.
TEST(RenderCommand, FramesOfOneRunGoToNumberedFilesOrOneSheet) {
    const fs::path example = kExamples / "fountain.ale";
    if (!fs::exists(example)) GTEST_SKIP() << "no examples built in " << kExamples;
    TempDir dir;
    const std::vector<std::string> common{"render",   example.string(),
                                          "--effect", "sl_fountain",
                                          "--size",   "80x60",
                                          "--seed",   "3",
                                          "--txm",    (kExamples / "sparkloom_examples.txm").string()};
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCli(args);
    };
    // QRect's bottom and right are its last row and column, hence the inclusive loops: QRect(80,
    // 60, 80, 60) ends at x = 159, y = 119.
    auto lit = [](const QImage& image, QRect cell) {
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) count += qGray(image.pixel(x, y)) > 32;
        return count;
    };
    // The range reads first:last:step with the last included, giving 40, 80 and 120, and the frame
    // number joins the file name as four digits.
    auto r = run({"--frames", "40:120:40", "--out", (dir.Path / "fire.png").string()});
    if (r.Status != 0 && r.Err.find("OpenGL 3.3 not supported") != std::string::npos)
        GTEST_SKIP() << "no OpenGL 3.3: " << r.Err;
    ASSERT_EQ(r.Status, 0) << r.Err;
    for (const char* name : {"fire_0040.png", "fire_0080.png", "fire_0120.png"}) {
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString((dir.Path / name).string()), "PNG")) << name;
        EXPECT_EQ(image.size(), QSize(80, 60));
        EXPECT_GT(lit(image, image.rect()), 0) << name;
    }
    EXPECT_FALSE(fs::exists(dir.Path / "fire.png"));
    // The same frames as the single pictures, in a sheet of 2x2: three cells drawn, the last one black.
    r = run({"--frames", "40:120:40", "--sheet", "2x2", "--out", (dir.Path / "sheet.png").string()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    QImage sheet, single;
    ASSERT_TRUE(sheet.load(QString::fromStdString((dir.Path / "sheet.png").string()), "PNG"));
    ASSERT_TRUE(single.load(QString::fromStdString((dir.Path / "fire_0080.png").string()), "PNG"));
    // The sheet holds two cells of 80 x 60 each way, filled left to right and then down: frame 80
    // starts at (80, 0) and frame 120 at (0, 60).
    EXPECT_EQ(sheet.size(), QSize(160, 120));
    EXPECT_GT(lit(sheet, QRect(0, 0, 80, 60)), 0);
    EXPECT_EQ(sheet.copy(80, 0, 80, 60), single);
    EXPECT_GT(lit(sheet, QRect(0, 60, 80, 60)), 0);
    EXPECT_EQ(lit(sheet, QRect(80, 60, 80, 60)), 0);

    // Refused are a range that ends before it starts, a step of 0, a missing step, --steps
    // together with --frames, a sheet without frames, 10 to 50 by 10 making 5 frames for 4 cells,
    // and a call with neither --steps nor --frames.
    const struct {
        std::vector<std::string> Extra;
        const char* Message;
    } wrong[] = {
        {{"--frames", "120:40:40"}, "--frames"},
        {{"--frames", "0:40:0"}, "--frames"},
        {{"--frames", "40:120"}, "--frames"},
        {{"--frames", "40:120:40", "--steps", "5"}, "excludes"},
        {{"--sheet", "2x2"}, "--frames"},
        {{"--frames", "10:50:10", "--sheet", "2x2"}, "holds 4 frames"},
        {{}, "--steps"},
    };
    for (const auto& w : wrong) {
        std::vector<std::string> extra = w.Extra;
        extra.insert(extra.end(), {"--out", (dir.Path / "bad.png").string()});
        r = run(extra);
        EXPECT_EQ(r.Status, cli::kExitUsage) << w.Message;
        EXPECT_NE(r.Err.find(w.Message), std::string::npos) << r.Err;
    }
    // The cases share one output name, so a single check after the loop covers them.
    EXPECT_FALSE(fs::exists(dir.Path / "bad.png"));
}

} // namespace
} // namespace sparkloom::test
