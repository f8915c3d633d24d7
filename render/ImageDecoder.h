#pragma once
// Turns the image files held in texture libraries into RGBA pixels ready for upload. The format is
// recognised from the bytes: DDS is read by DdsImage, everything else (TGA, PNG, JPEG, BMP, GIF, the
// portable maps, Radiance HDR) by stb_image. No graphics API is involved here.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sparkloom {

/// Neither side of an image may pass this many pixels; larger ones are refused before any
/// allocation, so a damaged header cannot ask for gigabytes.
inline constexpr int kMaxImageSide = 8192;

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
/// On failure the result holds no level and error (when given) says what is wrong.
TDecodedImage Decode(std::span<const std::uint8_t> bytes, bool flip, std::string* error = nullptr);

/// Mirrors a level vertically in place.
void FlipVertically(TImageLevel& level);

} // namespace sparkloom
