// The image decoder: DDS files with hand-written headers (DXT blocks, bit masks, mipmaps), the
// formats read through stb_image, the vertical flip, and the refusal of damaged or oversized files.

#include "ImageDecoder.h"
#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

namespace sparkloom::test {
namespace {

/// Every pixel of the level within tolerance of the expected pixels; names the first that is not.
::testing::AssertionResult Matches(const TImageLevel& level, const RPixels& expected, int colourTolerance,
                                   int alphaTolerance = -1) {
    // A negative alpha tolerance means "same as colour"; an explicit 0 is kept and demands exact
    // alpha, which the block-compressed and JPEG cases rely on.
    if (alphaTolerance < 0) alphaTolerance = colourTolerance;
    // Both size checks return before the loop, which indexes the expected bytes with the level's
    // own index and would run past their end if the level were larger.
    if (level.Width != expected.Width || level.Height != expected.Height)
        return ::testing::AssertionFailure() << "size " << level.Width << " x " << level.Height
                                             << ", expected " << expected.Width << " x " << expected.Height;
    if (level.Rgba.size() != expected.Data.size())
        return ::testing::AssertionFailure() << level.Rgba.size() << " bytes of pixels";
    for (std::size_t i = 0; i < level.Rgba.size(); ++i) {
        // Pixels are four bytes in the order red, green, blue, alpha, so index 3, 7, 11 and so on
        // is an alpha byte.
        const int tolerance = i % 4 == 3 ? alphaTolerance : colourTolerance;
        if (std::abs(level.Rgba[i] - expected.Data[i]) > tolerance) {
            // Turns the byte index back into a position: at width 5, byte 27 is pixel 6, which is
            // column 1 of row 1, channel 3.
            const std::size_t pixel = i / 4;
            return ::testing::AssertionFailure()
                   << "pixel (" << pixel % level.Width << ", " << pixel / level.Width << ") channel " << i % 4
                   << " is " << int(level.Rgba[i]) << ", expected " << int(expected.Data[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// Mirrors a copy with FlipVertically itself, so a comparison against this result cannot show that
// the flip works. FlipVerticallyHandlesOddAndDegenerateHeights checks the flip against single
// pixels instead.
RPixels Flipped(RPixels p) {
    TImageLevel level{p.Width, p.Height, p.Data};
    FlipVertically(level);
    p.Data = level.Rgba;
    return p;
}

/// Each 4 x 4 block one colour, no two alike, so a block decoded in the wrong place shows.
RPixels BlockPattern(int w, int h, bool punchThrough) {
    RPixels p{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Numbers the blocks with 8 to a row, whatever the real width: 8 x 8 pixels give
            // blocks 0, 1, 8 and 9. Images wider than 32 pixels would make numbers repeat from one
            // block row to the next.
            const int block = (y / 4) * 8 + x / 4;
            // Block 1 becomes transparent black, which is what DXT1's one-bit alpha decodes to. It
            // exists only in images wider than 4 pixels, as each size used with this pattern is.
            const bool clear = punchThrough && block == 1;
            p.Data.push_back(clear ? 0 : static_cast<std::uint8_t>(40 + 90 * (block % 3)));
            p.Data.push_back(clear ? 0 : static_cast<std::uint8_t>(250 - 60 * (block / 3 % 3)));
            p.Data.push_back(clear ? 0 : static_cast<std::uint8_t>(17 * (block % 5) + 8 * y / 4));
            // Without punch-through the alpha falls by 20 per block number, 255, 235, 95 and 75
            // for blocks 0, 1, 8 and 9. From block 13 on the value would be negative and wrap in
            // the cast.
            p.Data.push_back(clear ? 0 : punchThrough ? 255 : static_cast<std::uint8_t>(255 - 20 * block));
        }
    return p;
}

// Compresses a known pattern with squish, wraps it in a DDS header and decodes it again. Each
// compression is reached both by its FourCC and by its DXGI number, so the two ways of naming a
// format are held to the same result.
TEST(ImageDecoderDds, BlockCompressedFormatsDecodeWithinDxtTolerance) {
    struct Case {
        const char* Name;
        RDdsFormat Format;
        int SquishFlags;
        // How far alpha may drift: DXT1 stores only clear or opaque and must be exact, DXT3 has 16
        // levels 17 apart and so rounds by up to 8, and DXT5 interpolates between two 8-bit end
        // values.
        int AlphaTolerance;
    };
    const Case cases[] = {
        {"DXT1", FourCCFormat("DXT1"), squish::kDxt1, 0}, {"DXT3", FourCCFormat("DXT3"), squish::kDxt3, 8},
        {"DXT5", FourCCFormat("DXT5"), squish::kDxt5, 2}, {"DX10 BC1", Dx10Format(71), squish::kDxt1, 0},
        {"DX10 BC2", Dx10Format(74), squish::kDxt3, 8},   {"DX10 BC3", Dx10Format(77), squish::kDxt5, 2},
    };
    // 12 x 4 is three blocks wide and one high, so swapping rows and columns shows. 6 x 5 needs 2
    // x 2 blocks, whose surplus pixels must be dropped.
    const std::pair<int, int> sizes[] = {{8, 8}, {12, 4}, {6, 5}}; // the last one ends in partial blocks
    for (const Case& c : cases)
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(w) + " x " + std::to_string(h));
            const RPixels source = BlockPattern(w, h, c.SquishFlags == squish::kDxt1);
            // Starts with text in it, so the later check proves that a successful decode clears
            // the caller's message.
            std::string error = "stale";
            const TDecodedImage image =
                Decode(Dds(w, h, 1, c.Format, Compress(source, c.SquishFlags)), false, &error);
            ASSERT_TRUE(image.Ok()) << error;
            EXPECT_TRUE(error.empty());
            EXPECT_TRUE(image.IsDds);
            EXPECT_FALSE(image.HadDdsMipmaps);
            ASSERT_EQ(image.Levels.size(), 1u);
            // Single-colour blocks come back within the rounding of 5:6:5 endpoints.
            EXPECT_TRUE(Matches(image.Levels[0], source, 8, c.AlphaTolerance));
        }
}

/// A little-endian pixel word from its four bytes, most significant first.
std::uint32_t Word(std::uint8_t b3, std::uint8_t b2, std::uint8_t b1, std::uint8_t b0) {
    // Each byte is widened before it is shifted: a plain byte promotes to a signed int, where 0x80
    // or more shifted by 24 would reach the sign bit.
    return std::uint32_t{b3} << 24 | std::uint32_t{b2} << 16 | std::uint32_t{b1} << 8 | b0;
}

// Packs the same gradient into each pixel layout and compares without tolerance. Encode builds the
// stored word from a source pixel, and Expected gives the pixel that should come back once the
// bits the layout cannot hold are gone.
TEST(ImageDecoderDds, MaskedPixelsAreScaledToEightBits) {
    struct Case {
        const char* Name;
        RDdsFormat Format;
        std::function<std::uint32_t(Rgba)> Encode;
        std::function<Rgba(Rgba)> Expected;
    };
    auto same = [](Rgba c) { return c; };
    // For layouts without usable alpha bits: the colour survives and alpha must read as 255, not
    // as 0 or as the padding byte.
    auto opaque = [](Rgba c) { return Rgba{c[0], c[1], c[2], 255}; };
    // The nearest 8-bit value of an n-bit channel value.
    auto scale = [](int v, int bits) {
        // Adding half the maximum before dividing rounds to nearest. For 5 bits, 10 gives (2550 +
        // 15) / 31 = 82; for 1 bit the results are 0 and 255.
        const int max = (1 << bits) - 1;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    };
    const Case cases[] = {
        {"A8R8G8B8", kA8R8G8B8, [](Rgba c) { return Word(c[3], c[0], c[1], c[2]); }, same},
        {"A8B8G8R8",
         {kDdpfRgb | kDdpfAlphaPixels, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0},
         [](Rgba c) { return Word(c[3], c[2], c[1], c[0]); },
         same},
        // Without the alpha flag the fourth byte is padding, whatever the mask says.
        {"X8R8G8B8",
         {kDdpfRgb, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0},
         [](Rgba c) { return Word(0x5A, c[0], c[1], c[2]); },
         opaque},
        {"R8G8B8",
         {kDdpfRgb, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
         [](Rgba c) { return Word(0, c[0], c[1], c[2]); },
         opaque},
        {"B8G8R8",
         {kDdpfRgb, 0, 24, {0xFF, 0xFF00, 0xFF0000, 0}, 0},
         [](Rgba c) { return Word(0, c[2], c[1], c[0]); },
         opaque},
        {"R5G6B5",
         {kDdpfRgb, 0, 16, {0xF800, 0x7E0, 0x1F, 0}, 0},
         [](Rgba c) { return std::uint32_t((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3); },
         [&](Rgba c) {
             // Green keeps six bits and the others five: the pixel 200, 100, 50 is stored as 25,
             // 25, 6 and expected back as 206, 101, 49.
             return Rgba{scale(c[0] >> 3, 5), scale(c[1] >> 2, 6), scale(c[2] >> 3, 5), 255};
         }},
        {"A1R5G5B5",
         {kDdpfRgb | kDdpfAlphaPixels, 0, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, 0},
         [](Rgba c) {
             return std::uint32_t((c[3] >> 7) << 15 | (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3);
         },
         [&](Rgba c) {
             // Alpha keeps its top bit only, so 127 comes back as 0 and 128 as 255.
             return Rgba{scale(c[0] >> 3, 5), scale(c[1] >> 3, 5), scale(c[2] >> 3, 5), scale(c[3] >> 7, 1)};
         }},
        {"L8",
         {kDdpfLuminance, 0, 8, {0xFF, 0, 0, 0}, 0},
         [](Rgba c) { return Word(0, 0, 0, c[0]); },
         [](Rgba c) {
             // The source's red serves as the grey value, which must appear in all three colour
             // channels.
             return Rgba{c[0], c[0], c[0], 255};
         }},
        {"A8L8",
         {kDdpfLuminance | kDdpfAlphaPixels, 0, 16, {0xFF, 0, 0, 0xFF00}, 0},
         [](Rgba c) { return Word(0, 0, c[3], c[0]); },
         [](Rgba c) {
             return Rgba{c[0], c[0], c[0], c[3]};
         }},
        {"A8",
         {kDdpfAlpha, 0, 8, {0, 0, 0, 0xFF}, 0},
         [](Rgba c) { return Word(0, 0, 0, c[3]); },
         [](Rgba c) {
             // A format with alpha alone has no colour to give, so black is expected beside the
             // stored alpha.
             return Rgba{0, 0, 0, c[3]};
         }},
        {"DX10 R8G8B8A8", Dx10Format(28), [](Rgba c) { return Word(c[3], c[2], c[1], c[0]); }, same},
        {"DX10 B8G8R8X8", Dx10Format(88), [](Rgba c) { return Word(0x11, c[0], c[1], c[2]); }, opaque},
    };
    // The odd width matters for the layouts under 32 bits. A 24-bit row is 15 bytes and the next
    // row follows at once, so a decoder that padded rows to four bytes would not match.
    const RPixels source = Gradient(5, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The two DXGI formats in the table are both 32 bits wide; a format added with another
        // size needs its own value here. The masked formats take it from the header's bit count,
        // 24 bits being 3 bytes.
        const std::uint32_t bytesPerPixel = c.Format.Dxgi != 0 ? 4 : c.Format.BitCount / 8;
        Bytes pixels;
        RPixels expected{source.Width, source.Height, {}};
        for (int y = 0; y < source.Height; ++y)
            for (int x = 0; x < source.Width; ++x) {
                const std::uint32_t word = c.Encode(source.At(x, y));
                // The low byte goes first, and the bytes above the pixel size are dropped:
                // 0x00112233 in a 24-bit layout is stored as 33 22 11.
                for (std::uint32_t b = 0; b < bytesPerPixel; ++b)
                    pixels.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
                const Rgba e = c.Expected(source.At(x, y));
                expected.Data.insert(expected.Data.end(), e.begin(), e.end());
            }
        std::string error;
        const TDecodedImage image = Decode(Dds(5, 3, 0, c.Format, pixels), false, &error);
        ASSERT_TRUE(image.Ok()) << error;
        ASSERT_EQ(image.Levels.size(), 1u);
        EXPECT_TRUE(Matches(image.Levels[0], expected, 0));
    }
}

// Gives each level its own colour and alpha, so a level read from the wrong offset, or computed
// from the base instead of read from the file, fails the comparison. Every case is then repeated
// with its last byte missing.
TEST(ImageDecoderDds, MipmapsAreTheFilesOwnAndReported) {
    const Rgba colours[] = {{255, 0, 0, 255}, {0, 255, 0, 200}, {0, 0, 255, 100}, {9, 99, 199, 50}};
    // An 8 x 4 image has a full chain of four levels: 8 x 4, 4 x 2, 2 x 1, 1 x 1.
    auto chain = [&](std::uint32_t levels, bool compressed) {
        Bytes pixels;
        for (std::uint32_t i = 0; i < levels; ++i) {
            // Each level halves both sides, but none goes below 1: level 3 of 8 x 4 would be 1 x 0
            // by shifting alone and is 1 x 1. The levels are appended largest first with no gap.
            const RPixels level = Solid(std::max(1, 8 >> i), std::max(1, 4 >> i), colours[i]);
            const Bytes b = compressed ? Compress(level, squish::kDxt5) : A8R8G8B8(level);
            pixels.insert(pixels.end(), b.begin(), b.end());
        }
        return pixels;
    };
    struct Case {
        const char* Name;
        // HeaderCount is what the header claims, StoredLevels how many levels of pixels follow it,
        // and ExpectedLevels what must be decoded. They differ where the header says 0, which
        // still means one level, and where it says 12 for an image that can only have 4.
        std::uint32_t HeaderCount, StoredLevels, ExpectedLevels;
        bool Compressed;
    };
    const Case cases[] = {
        {"count 0 means the base only", 0, 1, 1, false},
        {"count 1 is the base only", 1, 1, 1, true},
        {"two levels", 2, 2, 2, false},
        {"full chain, masks", 4, 4, 4, false},
        {"full chain, DXT5", 4, 4, 4, true},
        {"a count past the full chain stops at 1 x 1", 12, 4, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const RDdsFormat format = c.Compressed ? FourCCFormat("DXT5") : kA8R8G8B8;
        std::string error;
        const TDecodedImage image =
            Decode(Dds(8, 4, c.HeaderCount, format, chain(c.StoredLevels, c.Compressed)), false, &error);
        ASSERT_TRUE(image.Ok()) << error;
        // The flag reports levels beyond the base, so a header count of 1 must leave it false.
        EXPECT_EQ(image.HadDdsMipmaps, c.ExpectedLevels > 1);
        ASSERT_EQ(image.Levels.size(), c.ExpectedLevels);
        for (std::uint32_t i = 0; i < c.ExpectedLevels; ++i)
            EXPECT_TRUE(Matches(image.Levels[i], Solid(std::max(1, 8 >> i), std::max(1, 4 >> i), colours[i]),
                                c.Compressed ? 8 : 0))
                << "level " << i;

        // The last level one byte short refuses the whole file.
        Bytes shortChain = chain(c.StoredLevels, c.Compressed);
        shortChain.pop_back();
        const TDecodedImage cut = Decode(Dds(8, 4, c.HeaderCount, format, shortChain), false, &error);
        EXPECT_FALSE(cut.Ok());
        EXPECT_NE(error.find("cut short"), std::string::npos) << error;
    }
}

// Alpha is left out, as the format has none. stb's writer stores rows narrower than 8 pixels flat
// and wider ones as runs, so the width a caller chooses also chooses which of the two readers is
// exercised.
Bytes Hdr(const RPixels& p) {
    // Written so that stb_image's conversion back to 8 bits (gamma 2.2) lands on the source values.
    std::vector<float> linear;
    for (std::size_t i = 0; i < p.Data.size(); ++i)
        if (i % 4 != 3) linear.push_back(std::pow(p.Data[i] / 255.0f, 2.2f));
    Bytes out;
    stbi_write_hdr_to_func(AppendTo, &out, p.Width, p.Height, 3, linear.data());
    return out;
}

// Binary portable map: a text header, exactly one newline after the maximum value, then three
// bytes a pixel. Alpha is dropped.
Bytes Ppm(const RPixels& p) {
    const std::string header = "P6\n" + std::to_string(p.Width) + " " + std::to_string(p.Height) + "\n255\n";
    Bytes out(header.begin(), header.end());
    for (std::size_t i = 0; i < p.Data.size(); ++i)
        if (i % 4 != 3) out.push_back(p.Data[i]);
    return out;
}

// The expected pixels for a format that stores no alpha, where the decoder must fill in 255.
RPixels Opaque(RPixels p) {
    for (std::size_t i = 3; i < p.Data.size(); i += 4) p.Data[i] = 255;
    return p;
}

/// Channels halved into the upper half of their range.
RPixels Bright(RPixels p) {
    // Maps 0 to 128 and 255 to 255. Alpha is changed too, which does not matter for HDR since the
    // expected pixels go through Opaque.
    for (auto& v : p.Data) v = static_cast<std::uint8_t>(128 + v / 2);
    return p;
}

// Writes one gradient in each format and checks that it is read as a single level without the DDS
// flags. Only HDR and JPEG get a colour tolerance, for rounding and lossy compression; alpha must
// be exact in every case.
TEST(ImageDecoderOtherFormats, ReadThroughStbImage) {
    struct Case {
        const char* Name;
        // Takes the pixels and returns a whole file. The TGA writer needs a lambda to fix its
        // run-length switch, while the others are passed as they are.
        std::function<Bytes(const RPixels&)> Write;
        bool KeepsAlpha;
        int Tolerance;
        bool Bright; // a shared exponent loses dark channels beside bright ones
    };
    const Case cases[] = {
        {"TGA, run-length", [](const RPixels& p) { return Tga(p, true); }, true, 0, false},
        {"TGA, raw", [](const RPixels& p) { return Tga(p, false); }, true, 0, false},
        {"PNG", Png, true, 0, false},
        {"BMP", Bmp, true, 0, false},
        {"PPM", Ppm, false, 0, false},
        {"HDR", Hdr, false, 4, true},
        {"JPEG", Jpeg, false, 48, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const RPixels source = c.Bright ? Bright(Gradient(5, 3)) : Gradient(5, 3);
        std::string error;
        const TDecodedImage image = Decode(c.Write(source), false, &error);
        ASSERT_TRUE(image.Ok()) << error;
        EXPECT_FALSE(image.IsDds);
        EXPECT_FALSE(image.HadDdsMipmaps);
        ASSERT_EQ(image.Levels.size(), 1u); // mipmaps are left to the uploader
        EXPECT_TRUE(Matches(image.Levels[0], c.KeepsAlpha ? source : Opaque(source), c.Tolerance, 0));
    }
}

/// A GIF of at most four colours, its LZW codes written three bits wide with a clear code before
/// every pair so the code size never grows.
Bytes Gif(const std::vector<Rgba>& palette, int w, int h, const std::vector<std::uint8_t>& indices) {
    // Indices must be below 4, since 4 and 5 are the clear and end codes. After a clear, the first
    // index adds no table entry and the second adds entry 6; a third would fill entry 7 and widen
    // the next code to four bits, hence a clear before every pair.
    ByteWriter out;
    for (char c : std::string("GIF89a")) out.U8(static_cast<std::uint8_t>(c));
    out.U16(static_cast<std::uint16_t>(w));
    out.U16(static_cast<std::uint16_t>(h));
    out.U8(0x81); // global colour table of 4 entries
    out.U16(0);
    // The header promises four colours, so a shorter palette is filled up with black; otherwise
    // the reader would take the following bytes for colours.
    for (std::size_t i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) out.U8(i < palette.size() ? palette[i][c] : 0);
    out.U8(0x2C);
    out.U32(0);
    out.U16(static_cast<std::uint16_t>(w));
    out.U16(static_cast<std::uint16_t>(h));
    out.U8(0);
    out.U8(2); // minimum code size
    Bytes codes;
    std::uint32_t bits = 0, count = 0;
    auto emit = [&](std::uint32_t code) {
        // Codes are packed from the low bit upwards. The codes 4, 0, 1 give 4 + (1 << 6) = 0x44 in
        // nine bits: one byte goes out and one bit stays for the next code.
        bits |= code << count;
        count += 3;
        for (; count >= 8; count -= 8, bits >>= 8) codes.push_back(static_cast<std::uint8_t>(bits));
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0) emit(4); // clear
        emit(indices[i]);
    }
    emit(5); // end
    // Writes the bits left over after the last full byte, without which the end code could be
    // lost.
    if (count > 0) codes.push_back(static_cast<std::uint8_t>(bits));
    // The stream is cut into blocks with a one-byte length, so none may exceed 255 bytes. The 12
    // test indices need 19 codes, 57 bits, and so a single block of 8 bytes.
    for (std::size_t i = 0; i < codes.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.size() - i);
        out.U8(static_cast<std::uint8_t>(n));
        out.Bytes(std::span(codes).subspan(i, n));
    }
    // A block of length 0 ends the image data.
    out.U8(0);
    out.U8(0x3B);
    return out.Take();
}

const std::vector<Rgba> kGifPalette = {
    {10, 20, 30, 255}, {200, 100, 50, 255}, {0, 255, 128, 255}, {255, 255, 255, 255}};
const std::vector<std::uint8_t> kGifIndices = {0, 1, 2, 3, 2, 1, 0, 3, 3, 0, 1, 2};

// Looks each index up in the palette to build the expected pixels, then compares exactly: a GIF
// stores its colours without loss.
TEST(ImageDecoderOtherFormats, GifFirstFrameIsRead) {
    RPixels expected{4, 3, {}};
    for (std::uint8_t i : kGifIndices)
        expected.Data.insert(expected.Data.end(), kGifPalette[i].begin(), kGifPalette[i].end());
    std::string error;
    const TDecodedImage image = Decode(Gif(kGifPalette, 4, 3, kGifIndices), false, &error);
    ASSERT_TRUE(image.Ok()) << error;
    ASSERT_EQ(image.Levels.size(), 1u);
    EXPECT_TRUE(Matches(image.Levels[0], expected, 0));
}

// Decodes each file with and without the flip and compares the two level by level, so lossy
// formats can be tested too: whatever the upright decode gives, the flipped one must be its exact
// mirror image.
TEST(ImageDecoderFlip, FirstRowBecomesLastInEveryFormatAndLevel) {
    const RPixels source = Gradient(6, 4);
    struct Case {
        const char* Name;
        Bytes File;
        // Whether the upright result can also be compared with the source; DXT5 changes the
        // colours, so it is left out there.
        bool Lossless;
    };
    // The base level with its 3 x 2 mipmap directly behind it, as the header count of 2 announces.
    // The second level is a gradient as well, so that its two rows differ and a flip is visible.
    Bytes twoLevels = A8R8G8B8(source);
    const Bytes small = A8R8G8B8(Gradient(3, 2));
    twoLevels.insert(twoLevels.end(), small.begin(), small.end());
    const Case cases[] = {
        {"DDS masks", Dds(6, 4, 1, kA8R8G8B8, A8R8G8B8(source)), true},
        {"DDS DXT5", Dds(6, 4, 1, FourCCFormat("DXT5"), Compress(source, squish::kDxt5)), false},
        {"DDS with mipmaps", Dds(6, 4, 2, kA8R8G8B8, twoLevels), true},
        {"TGA", Tga(source), true},
        {"PNG", Png(source), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecodedImage upright = Decode(c.File, false), flipped = Decode(c.File, true);
        ASSERT_TRUE(upright.Ok() && flipped.Ok());
        ASSERT_EQ(upright.Levels.size(), flipped.Levels.size());
        if (c.Lossless) {
            EXPECT_TRUE(Matches(upright.Levels[0], source, 0));
        }
        for (std::size_t i = 0; i < upright.Levels.size(); ++i) {
            const TImageLevel& u = upright.Levels[i];
            const RPixels mirrored = Flipped({u.Width, u.Height, u.Rgba});
            EXPECT_TRUE(Matches(flipped.Levels[i], mirrored, 0)) << "level " << i;
            // Flipped uses the same FlipVertically, so if that did nothing, both sides above would
            // still agree. This check catches it, and needs levels of at least two different rows.
            EXPECT_NE(flipped.Levels[i].Rgba, u.Rgba) << "level " << i << " was not flipped";
        }
    }
}

// Compares row y with row h - 1 - y pixel by pixel, without the Flipped helper. Height 1 must stay
// as it is, and in heights 3 and 5 the middle row keeps its place.
TEST(ImageDecoderFlip, FlipVerticallyHandlesOddAndDegenerateHeights) {
    for (int h : {1, 2, 3, 5}) {
        const RPixels p = Gradient(2, h);
        TImageLevel level{p.Width, p.Height, p.Data};
        FlipVertically(level);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(RPixels({2, h, level.Rgba}).At(x, y), p.At(x, h - 1 - y))
                    << "height " << h << " row " << y;
    }
    // A level without size or pixels must pass through unharmed.
    TImageLevel empty;
    FlipVertically(empty);
    EXPECT_TRUE(empty.Rgba.empty());
}

// The nine zero bytes cover the colour map fields and the origin, which puts the width at offset
// 12. Only 64 bytes of pixels follow, so 17000 x 2 is also far too short; the test expects the
// size limit to be named first.
Bytes TgaHeader(std::uint16_t w, std::uint16_t h) {
    ByteWriter out;
    out.U8(0);
    out.U8(0);
    out.U8(2); // uncompressed true colour
    out.Zeros(9);
    out.U16(w);
    out.U16(h);
    out.U8(32);
    out.U8(8);
    out.Zeros(64);
    return out.Take();
}

Bytes PngWithWidth(std::uint32_t width) {
    Bytes png = Png(Gradient(4, 4));
    // The width is at offset 16, after the 8-byte signature and the chunk's length and type. 17000
    // is written as 00 00 42 68. The chunk's checksum is left as it was.
    for (int i = 0; i < 4; ++i)
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i)); // IHDR, big-endian
    return png;
}

/// A run-length Radiance file whose first run count is 0 (or, with cut set, ends inside the runs).
Bytes StalledHdr(bool cut) {
    // The width must be at least 8, or the writer would store flat pixels and there would be no
    // runs to damage. The text searched for below has to name the same width.
    Bytes hdr = Hdr(Bright(Gradient(8, 2)));
    const std::string layout = "+X 8\n";
    const auto at = std::search(hdr.begin(), hdr.end(), layout.begin(), layout.end()) - hdr.begin();
    // Skips the size line and the scanline's four-byte start (2, 2 and the width), which leaves
    // the first run count of the first channel.
    const std::size_t firstCount = static_cast<std::size_t>(at) + layout.size() + 4;
    if (cut)
        hdr.resize(firstCount + 3);
    else
        hdr.at(firstCount) = 0;
    return hdr;
}

// A literal passed here becomes a std::string only up to its first zero byte, so the binary tails
// in the tables must not contain one.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

/// A JPEG whose first Huffman table claims 16 x 32 codes, more than the 256 a table can hold.
Bytes JpegWithOversizedHuffmanTable() {
    Bytes jpeg = Jpeg(Gradient(8, 8));
    const Bytes marker = {0xFF, 0xC4};
    const auto at = static_cast<std::size_t>(
        std::search(jpeg.begin(), jpeg.end(), marker.begin(), marker.end()) - jpeg.begin());
    // The 16 counts, one per code length, start five bytes after the marker. If the marker were
    // not found, at() would throw instead of writing past the end.
    for (std::size_t i = 0; i < 16; ++i) jpeg.at(at + 5 + i) = 32; // after the marker, length and table id
    return jpeg;
}

/// A PNG with an empty data chunk inserted before its first one.
Bytes PngWithEmptyDataFirst() {
    Bytes png = Png(Gradient(4, 4));
    const std::string idat = "IDAT";
    // Steps back over the four length bytes that precede the chunk's name, so the new chunk goes
    // in front of the whole old one. The iterator is valid only until the insertion.
    const auto at = std::search(png.begin(), png.end(), idat.begin(), idat.end()) - 4;
    const Bytes empty = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E}; // with its CRC
    png.insert(at, empty.begin(), empty.end());
    return png;
}

// Each case must be refused without leaving any levels, and the message must contain the given
// reason. Checking the text matters because many of these files could be refused on more than one
// ground.
TEST(ImageDecoderRefusals, DamagedAndOversizedFilesAreRefusedWithAReason) {
    // Complete pixel data for 8 x 8, so that a case which spoils only the header cannot be refused
    // for being too short.
    const Bytes dxt5 = Compress(Gradient(8, 8), squish::kDxt5);
    const Bytes masks = A8R8G8B8(Gradient(8, 8));
    struct Case {
        const char* Name;
        Bytes File;
        const char* Reason;
    };
    // The oversized cases carry little data on purpose: the limit must be reported before the
    // length is compared. 8192 x 8192 lies within the limit, so there the missing bytes are the
    // reason: DXT1 would need 2048 x 2048 blocks of 8 bytes, 32 MB, and gets 16 bytes.
    const Case cases[] = {
        {"no bytes", {}, "no image"},
        {"text", Text("not an image at all"), "no image"},
        {"DDS header cut short", Cut(Dds(8, 8, 1, FourCCFormat("DXT5"), {}), 28), "header is cut short"},
        {"DDS extension header cut short", Cut(Dds(8, 8, 1, Dx10Format(71), {}), 4), "extension header"},
        {"DXT5 blocks one byte short", Dds(8, 8, 1, FourCCFormat("DXT5"), Cut(dxt5, 1)), "cut short"},
        {"masked pixels one byte short", Dds(8, 8, 1, kA8R8G8B8, Cut(masks, 1)), "cut short"},
        {"DDS wider than 16384", Dds(16385, 4, 1, FourCCFormat("DXT1"), Bytes(16385 / 4 * 8 + 8)),
         "larger than the 16384 x 16384"},
        {"DDS taller than 16384", Dds(4, 17000, 1, kA8R8G8B8, {}), "larger than the 16384 x 16384"},
        {"DDS of 65535 x 65535 with 16 bytes", Dds(65535, 65535, 1, FourCCFormat("DXT1"), Bytes(16)),
         "larger than"},
        {"DDS of 8192 x 8192 with 16 bytes", Dds(8192, 8192, 1, FourCCFormat("DXT1"), Bytes(16)),
         "cut short"},
        {"DDS without width", Dds(0, 8, 1, kA8R8G8B8, masks), "no pixels"},
        {"unknown compression", Dds(8, 8, 1, FourCCFormat("ATI2"), dxt5), "\"ATI2\" is not supported"},
        {"unknown DXGI format", Dds(8, 8, 1, Dx10Format(98), dxt5), "DXGI format 98"},
        {"12 bits per pixel", Dds(8, 8, 1, {kDdpfRgb, 0, 12, {0xF00, 0xF0, 0xF, 0}, 0}, masks),
         "12 bits per pixel"},
        {"no pixel format", Dds(8, 8, 1, {0, 0, 32, {}, 0}, masks), "neither compressed"},
        {"volume texture", Dds(8, 8, 1, kA8R8G8B8, masks, kDdsCaps2Volume, 2), "volume"},
        {"TGA wider than 16384", TgaHeader(17000, 2), "larger than the 16384 x 16384"},
        {"PNG wider than 16384", PngWithWidth(17000), "larger than the 16384 x 16384"},
        {"Radiance run of length 0", StalledHdr(false), "run of length 0"},
        {"Radiance runs cut short", StalledHdr(true), "run of length 0"},
        {"JPEG Huffman table of 512 codes", JpegWithOversizedHuffmanTable(), "more than 256 codes"},
        {"16-bit PPM", Text("P6\n1 1\n65535\n\x12\x34\x56\x78\x9a\xbc"), "16-bit portable maps"},
        {"PGM with a 12-digit width", Text("P5 # size\n100000000000 1\n255\n\x01"), "too large"},
        {"PNG with an empty first data chunk", PngWithEmptyDataFirst(), "first data chunk is empty"},
        {"PNG cut in half", Cut(Png(Gradient(16, 16)), Png(Gradient(16, 16)).size() / 2), "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string error;
        const TDecodedImage image = Decode(c.File, false, &error);
        EXPECT_FALSE(image.Ok());
        EXPECT_TRUE(image.Levels.empty());
        EXPECT_NE(error.find(c.Reason), std::string::npos) << "message: " << error;
    }
}

// The limit itself is allowed, not just the sizes below it. One row of pixels keeps the files
// small.
TEST(ImageDecoderRefusals, SidesUpToTheLimitAreAccepted) {
    for (const int side : {8192, kMaxImageSide}) {
        SCOPED_TRACE(side);
        // A row of height 1 still fills whole blocks: side 8192 needs 2048 of them, 16384 bytes.
        // The plain division requires sides that are multiples of 4.
        const auto blocks = static_cast<std::size_t>(side / 4);
        const TDecodedImage image = Decode(Dds(side, 1, 1, FourCCFormat("DXT1"), Bytes(blocks * 8)), false);
        ASSERT_TRUE(image.Ok());
        EXPECT_EQ(image.Levels[0].Width, side);
        EXPECT_EQ(image.Levels[0].Height, 1);
    }
}

/// The header of a TGA file (type 2 raw true colour, 10 run-length true colour, 11 run-length grey)
/// followed by the bytes given.
Bytes TgaFile(std::uint8_t type, std::uint16_t w, std::uint16_t h, std::uint8_t bits, const Bytes& data) {
    // Writes an 18-byte header, so 8 bytes of data make the 26 bytes that one expected message
    // quotes.
    ByteWriter out;
    out.U8(0);
    out.U8(0);
    out.U8(type);
    out.Zeros(9);
    out.U16(w);
    out.U16(h);
    out.U8(bits);
    out.U8(0x20); // top row first
    out.Bytes(data);
    return out.Take();
}

// The header is 54 bytes, 14 for the file and 40 for the image, and with 8 bytes of pixels gives
// the 62 of the expected message. A negative height means the top row is stored first. Passing 0
// pixel bytes lets the caller append its own.
Bytes BmpHeader(std::int32_t w, std::int32_t h, std::uint16_t bits, std::size_t pixelBytes) {
    ByteWriter out;
    out.U8('B');
    out.U8('M');
    out.U32(static_cast<std::uint32_t>(54 + pixelBytes));
    out.U32(0);
    out.U32(54);
    out.U32(40);
    out.I32(w);
    out.I32(h);
    out.U16(1);
    out.U16(bits);
    // The remaining six fields of the image header; zero for the first of them means uncompressed
    // pixels.
    out.Zeros(24);
    out.Zeros(pixelBytes);
    return out.Take();
}

/// A GIF whose screen and only frame are w x h, with an LZW stream of a clear and an end code.
Bytes GifClaiming(std::uint16_t w, std::uint16_t h) {
    ByteWriter out;
    for (char c : std::string("GIF89a")) out.U8(static_cast<std::uint8_t>(c));
    out.U16(w);
    out.U16(h);
    out.U8(0x80); // a global colour table of 2 entries
    out.U16(0);
    out.Zeros(3);
    for (int i = 0; i < 3; ++i) out.U8(255);
    out.U8(0x2C);
    out.U32(0);
    out.U16(w);
    out.U16(h);
    out.U8(0);
    out.U8(2);    // minimum code size
    out.U8(1);    // one byte of codes:
    // Two three-bit codes packed from the low bit: 4 + (5 << 3) = 44, which is 0x2C. That it
    // equals the byte that opens the frame above is chance.
    out.U8(0x2C); // clear (4), end (5)
    out.U8(0);
    out.U8(0x3B);
    return out.Take();
}

/// A JPEG (or PNG) with the frame size in its header replaced: the rest is a real 8 x 8 image.
Bytes JpegClaiming(std::uint16_t w, std::uint16_t h) {
    // After the two marker bytes come a two-byte length and one byte of sample precision, so the
    // height starts at offset 5 and the width at 7, high byte first: 8192 is 20 00.
    Bytes jpeg = Jpeg(Gradient(8, 8));
    const Bytes frame = {0xFF, 0xC0};
    const auto at = static_cast<std::size_t>(
        std::search(jpeg.begin(), jpeg.end(), frame.begin(), frame.end()) - jpeg.begin());
    jpeg.at(at + 5) = static_cast<std::uint8_t>(h >> 8);
    jpeg.at(at + 6) = static_cast<std::uint8_t>(h);
    jpeg.at(at + 7) = static_cast<std::uint8_t>(w >> 8);
    jpeg.at(at + 8) = static_cast<std::uint8_t>(w);
    return jpeg;
}

Bytes PngClaiming(std::uint32_t w, std::uint32_t h) {
    Bytes png = Png(Gradient(4, 4));
    for (int i = 0; i < 4; ++i) {
        // Width and height lie side by side from offset 16, four bytes each with the highest
        // first. The checksum is not renewed.
        png[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    return png;
}

/// One complete run-length Radiance scanline of the given width: every channel in runs of 127.
Bytes RadianceRunScanline(int width) {
    // Two bytes of 2 mark a run-length scanline, followed by its width, high byte first.
    Bytes out = {2, 2, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width)};
    // A count above 128 means a run of that many less 128. Width 8192 takes 64 runs of 127 and one
    // of 64 per channel, 130 bytes, so the whole scanline is 524 bytes.
    for (int channel = 0; channel < 4; ++channel)
        for (int left = width; left > 0; left -= 127)
            out.insert(out.end(), {static_cast<std::uint8_t>(128 + std::min(left, 127)), 0x80});
    return out;
}

Bytes Joined(const std::string& text, const Bytes& bytes) {
    Bytes out(text.begin(), text.end());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// A file must be weighed against the size it claims before anything is decoded. Most claims are
// 8192 x 8192, within the side limit, so that the limit cannot be what refuses them; the two of
// 65535 show that the limit still comes first.
TEST(ImageDecoderRefusals, HeadersClaimingMoreThanTheBytesHoldAreRefusedUndecoded) {
    // stb_image reads zeros past the end, so each of these once decoded 67 million pixels (seconds
    // and half a gigabyte, the Radiance one over a gigabyte) from a few dozen bytes.
    struct Case {
        const char* Name;
        Bytes File;
        const char* Reason;
    };
    // Some cases hold valid data that is merely too little: the run-length TGA has two packets of
    // 128 pixels each, 256 out of 67 million, and one Radiance file has a single complete scanline
    // out of 8192.
    const Case cases[] = {
        {"DDS of 128 bytes claiming 65535 x 65535", Dds(65535, 65535, 1, FourCCFormat("DXT1"), {}),
         "larger than the 16384 x 16384"},
        {"TGA of 26 bytes claiming 65535 wide", TgaFile(2, 65535, 1, 32, Bytes(8)), "larger than the 16384"},
        {"raw TGA", TgaFile(2, 8192, 8192, 32, Bytes(8)),
         "TGA image claims 8192 x 8192 pixels, more than its 26 bytes"},
        {"run-length TGA", TgaFile(10, 8192, 8192, 32, {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0}),
         "TGA image claims"},
        {"BMP", BmpHeader(8192, 8192, 24, 8), "BMP image claims 8192 x 8192 pixels, more than its 62 bytes"},
        {"BMP stored top row first", BmpHeader(8192, -8192, 1, 8), "BMP image claims"},
        {"GIF", GifClaiming(8192, 8192), "GIF image claims"},
        {"flat Radiance HDR", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8192 +X 8192\n\x01\x01\x01\x01"),
         "Radiance HDR image claims"},
        {"run-length Radiance HDR of one scanline",
         Joined("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8192 +X 8192\n", RadianceRunScanline(8192)),
         "Radiance HDR image claims"},
        {"JPEG", JpegClaiming(8192, 8192), "JPEG image claims"},
        {"PNG", PngClaiming(8192, 8192), "PNG image claims"},
        {"PPM", Text("P6\n8192 8192\n255\n\x01\x02\x03\x04\x05\x06\x07\x08"), "portable map image claims"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string error;
        const TDecodedImage image = Decode(c.File, false, &error);
        EXPECT_FALSE(image.Ok());
        EXPECT_NE(error.find(c.Reason), std::string::npos) << "message: " << error;
    }
}

// The counterpart of the refusals above: an estimate of how many pixels a file can hold must not
// turn away genuine files that compress extremely well. Only the size of the result is checked,
// not its pixels.
TEST(ImageDecoderRefusals, ImagesAtTheirFormatsBestCompressionStillDecode) {
    // One grey run-length packet per 128 pixels: 64 pixels a byte, as dense as a TGA gets.
    Bytes packets;
    // 1024 x 1024 pixels take 8192 packets of two bytes, 16384 bytes in all. The first byte of a
    // packet has the run bit set and holds the count less one: 0xFF is 128 pixels.
    for (int i = 0; i < 1024 * 1024 / 128; ++i) packets.insert(packets.end(), {0xFF, 0x80});
    struct Case {
        const char* Name;
        Bytes File;
        int Width, Height;
    };
    // The bitmap leaves no spare byte: its rows are 64 x 3 = 192 bytes, already a multiple of
    // four, so they need no padding.
    const Case cases[] = {
        {"densest run-length TGA", TgaFile(11, 1024, 1024, 8, packets), 1024, 1024},
        {"one-colour run-length Radiance HDR", Hdr(Solid(2048, 4, {200, 200, 200, 255})), 2048, 4},
        {"one-colour PNG", Png(Solid(1024, 1024, {1, 2, 3, 255})), 1024, 1024},
        {"one-colour JPEG", Jpeg(Solid(512, 512, {1, 2, 3, 255})), 512, 512},
        {"BMP exactly as long as its pixels", BmpHeader(64, 64, 24, 64 * 64 * 3), 64, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string error;
        const TDecodedImage image = Decode(c.File, false, &error);
        ASSERT_TRUE(image.Ok()) << error << " (" << c.File.size() << " bytes)";
        EXPECT_EQ(image.Levels[0].Width, c.Width);
        EXPECT_EQ(image.Levels[0].Height, c.Height);
    }
}

TEST(ImageDecoderOtherFormats, ABitmapStoredTopRowFirstIsRead) {
    // The height of -2 marks the top row as first; a reader that ignored the sign would return the
    // rows swapped. No pixel bytes are written here because the loop below appends them.
    Bytes bmp = BmpHeader(2, -2, 24, 0);
    // Rows of two blue-green-red pixels padded to four bytes, the top row first.
    for (std::uint8_t v : {0, 0, 255, 0, 255, 0, 0, 0, /**/ 255, 0, 0, 9, 9, 9, 0, 0}) bmp.push_back(v);
    std::string error;
    const TDecodedImage image = Decode(bmp, false, &error);
    ASSERT_TRUE(image.Ok()) << error;
    EXPECT_TRUE(
        Matches(image.Levels[0], {2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255}}, 0));
}

// The fourth argument lowers the side limit for one call. 300 pixels are refused at 256 and
// accepted at exactly 300, so the limit is inclusive, and the message must name the caller's
// limit, not the built-in one.
TEST(ImageDecoderRefusals, TheCallersLimitIsKeptBeforeDecoding) {
    const RPixels wide = Gradient(300, 2);
    for (const auto& [name, file] :
         {std::pair{"DDS", Dds(300, 2, 1, kA8R8G8B8, A8R8G8B8(wide))}, std::pair{"TGA", Tga(wide)}}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(Decode(file, false, &error, 256).Ok());
        EXPECT_NE(error.find("300 x 2 pixels, larger than the 256 x 256"), std::string::npos) << error;
        EXPECT_TRUE(Decode(file, false, &error, 300).Ok()) << error;
    }
}

/// Decoding never reads outside the bytes (the AddressSanitizer build checks that) and whatever it
/// returns is consistent.
void ExpectConsistent(const Bytes& file, const std::string& what) {
    std::string error;
    // The length's parity decides whether to flip, so successive truncations alternate between
    // both paths. Mutations keep their fixture's length and therefore its setting.
    const TDecodedImage image = Decode(file, (file.size() & 1) != 0, &error);
    if (!image.Ok()) {
        // Either outcome is accepted for a damaged file, but a refusal must give a reason and a
        // success must leave the message empty.
        EXPECT_FALSE(error.empty()) << what;
        return;
    }
    EXPECT_TRUE(error.empty()) << what;
    for (const TImageLevel& level : image.Levels) {
        // A failed ASSERT leaves only this function, so the caller's loop goes on to its next
        // file.
        ASSERT_GE(level.Width, 1) << what;
        ASSERT_GE(level.Height, 1) << what;
        ASSERT_LE(level.Width, kMaxImageSide) << what;
        ASSERT_LE(level.Height, kMaxImageSide) << what;
        // Widened before multiplying, so the product is not computed in int, which four bytes a
        // pixel could overflow at large sizes.
        ASSERT_EQ(level.Rgba.size(), static_cast<std::size_t>(level.Width) * level.Height * 4) << what;
    }
    EXPECT_EQ(image.HadDdsMipmaps, image.IsDds && image.Levels.size() > 1) << what;
}

// Feeds each fixture through ExpectConsistent at every shorter length and then with 400 random
// changes. Nothing is said about which damaged files must be refused, only that the result is
// consistent.
TEST(ImageDecoderRobustness, TruncatedAndMutatedFilesNeverBreakTheDecoder) {
    const RPixels p = Gradient(8, 8);
    Bytes dxt1Chain = Compress(p, squish::kDxt1);
    // Adds the levels 4, 2 and 1 behind the 8 x 8 base, which makes the four the header states.
    // Each fills one 8-byte block, so the chain is 32 + 3 x 8 = 56 bytes.
    for (int side : {4, 2, 1}) {
        const Bytes b = Compress(Gradient(side, side), squish::kDxt1);
        dxt1Chain.insert(dxt1Chain.end(), b.begin(), b.end());
    }
    const std::pair<const char*, Bytes> fixtures[] = {
        {"DXT1 with mipmaps", Dds(8, 8, 4, FourCCFormat("DXT1"), dxt1Chain)},
        {"DXT3", Dds(8, 8, 1, FourCCFormat("DXT3"), Compress(p, squish::kDxt3))},
        {"DXT5", Dds(8, 8, 1, FourCCFormat("DXT5"), Compress(p, squish::kDxt5))},
        {"BC3 behind DX10", Dds(8, 8, 1, Dx10Format(77), Compress(p, squish::kDxt5))},
        {"A8R8G8B8", Dds(8, 8, 1, kA8R8G8B8, A8R8G8B8(p))},
        {"TGA run-length", Tga(p, true)},
        {"TGA raw", Tga(p, false)},
        {"PNG", Png(p)},
        {"BMP", Bmp(p)},
        {"JPEG", Jpeg(p)},
        {"HDR", Hdr(p)},
        {"HDR, run-length", Hdr(Gradient(9, 3))},
        {"GIF", Gif(kGifPalette, 4, 3, kGifIndices)},
        {"PPM", Ppm(p)},
        {"PGM with a comment", Text("P5 # grey\n4 2\n255\n\x01\x20\x40\x60\x80\xa0\xc0\xe0")},
    };
    std::mt19937 random(20240611); // fixed: a failure must repeat
    for (const auto& [name, file] : fixtures) {
        // A fixture that was refused from the start would make the damaged versions of it prove
        // little, as they might stop at the same early check.
        ASSERT_TRUE(Decode(file, false).Ok()) << name << " fixture itself must decode";
        for (std::size_t length = 0; length < file.size(); ++length)
            ExpectConsistent(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)),
                             std::string(name) + " cut to " + std::to_string(length));
        for (int round = 0; round < 400; ++round) {
            Bytes mutated = file;
            // Headers carry the sizes: half the rounds aim there.
            const std::size_t span =
                round % 2 == 0 ? std::min<std::size_t>(mutated.size(), 160) : mutated.size();
            const int changes = 1 + static_cast<int>(random() % 4);
            // The value is drawn before the position, since the right side of an assignment is
            // evaluated first; together with the fixed seed this makes each round repeatable. A
            // position may be hit twice or receive the byte it already had, so fewer bytes may
            // change than were drawn.
            for (int i = 0; i < changes; ++i) mutated[random() % span] = static_cast<std::uint8_t>(random());
            ExpectConsistent(mutated, std::string(name) + " mutation " + std::to_string(round));
        }
    }
}

} // namespace
} // namespace sparkloom::test
