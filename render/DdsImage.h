#pragma once
// The DirectDraw Surface container: the header is read here, DXT blocks are decoded by libsquish.
// Supported: uncompressed pixels described by bit masks (RGB, luminance, alpha, 8 to 32 bits per
// pixel) and DXT1, DXT3 and DXT5 blocks (DXT2 and DXT4 as their straight-alpha relatives), with the
// same formats also accepted behind the DX10 extension header. A cube map yields its first face.

#include "ImageDecoder.h"

#include <cstdint>
#include <span>
#include <string>

namespace sparkloom {

inline constexpr std::uint32_t kDdsMagic = 0x20534444; // "DDS "
inline constexpr std::uint32_t kDdsHeaderSize = 124;
inline constexpr std::uint32_t kDdsDx10HeaderSize = 20;

// Header flags.
inline constexpr std::uint32_t kDdsdMipmapCount = 0x20000;
inline constexpr std::uint32_t kDdsdDepth = 0x800000;
// Pixel format flags.
inline constexpr std::uint32_t kDdpfAlphaPixels = 0x1;
inline constexpr std::uint32_t kDdpfAlpha = 0x2;
inline constexpr std::uint32_t kDdpfFourCC = 0x4;
inline constexpr std::uint32_t kDdpfRgb = 0x40;
inline constexpr std::uint32_t kDdpfLuminance = 0x20000;
// Second capability flags.
inline constexpr std::uint32_t kDdsCaps2Volume = 0x200000;

/// Four characters as the little-endian number a DDS header stores.
constexpr std::uint32_t DdsFourCC(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[0])) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[3])) << 24);
}

/// True when the bytes start with the DDS magic.
bool IsDdsFile(std::span<const std::uint8_t> bytes);

/// Decodes a DDS file into image (top row first, not flipped). Returns false with the reason in
/// error when the file is damaged, wider or taller than maxSide, shorter than its header promises
/// or in a pixel format this program does not read; nothing is allocated for such a file.
bool DecodeDds(std::span<const std::uint8_t> bytes, TDecodedImage& image, std::string& error,
               int maxSide = kMaxImageSide);

} // namespace sparkloom
