/*
 * Turns the bytes of a DDS file into RGBA levels in stages: the header is read field by field, its
 * pixel format is reduced to one layout record, and that record drives both the size check and the
 * decoding. DecodeDds runs the stages over a single ByteReader, whose position carries on from the
 * header through the optional extension header to the pixels. Files are refused before the first
 * level is allocated. A layout holds either squish flags with a block size or a pixel size with
 * four masks, and a non-zero SquishFlags tells which.
 */
#include "DdsImage.h"

#include "ByteStream.h"

#include <squish.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <optional>

namespace sparkloom {

namespace {

// The magic and the header together: 4 + 124 = 128 bytes before the extension header or the
// pixels.
constexpr std::size_t kDdsFileHeaderSize = 4 + kDdsHeaderSize;

// DXGI formats of the DX10 extension header that carry what the classic header can describe.
enum EDxgiFormat : std::uint32_t {
    kDxgiRgba8 = 28,
    kDxgiRgba8Srgb = 29,
    kDxgiBc1 = 71,
    kDxgiBc1Srgb = 72,
    kDxgiBc2 = 74,
    kDxgiBc2Srgb = 75,
    kDxgiBc3 = 77,
    kDxgiBc3Srgb = 78,
    kDxgiBgra8 = 87,
    kDxgiBgrx8 = 88,
    kDxgiBgra8Srgb = 91,
    kDxgiBgrx8Srgb = 93,
};
constexpr std::uint32_t kDx10Texture3D = 4;

struct RDdsPixelFormat {
    std::uint32_t Flags = 0, FourCC = 0, BitCount = 0;
    std::array<std::uint32_t, 4> Masks{}; // R, G, B, A
};

// Keeps only the header fields that the decoding decisions below depend on.
struct RDdsHeader {
    std::uint32_t Flags = 0, Height = 0, Width = 0, Depth = 0, MipMapCount = 0;
    RDdsPixelFormat Format;
    std::uint32_t Caps2 = 0;
};

/// How the pixels of every level are stored.
struct RDdsLayout {
    std::string Name;
    int SquishFlags = 0; // block-compressed when non-zero
    std::uint32_t BlockBytes = 0;
    std::uint32_t BytesPerPixel = 0;
    std::array<std::uint32_t, 4> Masks{};
    bool Luminance = false;
};

// Consumes exactly 128 bytes in file order, so the caller must have checked that many are there.
// Every skip counts: dropping one would shift all later fields and the start of the pixels.
RDdsHeader ReadHeader(ByteReader& r) {
    RDdsHeader h;
    r.Skip(4); // magic
    r.Skip(4); // header size: writers disagree about it, the layout is fixed
    h.Flags = r.U32();
    h.Height = r.U32();
    h.Width = r.U32();
    r.Skip(4); // pitch or linear size: often wrong, so computed from the format instead
    h.Depth = r.U32();
    h.MipMapCount = r.U32();
    r.Skip(11 * 4);
    r.Skip(4); // pixel format size
    h.Format.Flags = r.U32();
    h.Format.FourCC = r.U32();
    h.Format.BitCount = r.U32();
    for (auto& mask : h.Format.Masks) mask = r.U32();
    r.Skip(4); // caps
    h.Caps2 = r.U32();
    r.Skip(3 * 4);
    return h;
}

// Takes the lowest byte first, undoing DdsFourCC. Bytes outside printable ASCII become question
// marks, so a damaged code cannot put control characters into the error message.
std::string FourCCText(std::uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>((code >> (8 * i)) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

RDdsLayout Blocks(const char* name, int squishFlags) {
    RDdsLayout layout;
    layout.Name = name;
    layout.SquishFlags = squishFlags;
    // A block covers 4 x 4 pixels and takes 8 bytes in DXT1, 16 in the other two formats.
    layout.BlockBytes = (squishFlags & squish::kDxt1) != 0 ? 8 : 16;
    return layout;
}

// The masks come in the order R, G, B, A, and a mask of 0 means that the channel is not stored.
RDdsLayout Masked(std::string name, std::uint32_t bytesPerPixel, std::array<std::uint32_t, 4> masks,
                  bool luminance = false) {
    RDdsLayout layout;
    layout.Name = std::move(name);
    layout.BytesPerPixel = bytesPerPixel;
    layout.Masks = masks;
    layout.Luminance = luminance;
    return layout;
}

// Sets error only when it returns no layout. The sRGB variants share the layout of their linear
// partners, so their bytes pass through without any colour conversion.
std::optional<RDdsLayout> Dx10Layout(std::uint32_t dxgi, std::string& error) {
    switch (dxgi) {
    case kDxgiBc1:
    case kDxgiBc1Srgb:
        return Blocks("BC1", squish::kDxt1);
    case kDxgiBc2:
    case kDxgiBc2Srgb:
        return Blocks("BC2", squish::kDxt3);
    case kDxgiBc3:
    case kDxgiBc3Srgb:
        return Blocks("BC3", squish::kDxt5);
    case kDxgiRgba8:
    case kDxgiRgba8Srgb:
        return Masked("R8G8B8A8", 4, {0xFF, 0xFF00, 0xFF0000, 0xFF000000});
    case kDxgiBgra8:
    case kDxgiBgra8Srgb:
        return Masked("B8G8R8A8", 4, {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
    case kDxgiBgrx8:
    case kDxgiBgrx8Srgb:
        // The fourth byte is padding here; its zero mask makes DecodeMasked give an alpha of 255.
        return Masked("B8G8R8X8", 4, {0xFF0000, 0xFF00, 0xFF, 0});
    default:
        error = "DXGI format " + std::to_string(dxgi) + " is not supported";
        return std::nullopt;
    }
}

// The four-character code is looked at first and settles the matter: when its flag is set, the bit
// count and masks are ignored.
std::optional<RDdsLayout> ClassicLayout(const RDdsPixelFormat& pf, std::string& error) {
    if ((pf.Flags & kDdpfFourCC) != 0) {
        if (pf.FourCC == DdsFourCC("DXT1")) return Blocks("DXT1", squish::kDxt1);
        // DXT2 and DXT4 differ from DXT3 and DXT5 only in promising premultiplied colours.
        if (pf.FourCC == DdsFourCC("DXT2") || pf.FourCC == DdsFourCC("DXT3"))
            return Blocks("DXT3", squish::kDxt3);
        if (pf.FourCC == DdsFourCC("DXT4") || pf.FourCC == DdsFourCC("DXT5"))
            return Blocks("DXT5", squish::kDxt5);
        error = "compression \"" + FourCCText(pf.FourCC) + "\" is not supported";
        return std::nullopt;
    }
    const bool rgb = (pf.Flags & kDdpfRgb) != 0, luminance = (pf.Flags & kDdpfLuminance) != 0;
    const bool alphaOnly = (pf.Flags & kDdpfAlpha) != 0;
    if (!rgb && !luminance && !alphaOnly) {
        error =
            "the pixel format (flags " + Hex(pf.Flags) + ") is neither compressed, RGB, luminance nor alpha";
        return std::nullopt;
    }
    // DecodeMasked assembles whole bytes into a 32-bit number, so only 8, 16, 24 and 32 bits can
    // pass.
    if (pf.BitCount == 0 || pf.BitCount > 32 || pf.BitCount % 8 != 0) {
        error = std::to_string(pf.BitCount) + " bits per pixel are not supported";
        return std::nullopt;
    }
    std::array<std::uint32_t, 4> masks{};
    // Luminance keeps just the first mask, since decoding copies that channel to green and blue.
    // An alpha-only image leaves all three colour masks at 0 and decodes to black.
    if (rgb || luminance)
        masks = {pf.Masks[0], luminance ? 0u : pf.Masks[1], luminance ? 0u : pf.Masks[2], 0u};
    // The alpha mask counts only when a flag vouches for it; otherwise it stays 0 and the image
    // comes out opaque.
    if ((pf.Flags & (kDdpfAlphaPixels | kDdpfAlpha)) != 0) masks[3] = pf.Masks[3];
    return Masked(std::to_string(pf.BitCount) + "-bit " +
                      (luminance ? "luminance"
                       : rgb     ? "RGB"
                                 : "alpha"),
                  pf.BitCount / 8, masks, luminance);
}

// Partly filled blocks are stored whole, hence the rounding up: a 5 x 5 DXT1 level has 2 x 2
// blocks and takes 32 bytes, not the 12.5 its pixels alone would suggest.
std::uint64_t LevelBytes(const RDdsLayout& layout, std::uint64_t width, std::uint64_t height) {
    if (layout.SquishFlags != 0) return ((width + 3) / 4) * ((height + 3) / 4) * layout.BlockBytes;
    return width * height * layout.BytesPerPixel;
}

/// One channel described by a bit mask, scaled to 8 bits.
class TMaskChannel {
public:
    // For the mask 0xF800 the shift is 11 and the maximum 31. The maximum is built in 64 bits
    // because a full 32-bit mask would otherwise need a shift by 32, which is undefined.
    TMaskChannel(std::uint32_t mask, std::uint8_t missing) : mask_(mask), missing_(missing) {
        if (mask == 0) return;
        shift_ = std::countr_zero(mask);
        max_ = (std::uint64_t{1} << std::bit_width(mask >> shift_)) - 1;
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        if (mask_ == 0) return missing_;
        const std::uint64_t v = (pixel & mask_) >> shift_;
        // Adding half the maximum rounds to the nearest value: 16 of 31 gives (4080 + 15) / 31 =
        // 132. The 64-bit product cannot overflow even for a 32-bit channel.
        return static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);
    }

private:
    std::uint32_t mask_;
    std::uint8_t missing_;
    int shift_ = 0;
    std::uint64_t max_ = 1;
};

// Expects level.Rgba to be sized already and source to hold BytesPerPixel bytes for each of its
// pixels. Rows are read without padding between them, matching LevelBytes.
void DecodeMasked(const RDdsLayout& layout, std::span<const std::uint8_t> source, TImageLevel& level) {
    const TMaskChannel red(layout.Masks[0], 0), green(layout.Masks[1], 0), blue(layout.Masks[2], 0),
        alpha(layout.Masks[3], 255);
    const std::size_t pixels = level.Rgba.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        // Bytes join lowest first, whatever the machine's byte order: 0x12, 0x34 becomes 0x3412,
        // the form the masks refer to.
        std::uint32_t pixel = 0;
        for (std::uint32_t b = 0; b < layout.BytesPerPixel; ++b)
            pixel |= static_cast<std::uint32_t>(source[i * layout.BytesPerPixel + b]) << (8 * b);
        std::uint8_t* out = &level.Rgba[i * 4];
        out[0] = red(pixel);
        out[1] = layout.Luminance ? out[0] : green(pixel);
        out[2] = layout.Luminance ? out[0] : blue(pixel);
        out[3] = alpha(pixel);
    }
}

std::string Size(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

bool IsDdsFile(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && ByteReader(bytes).U32() == kDdsMagic;
}

bool DecodeDds(std::span<const std::uint8_t> bytes, TDecodedImage& image, std::string& error, int maxSide) {
    // Cleared first, so that a refused file leaves an empty image rather than the previous one.
    image = {};
    ByteReader r(bytes);
    if (bytes.size() < kDdsFileHeaderSize) {
        error = "the DDS header is cut short: " + std::to_string(bytes.size()) + " of " +
                std::to_string(kDdsFileHeaderSize) + " bytes";
        return false;
    }
    const RDdsHeader h = ReadHeader(r);

    std::optional<RDdsLayout> layout;
    // The depth field counts only with its flag set, and a depth of 1 is still a flat image.
    bool volume = (h.Caps2 & kDdsCaps2Volume) != 0 || ((h.Flags & kDdsdDepth) != 0 && h.Depth > 1);
    if ((h.Format.Flags & kDdpfFourCC) != 0 && h.Format.FourCC == DdsFourCC("DX10")) {
        if (r.Remaining() < kDdsDx10HeaderSize) {
            error = "the DDS extension header is cut short";
            return false;
        }
        const std::uint32_t dxgi = r.U32(), dimension = r.U32();
        // Two of the five extension fields were read; skipping the other 12 bytes puts the reader
        // on the first pixel.
        r.Skip(kDdsDx10HeaderSize - 8);
        volume = volume || dimension == kDx10Texture3D;
        layout = Dx10Layout(dxgi, error);
    } else {
        layout = ClassicLayout(h.Format, error);
    }
    if (!layout) {
        error = "DDS image: " + error;
        return false;
    }
    if (volume) {
        error = "DDS volume textures are not supported";
        return false;
    }
    if (h.Width == 0 || h.Height == 0) {
        error = "the DDS image has no pixels (" + Size(h.Width, h.Height) + ")";
        return false;
    }
    // Raising the limit to at least 1 keeps a negative maxSide from turning into a huge unsigned
    // number that would let any size through.
    const auto side = static_cast<std::uint32_t>(std::max(maxSide, 1));
    if (h.Width > side || h.Height > side) {
        error = "the DDS image is " + Size(h.Width, h.Height) + " pixels, larger than the " +
                Size(side, side) + " a texture may have";
        return false;
    }

    // More levels than a full chain down to 1 x 1 cannot exist; a count of 0 means the base only.
    const std::uint32_t fullChain = static_cast<std::uint32_t>(std::bit_width(std::max(h.Width, h.Height)));
    // For 256 x 64 the full chain is 9 levels, 256 down to 1. The cap also keeps the shifts by
    // level number below 32.
    const std::uint32_t levels = std::clamp<std::uint32_t>(h.MipMapCount, 1, fullChain);
    // The whole chain is added up before anything is allocated. Each side halves but stops at 1: 8
    // x 2 is followed by 4 x 1, 2 x 1 and 1 x 1, in all 23 pixels or 92 bytes at 4 bytes each.
    std::uint64_t needed = 0;
    for (std::uint32_t i = 0; i < levels; ++i)
        needed += LevelBytes(*layout, std::max(1u, h.Width >> i), std::max(1u, h.Height >> i));
    // Bytes beyond the chain are accepted and left unread, which is how the further faces of a
    // cube map are passed over.
    if (needed > r.Remaining()) {
        error = "the DDS file is cut short: its " + layout->Name + " image of " + Size(h.Width, h.Height) +
                " with " + std::to_string(levels) + " level(s) needs " + std::to_string(needed) +
                " bytes of pixels, the file holds " + std::to_string(r.Remaining());
        return false;
    }

    image.IsDds = true;
    image.HadDdsMipmaps = levels > 1;
    image.Levels.resize(levels);
    for (std::uint32_t i = 0; i < levels; ++i) {
        TImageLevel& level = image.Levels[i];
        level.Width = static_cast<int>(std::max(1u, h.Width >> i));
        level.Height = static_cast<int>(std::max(1u, h.Height >> i));
        level.Rgba.resize(static_cast<std::size_t>(level.Width) * level.Height * 4);
        // Levels lie one after another, largest first, so each read must take exactly the size
        // counted above for the next one to start in the right place.
        const auto source = r.Bytes(LevelBytes(*layout, level.Width, level.Height));
        if (layout->SquishFlags != 0)
            squish::DecompressImage(level.Rgba.data(), level.Width, level.Height, source.data(),
                                    layout->SquishFlags);
        else
            DecodeMasked(*layout, source, level);
    }
    return true;
}

} // namespace sparkloom
