#pragma once
// Turns the image files held in texture libraries into RGBA pixels ready for upload. The format is
// recognised from the bytes: DDS is read by DdsImage, everything else (TGA, PNG, JPEG, BMP, GIF, the
// portable maps, Radiance HDR) by stb_image. No graphics API is involved here.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sparkloom {

/// Neither side of an image may pass this many pixels: no OpenGL 3.3 driver we draw with holds a
/// larger texture (the uploader lowers it further to its context's GL_MAX_TEXTURE_SIZE). Larger
/// images are refused before any allocation, so a damaged header cannot ask for gigabytes.
inline constexpr int kMaxImageSide = 16384;

/// One level of an image: Width x Height pixels of four bytes (R, G, B, A), the top row first.
struct TImageLevel {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgba;
};

/// A decoded image: level 0 and, for a DDS file that carries them, the file's own mipmaps.
struct TDecodedImage {
    std::vector<TImageLevel> Levels; // empty when the bytes could not be decoded
    bool IsDds = false;
    /// A DDS image with more than 0 mipmap levels beyond its base.
    bool HadDdsMipmaps = false;

    bool Ok() const { return !Levels.empty(); }
};

/// Decodes an image file held in memory, mirrored vertically (first row last) when flip is set.
/// On failure the result holds no level and error (when given) says what is wrong. An image wider
/// or taller than maxSide, or larger than its bytes can hold, is refused before its pixels are
/// allocated, so the work done is bounded by the bytes given.
TDecodedImage Decode(std::span<const std::uint8_t> bytes, bool flip, std::string* error = nullptr,
                     int maxSide = kMaxImageSide);

/// Mirrors a level vertically in place.
void FlipVertically(TImageLevel& level);

} // namespace sparkloom
