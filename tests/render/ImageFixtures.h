#pragma once
// Image files built in memory for the decoder and upload tests: DDS files with hand-written
// headers, and the other formats written by stb_image_write from known pixels.

#include "ByteStream.h"
#include "DdsImage.h"

#include <squish.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sparkloom::test {

using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

/// Pixels of a w x h image, four bytes each, the top row first.
struct RPixels {
    int Width = 0, Height = 0;
    Bytes Data;
    Rgba At(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * Width + x) * 4;
        return {Data[i], Data[i + 1], Data[i + 2], Data[i + 3]};
    }
};

/// Every pixel different: red across, green down, blue and alpha mixed.
inline RPixels Gradient(int w, int h) {
    RPixels p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            p.Data.push_back(static_cast<std::uint8_t>(20 + 37 * x));
            p.Data.push_back(static_cast<std::uint8_t>(200 - 41 * y));
            p.Data.push_back(static_cast<std::uint8_t>(11 * x + 23 * y));
            p.Data.push_back(static_cast<std::uint8_t>(255 - 13 * (x + y)));
        }
    return p;
}

/// One colour for the whole image.
inline RPixels Solid(int w, int h, Rgba colour) {
    RPixels p{w, h, {}};
    for (int i = 0; i < w * h; ++i) p.Data.insert(p.Data.end(), colour.begin(), colour.end());
    return p;
}

struct RDdsFormat {
    std::uint32_t Flags = 0, FourCC = 0, BitCount = 0;
    std::array<std::uint32_t, 4> Masks{};
    std::uint32_t Dxgi = 0; // non-zero: a DX10 extension header with this format follows
};

inline RDdsFormat FourCCFormat(const char (&code)[5]) {
    return {kDdpfFourCC, DdsFourCC(code), 0, {}, 0};
}
inline RDdsFormat Dx10Format(std::uint32_t dxgi) {
    return {kDdpfFourCC, DdsFourCC("DX10"), 0, {}, dxgi};
}
inline const RDdsFormat kA8R8G8B8{
    kDdpfRgb | kDdpfAlphaPixels, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0};

/// A DDS file: the 128-byte header (plus the extension header when asked), then the pixel bytes.
inline Bytes Dds(std::uint32_t width, std::uint32_t height, std::uint32_t mipCount, const RDdsFormat& format,
                 const Bytes& pixels, std::uint32_t caps2 = 0, std::uint32_t depth = 0) {
    ByteWriter w;
    w.U32(kDdsMagic);
    w.U32(kDdsHeaderSize);
    w.U32(0x1 | 0x2 | 0x4 | 0x1000 | (mipCount > 1 ? kDdsdMipmapCount : 0) | (depth > 0 ? kDdsdDepth : 0));
    w.U32(height);
    w.U32(width);
    w.U32(0);
    w.U32(depth);
    w.U32(mipCount);
    w.Zeros(11 * 4);
    w.U32(32);
    w.U32(format.Flags);
    w.U32(format.FourCC);
    w.U32(format.BitCount);
    for (std::uint32_t mask : format.Masks) w.U32(mask);
    w.U32(0x1000 | (mipCount > 1 ? 0x400008 : 0));
    w.U32(caps2);
    w.Zeros(3 * 4);
    if (format.Dxgi != 0) {
        w.U32(format.Dxgi);
        w.U32(3); // 2D texture
        w.U32(0);
        w.U32(1);
        w.U32(0);
    }
    w.Bytes(pixels);
    return w.Take();
}

/// DXT blocks of the pixels, made by libsquish (flags: squish::kDxt1, kDxt3 or kDxt5).
inline Bytes Compress(const RPixels& p, int flags) {
    Bytes blocks(static_cast<std::size_t>(squish::GetStorageRequirements(p.Width, p.Height, flags)));
    squish::CompressImage(p.Data.data(), p.Width, p.Height, blocks.data(), flags);
    return blocks;
}

/// Pixels stored with 32-bit A8R8G8B8 masks, as little-endian words.
inline Bytes A8R8G8B8(const RPixels& p) {
    Bytes out;
    for (std::size_t i = 0; i < p.Data.size(); i += 4)
        out.insert(out.end(), {p.Data[i + 2], p.Data[i + 1], p.Data[i], p.Data[i + 3]});
    return out;
}

/// The bytes without their last drop bytes.
inline Bytes Cut(Bytes b, std::size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

inline void AppendTo(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

inline Bytes Tga(const RPixels& p, bool rle = true) {
    Bytes out;
    stbi_write_tga_with_rle = rle ? 1 : 0;
    stbi_write_tga_to_func(AppendTo, &out, p.Width, p.Height, 4, p.Data.data());
    stbi_write_tga_with_rle = 1;
    return out;
}

inline Bytes Png(const RPixels& p) {
    Bytes out;
    stbi_write_png_to_func(AppendTo, &out, p.Width, p.Height, 4, p.Data.data(), p.Width * 4);
    return out;
}

inline Bytes Bmp(const RPixels& p) {
    Bytes out;
    stbi_write_bmp_to_func(AppendTo, &out, p.Width, p.Height, 4, p.Data.data());
    return out;
}

inline Bytes Jpeg(const RPixels& p) {
    Bytes out;
    stbi_write_jpg_to_func(AppendTo, &out, p.Width, p.Height, 4, p.Data.data(), 100);
    return out;
}

} // namespace sparkloom::test
