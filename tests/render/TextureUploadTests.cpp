// Texture upload into a real OpenGL 3.3 core context (Mesa under the virtual X server): pixels and
// mipmaps read back from the texture, its filters, and the texture cache driving the uploader.

#include "Fixtures.h"
#include "GLTextureUploader.h"
#include "ImageFixtures.h"
#include "TextureLibraryInfo.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>

#include <gtest/gtest.h>

#include <memory>

namespace sparkloom::test {
namespace {

// Gives each test its own offscreen OpenGL context and its own uploader, so textures and the
// uploader's remembered state never pass from one test to the next. The helpers read results back
// through GL itself instead of trusting what the uploader reports. They work on the 2D binding and
// leave it at 0, so a test that cares about the binding has to look at it before calling them.
class TextureUpload : public ::testing::Test {
protected:
    // The format must be set on the surface and the context before create(), because it is only a
    // request read at creation. GTEST_SKIP returns from here and gtest then leaves out the test
    // body, so a body can use f_ without a null check.
    void SetUp() override {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        surface_.setFormat(format);
        surface_.create();
        context_.setFormat(format);
        if (!context_.create() || !context_.makeCurrent(&surface_))
            GTEST_SKIP() << "no OpenGL context could be created";
        // The driver may grant another version than the one requested. Pairs compare major first,
        // then minor: 4.1 passes, 3.2 skips.
        if (context_.format().version() < qMakePair(3, 3))
            GTEST_SKIP() << "the OpenGL context is older than 3.3";
        f_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(&context_);
        if (f_ == nullptr || !f_->initializeOpenGLFunctions()) GTEST_SKIP() << "no OpenGL 3.3 core functions";
    }
    // Runs after a skipped SetUp too, when the context may never have become current, hence the
    // check.
    void TearDown() override {
        if (QOpenGLContext::currentContext() == &context_) context_.doneCurrent();
    }

    GLint Level(GLuint name, int level, GLenum what) {
        // GL leaves the value untouched when a query fails, so -1 reaches the caller as a sign of
        // an error.
        GLint value = -1;
        f_->glBindTexture(GL_TEXTURE_2D, name);
        f_->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &value);
        f_->glBindTexture(GL_TEXTURE_2D, 0);
        return value;
    }
    GLint Parameter(GLuint name, GLenum what) {
        GLint value = -1;
        f_->glBindTexture(GL_TEXTURE_2D, name);
        f_->glGetTexParameteriv(GL_TEXTURE_2D, what, &value);
        f_->glBindTexture(GL_TEXTURE_2D, 0);
        return value;
    }
    GLint Bound() {
        GLint name = -1;
        f_->glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return name;
    }
    /// The pixels of one level, the first uploaded row first.
    RPixels ReadBack(GLuint name, int level) {
        RPixels p{Level(name, level, GL_TEXTURE_WIDTH), Level(name, level, GL_TEXTURE_HEIGHT), {}};
        // A level without an image has width and height 0. The result then has empty Data, which
        // fails a comparison with expected pixels instead of reading nothing into a buffer.
        if (p.Width <= 0 || p.Height <= 0) return p;
        p.Data.resize(static_cast<std::size_t>(p.Width) * p.Height * 4);
        // RGBA rows are a multiple of 4 bytes, so this alignment adds no padding and the buffer
        // size above is exact: a 2 x 2 level takes 16 bytes.
        f_->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        f_->glBindTexture(GL_TEXTURE_2D, name);
        f_->glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, p.Data.data());
        f_->glBindTexture(GL_TEXTURE_2D, 0);
        return p;
    }

    // Declared before the context and therefore destroyed after it, so the surface outlives the
    // context that was current on it.
    QOffscreenSurface surface_;
    QOpenGLContext context_;
    QOpenGLFunctions_3_3_Core* f_ = nullptr;
    // Starts fresh in each test, with no DDS decoded yet; the expected minifying filters depend on
    // that.
    TGLTextureUploader uploader_;
};

/// A 2 x 2 image whose four pixels and both rows differ.
RPixels Quad() {
    return {2, 2, {255, 0, 0, 255, /**/ 0, 255, 0, 128, /**/ 0, 0, 255, 64, /**/ 255, 255, 255, 0}};
}

// Copies whole rows from last to first. For Quad() a row is 8 bytes, so bytes 8 to 15 come out
// first, then 0 to 7.
RPixels RowsSwapped(const RPixels& p) {
    RPixels out{p.Width, p.Height, {}};
    for (int y = p.Height - 1; y >= 0; --y)
        out.Data.insert(out.Data.end(), p.Data.begin() + y * p.Width * 4,
                        p.Data.begin() + (y + 1) * p.Width * 4);
    return out;
}

