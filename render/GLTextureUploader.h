#pragma once
// The OpenGL side of the texture cache: decodes image bytes and makes 2D textures of them in the
// context current on the calling thread (the user-interface thread, while the preview draws).

#include "TextureLibrary.h"

#include <cstdint>
#include <span>
#include <string>

namespace sparkloom {

/// Creates and deletes textures in the current OpenGL context (3.3 core or later).
class TGLTextureUploader : public ITextureUploader {
public:
    /// A new texture holding the decoded image: the file's own mipmaps when it is a DDS that carries
    /// them, a generated chain otherwise. Returns 0, with the reason in LastError(), when the bytes
    /// are no image this program reads, the image is larger than the context's GL_MAX_TEXTURE_SIZE
    /// (refused before it is decoded) or no context is current.
    std::uint32_t CreateTexture(std::span<const std::uint8_t> bytes, bool flip) override;
    void DeleteTexture(std::uint32_t name) override;

    /// Why the last CreateTexture returned 0; empty after a success.
    std::string LastError() const override { return lastError_; }
    /// Whether the last DDS image decoded carried mipmap levels. It picks the minifying filter of
    /// every texture created after it, whatever that texture's own format.
    bool LastDdsHadMipmaps() const { return lastDdsHadMipmaps_; }

private:
    std::string lastError_;
    bool lastDdsHadMipmaps_ = false;
};

/// Binds the texture's OpenGL texture to the 2D target of the current context and returns true;
/// returns false, binding nothing, when it has none (the "Dummy" texture, an image that would not
/// decode, or a texture not uploaded yet).
bool BindTexture(const TParticleTexture* texture);

} // namespace sparkloom
