/*
 * Decodes image bytes, uploads the levels as one 2D texture, and deletes or binds such textures
 * later. Every entry point fetches the OpenGL functions from the context current at that moment,
 * so nothing here is tied to one context. Without a usable context, creation fails with a message,
 * while deletion and binding do nothing. A texture that gets as far as the upload leaves the 2D
 * target of the active unit bound to 0, so callers must bind again before drawing.
 */
#include "GLTextureUploader.h"

#include "ImageDecoder.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>

#include <cstdio>

namespace sparkloom {

namespace {

/// The functions of the current context, or nullptr when none is current or it is older than 3.3.
QOpenGLFunctions_3_3_Core* CurrentFunctions() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context == nullptr) return nullptr;
    auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
    // The functions may be called only after their initialization has succeeded, so a failure
    // there counts as having no context.
    return f != nullptr && f->initializeOpenGLFunctions() ? f : nullptr;
}

std::string GLErrorText(GLenum code) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

} // namespace

std::uint32_t TGLTextureUploader::CreateTexture(std::span<const std::uint8_t> bytes, bool flip) {
    QOpenGLFunctions_3_3_Core* f = CurrentFunctions();
    if (f == nullptr) {
        lastError_ = "no OpenGL 3.3 context is current";
        return 0;
    }
    // Asked each time: the context may be a new one since the last texture.
    GLint maxSide = 0;
    f->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    std::string error;
    const TDecodedImage image = Decode(bytes, flip, &error, maxSide > 0 ? maxSide : kMaxImageSide);
    if (!image.Ok()) {
        lastError_ = "the texture image could not be decoded: " + error;
        return 0;
    }
    // Other formats leave the remembered answer alone. It is set before the filter is chosen
    // below, so a DDS decides its own filter too.
    if (image.IsDds) lastDdsHadMipmaps_ = image.HadDdsMipmaps;

    // Errors left by earlier calls would otherwise be taken for ours.
    for (int i = 0; i < 16 && f->glGetError() != GL_NO_ERROR; ++i) {
    }

    GLuint name = 0;
    f->glGenTextures(1, &name);
    f->glBindTexture(GL_TEXTURE_2D, name);
    // The unpack alignment is context state shared with other drawing code, so the old value is
    // kept and put back after the upload.
    GLint alignment = 4;
    f->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4); // RGBA rows are always a multiple of 4 bytes
    for (std::size_t i = 0; i < image.Levels.size(); ++i) {
        const TImageLevel& level = image.Levels[i];
        f->glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), GL_RGBA8, level.Width, level.Height, 0, GL_RGBA,
                        GL_UNSIGNED_BYTE, level.Rgba.data());
    }
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (image.Levels.size() > 1) // a DDS chain may stop before 1 x 1: the limit keeps it complete
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(image.Levels.size() - 1));
    else
        f->glGenerateMipmap(GL_TEXTURE_2D);
    // GL_LINEAR samples the base level only; the smaller levels come into play with the mipmap
    // filter.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                       lastDdsHadMipmaps_ ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glBindTexture(GL_TEXTURE_2D, 0);

    // OpenGL holds an error until it is asked for, so one check covers all the calls since the
    // queue was emptied. The unfinished texture is deleted so that a failure leaves nothing
    // behind.
    if (const GLenum code = f->glGetError(); code != GL_NO_ERROR) {
        f->glDeleteTextures(1, &name);
        lastError_ = "OpenGL error " + GLErrorText(code) + " while uploading a texture of " +
                     std::to_string(image.Levels[0].Width) + " x " + std::to_string(image.Levels[0].Height) +
                     " pixels";
        return 0;
    }
    lastError_.clear();
    return name;
}

// Needs the context that owns the name, or one sharing with it, to be current, because names mean
// nothing elsewhere.
void TGLTextureUploader::DeleteTexture(std::uint32_t name) {
    QOpenGLFunctions_3_3_Core* f = CurrentFunctions();
    if (f == nullptr || name == 0) return;
    const GLuint texture = name;
    f->glDeleteTextures(1, &texture);
}

// On false the earlier binding stays in force, so the caller must not draw as if this texture were
// bound.
bool BindTexture(const TParticleTexture* texture) {
    if (texture == nullptr || texture->GLTexture == nullptr || texture->GLTexture->GLName == 0) return false;
    QOpenGLFunctions_3_3_Core* f = CurrentFunctions();
    if (f == nullptr) return false;
    f->glBindTexture(GL_TEXTURE_2D, texture->GLTexture->GLName);
    return true;
}

} // namespace sparkloom