TEST_F(TextureUpload, ImageIsUploadedWithAGeneratedChainAndUnbound) {
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "upright");
        const GLuint name = uploader_.CreateTexture(Tga(Quad()), flip);
        ASSERT_NE(name, 0u) << uploader_.LastError();
        EXPECT_TRUE(uploader_.LastError().empty());
        // Has to come before ReadBack, whose helpers bind 0 themselves and would hide a texture
        // left bound.
        EXPECT_EQ(Bound(), 0);
        const RPixels level0 = ReadBack(name, 0);
        EXPECT_EQ(level0.Data, (flip ? RowsSwapped(Quad()) : Quad()).Data);
        EXPECT_EQ(Level(name, 1, GL_TEXTURE_WIDTH), 1); // the chain goes down to 1 x 1
        EXPECT_EQ(Level(name, 1, GL_TEXTURE_HEIGHT), 1);
        // Plain linear although a chain exists, because this uploader has not decoded a DDS with
        // mipmaps.
        EXPECT_EQ(Parameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(Parameter(name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(f_->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        uploader_.DeleteTexture(name);
    }
}

/// A 4 x 4 DDS whose levels are solid colours: a generated level would repeat level 0's colour.
Bytes DdsChain(std::uint32_t levels) {
    // Three colours cover the full chain of a 4 x 4 image, sides 4, 2 and 1, so levels must not
    // exceed 3.
    const Rgba colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    Bytes pixels;
    for (std::uint32_t i = 0; i < levels; ++i) {
        // Levels are appended largest first. With three of them the pixel data is 64 + 16 + 4 = 84
        // bytes.
        const Bytes b = A8R8G8B8(Solid(4 >> i, 4 >> i, colours[i]));
        pixels.insert(pixels.end(), b.begin(), b.end());
    }
    return Dds(4, 4, levels, kA8R8G8B8, pixels);
}

TEST_F(TextureUpload, DdsMipmapsAreUploadedAsTheFileHoldsThem) {
    // The flip flag cannot show in the result, since flipping a solid colour changes nothing; this
    // test is about levels, not row order.
    const GLuint name = uploader_.CreateTexture(DdsChain(3), true);
    ASSERT_NE(name, 0u) << uploader_.LastError();
    EXPECT_EQ(ReadBack(name, 0).Data, Solid(4, 4, {255, 0, 0, 255}).Data);
    EXPECT_EQ(ReadBack(name, 1).Data, Solid(2, 2, {0, 255, 0, 255}).Data);
    EXPECT_EQ(ReadBack(name, 2).Data, Solid(1, 1, {0, 0, 255, 255}).Data);
    EXPECT_EQ(Parameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(Parameter(name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_TRUE(uploader_.LastDdsHadMipmaps());
    uploader_.DeleteTexture(name);

    // A chain that stops before 1 x 1 is limited to its levels, so the texture stays complete.
    const GLuint partial = uploader_.CreateTexture(DdsChain(2), false);
    ASSERT_NE(partial, 0u) << uploader_.LastError();
    // Level 1 is the last of two. With GL's default limit the mipmap filter would also need the
    // missing 1 x 1 level, and the texture would be incomplete.
    EXPECT_EQ(Parameter(partial, GL_TEXTURE_MAX_LEVEL), 1);
    EXPECT_EQ(ReadBack(partial, 1).Data, Solid(2, 2, {0, 255, 0, 255}).Data);
    uploader_.DeleteTexture(partial);
}

// One uploader goes through all the steps, so their order matters: a TGA's expected filter comes
// from the DDS files before it.
TEST_F(TextureUpload, MinifyingFilterFollowsTheLastDdsDecoded) {
    struct Step {
        const char* Name;
        Bytes File;
        GLint MinFilter;
    };
    // The damaged file is built from a single-level DDS on purpose. Had its failed decode been
    // remembered, the TGA after it would get GL_LINEAR instead of keeping the mipmap filter.
    const Step steps[] = {
        {"TGA before any DDS", Tga(Quad()), GL_LINEAR},
        {"DDS with mipmaps", DdsChain(3), GL_LINEAR_MIPMAP_LINEAR},
        {"TGA after a DDS with mipmaps", Tga(Quad()), GL_LINEAR_MIPMAP_LINEAR},
        {"damaged DDS changes nothing", Cut(DdsChain(1), 1), 0},
        {"TGA after the damaged DDS", Tga(Quad()), GL_LINEAR_MIPMAP_LINEAR},
        {"DDS without mipmaps", DdsChain(1), GL_LINEAR},
        {"TGA after a DDS without mipmaps", Tga(Quad()), GL_LINEAR},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        const GLuint name = uploader_.CreateTexture(step.File, false);
        // 0 is no filter value; it marks a step whose upload must fail and so has no texture to
        // query or delete.
        if (step.MinFilter == 0) {
            EXPECT_EQ(name, 0u);
            continue;
        }
        ASSERT_NE(name, 0u) << uploader_.LastError();
        EXPECT_EQ(Parameter(name, GL_TEXTURE_MIN_FILTER), step.MinFilter);
        uploader_.DeleteTexture(name);
    }
}

TEST_F(TextureUpload, FailuresReturnNoNameAndSayWhy) {
    const std::string text = "plain text";
    EXPECT_EQ(uploader_.CreateTexture(Bytes(text.begin(), text.end()), true), 0u);
    EXPECT_NE(uploader_.LastError().find("could not be decoded"), std::string::npos) << uploader_.LastError();
    // Refused on the header, before decoding, at what this context can hold.
    GLint contextLimit = 0;
    f_->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &contextLimit);
    // The smaller of the context's limit and the decoder's own applies. If it is 8192, the header
    // below says 8193 wide and the message must contain "larger than the 8192 x 8192".
    const int limit = std::min<int>(contextLimit, kMaxImageSide);
    EXPECT_EQ(uploader_.CreateTexture(Dds(limit + 1, 4, 1, kA8R8G8B8, {}), true), 0u);
    const std::string side = std::to_string(limit);
    EXPECT_NE(uploader_.LastError().find("larger than the " + side + " x " + side), std::string::npos)
        << uploader_.LastError();

    context_.doneCurrent();
    EXPECT_EQ(uploader_.CreateTexture(Tga(Quad()), true), 0u);
    EXPECT_NE(uploader_.LastError().find("no OpenGL"), std::string::npos) << uploader_.LastError();
    // The calls below need a current context again, so the test stops here if it cannot be
    // restored.
    ASSERT_TRUE(context_.makeCurrent(&surface_));

    const GLuint name = uploader_.CreateTexture(Tga(Quad()), true);
    EXPECT_NE(name, 0u);
    EXPECT_TRUE(uploader_.LastError().empty()) << "a success clears the last error";
    uploader_.DeleteTexture(name);
}

TEST_F(TextureUpload, DeleteTextureFreesTheName) {
    const GLuint name = uploader_.CreateTexture(Tga(Quad()), false);
    ASSERT_NE(name, 0u);
    // glIsTexture is true only once a name has been bound, so this shows a real texture object and
    // not just a reserved name.
    EXPECT_TRUE(f_->glIsTexture(name));
    uploader_.DeleteTexture(name);
    EXPECT_FALSE(f_->glIsTexture(name));
    uploader_.DeleteTexture(0); // nothing to delete, no error
    EXPECT_EQ(f_->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

/// A texture library holding "spark" (a TGA) and "broken" (bytes that are no image).
std::filesystem::path WriteLibrary(const std::filesystem::path& file) {
    TUTFFile utf;
    // Entries nest as root, "\", the library entry, the texture name, then "MIPS", which holds the
    // image file's bytes.
    PTreeNode library = utf.AddChild(utf.AddChild(utf.Root(), "\\"), kTextureLibraryEntry);
    utf.SetData(utf.AddChild(utf.AddChild(library, "spark"), "MIPS"), Tga(Quad()));
    utf.SetData(utf.AddChild(utf.AddChild(library, "broken"), "MIPS"), {'n', 'o', 'p', 'e'});
    utf.SaveToFile(file);
    return file;
}

TEST_F(TextureUpload, TextureCacheUploadsBindsAndDeletes) {
    TempDir dir;
    TTextureCache cache;
    std::string error;
    ASSERT_TRUE(cache.AddTextureLibrary(WriteLibrary(dir.Path / "sparks.txm"), &error)) << error;
    TParticleTexture* spark = cache.LoadTexture("spark");
    TParticleTexture* broken = cache.LoadTexture("broken");
    ASSERT_NE(spark, cache.Dummy());
    // Loading does not reveal bad bytes: "broken" gets an entry of its own and counts as pending
    // like "spark". The failure shows only at the upload.
    ASSERT_NE(broken, cache.Dummy());
    EXPECT_EQ(cache.PendingUploadCount(), 2u);
    EXPECT_FALSE(BindTexture(spark)) << "nothing to bind before the upload";

    cache.UploadPendingTextures(uploader_);
    EXPECT_EQ(cache.PendingUploadCount(), 0u);
    const GLuint name = spark->GLTexture->GLName;
    ASSERT_NE(name, 0u) << uploader_.LastError();
    EXPECT_TRUE(f_->glIsTexture(name));
    EXPECT_EQ(ReadBack(name, 0).Data, RowsSwapped(Quad()).Data) << "library images are flipped";
    // The failed upload leaves name 0, yet the entry is no longer pending.
    EXPECT_EQ(broken->GLTexture->GLName, 0u);

    struct Bind {
        const char* Name;
        const TParticleTexture* Texture;
        bool Binds;
    };
    const Bind binds[] = {{"uploaded", spark, true},
                          {"undecodable", broken, false},
                          {"Dummy", cache.Dummy(), false},
                          {"none", nullptr, false}};
    for (const Bind& b : binds) {
        SCOPED_TRACE(b.Name);
        // Clears the binding before each case, so a texture bound by the previous one cannot pass
        // for this one's result.
        f_->glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(BindTexture(b.Texture), b.Binds);
        EXPECT_EQ(Bound(), b.Binds ? static_cast<GLint>(name) : 0);
    }
    f_->glBindTexture(GL_TEXTURE_2D, 0);

    // Released into buffer 1: deleting buffer 0's releases leaves it; buffer 1's deletes it.
    const std::size_t cached = cache.CachedCount();
    cache.ReleaseTexture(spark, 1);
    cache.DeleteReleasedTextures(0, uploader_);
    EXPECT_TRUE(f_->glIsTexture(name));
    cache.DeleteReleasedTextures(1, uploader_);
    EXPECT_FALSE(f_->glIsTexture(name));
    // Compared with the count taken before the release, so the test does not depend on how many
    // other entries the cache holds.
    EXPECT_EQ(cache.CachedCount(), cached - 1);
    EXPECT_EQ(f_->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureUpload, ARefusedTextureDrawsAsTheDummyAndIsReportedByName) {
    TempDir dir;
    TUTFFile utf;
    PTreeNode library = utf.AddChild(utf.AddChild(utf.Root(), "\\"), kTextureLibraryEntry);
    // Only the header claims this size; no pixels follow. At 4 bytes a pixel it would need about
    // 17 GB, so the refusal must come before any such allocation.
    utf.SetData(utf.AddChild(utf.AddChild(library, "giant"), "MIPS"), Dds(65535, 65535, 1, kA8R8G8B8, {}));
    utf.SetData(utf.AddChild(utf.AddChild(library, "spark"), "MIPS"), Tga(Quad()));
    utf.SaveToFile(dir.Path / "giant.txm");
    TTextureCache cache;
    ASSERT_TRUE(cache.AddTextureLibrary(dir.Path / "giant.txm"));
    TParticleTexture* giant = cache.LoadTexture("giant");
    TParticleTexture* spark = cache.LoadTexture("spark");
    ASSERT_NE(giant, cache.Dummy());

    cache.UploadPendingTextures(uploader_);
    EXPECT_FALSE(BindTexture(giant));
    EXPECT_EQ(giant->GLTexture->GLName, cache.Dummy()->GLTexture->GLName);
    const std::vector<std::string> problems = cache.TakeUploadProblems();
    // Exactly one problem also means that "spark", uploaded in the same pass, reported none.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("texture \"giant\" draws untextured: "), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("65535 x 65535 pixels, larger than"), std::string::npos) << problems[0];

    // A new context refuses it again, but it was reported already.
    cache.ReuploadAllTextures(uploader_);
    EXPECT_EQ(giant->GLTexture->GLName, 0u);
    // Empty for two reasons: the earlier call took the first report away, and the second refusal
    // adds none.
    EXPECT_TRUE(cache.TakeUploadProblems().empty());
    // The reupload gave "spark" a new name, so it is read from the entry here rather than kept
    // from before.
    uploader_.DeleteTexture(spark->GLTexture->GLName);
}

TEST_F(TextureUpload, ReuploadMakesNewTexturesFromTheLibraryBytes) {
    TempDir dir;
    TTextureCache cache;
    ASSERT_TRUE(cache.AddTextureLibrary(WriteLibrary(dir.Path / "sparks.txm")));
    TParticleTexture* spark = cache.LoadTexture("spark");
    cache.UploadPendingTextures(uploader_);
    const GLuint first = spark->GLTexture->GLName;
    ASSERT_NE(first, 0u);

    cache.ReuploadAllTextures(uploader_);
    const GLuint second = spark->GLTexture->GLName;
    ASSERT_NE(second, 0u);
    // The first texture still exists at this point, so GL cannot hand out its name again and a new
    // upload must differ.
    EXPECT_NE(second, first);
    EXPECT_EQ(ReadBack(second, 0).Data, RowsSwapped(Quad()).Data);
    // The cache entry now holds only the second name, so the test deletes the first itself; the
    // second goes through release and delete with the same buffer index.
    uploader_.DeleteTexture(first);
    cache.ReleaseTexture(spark, 0);
    cache.DeleteReleasedTextures(0, uploader_);
    EXPECT_FALSE(f_->glIsTexture(second));
}

} // namespace
} // namespace sparkloom::test
