#include "StbImageGuards.h"

#include "ImageDecoder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace sparkloom {

namespace {

/// The bytes as stb_image's readers see them: every read past the end gives 0.
class TStbCursor {
public:
    explicit TStbCursor(std::span<const std::uint8_t> bytes, std::size_t pos = 0)
        : bytes_(bytes), pos_(pos) {}
    int Get() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }
    int Get16BE() {
        const int high = Get();
        return high << 8 | Get();
    }
    void Skip(std::size_t n) {
        pos_ = n > bytes_.size() - std::min(pos_, bytes_.size()) ? bytes_.size() : pos_ + n;
    }
    bool AtEnd() const { return pos_ >= bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
};

/// stb_image's Radiance reader loops forever when a run-length scanline holds a count of 0, which
/// a damaged file, or one cut short (reads past the end give 0), produces. This walks the file the
/// way that reader does, with its token rules and its 0 for every byte past the end, and tells
/// whether it would get stuck.
bool RadianceRunsStall(std::span<const std::uint8_t> bytes) {
    TStbCursor cursor(bytes);
    auto atEnd = [&] { return cursor.AtEnd(); };
    auto get = [&] { return cursor.Get(); };
    constexpr std::size_t kTokenLength = 1024;
    char token[kTokenLength];
    auto nextToken = [&]() -> char* {
        std::size_t length = 0;
        char c = static_cast<char>(get());
        while (!atEnd() && c != '\n') {
            token[length++] = c;
            if (length == kTokenLength - 1) {
                while (!atEnd() && get() != '\n') {
                }
                break;
            }
            c = static_cast<char>(get());
        }
        token[length] = 0;
        return token;
    };

    const char* signature = nextToken();
    if (std::strcmp(signature, "#?RADIANCE") != 0 && std::strcmp(signature, "#?RGBE") != 0) return false;
    bool runLengthFormat = false;
    for (const char* line = nextToken(); line[0] != 0; line = nextToken())
        if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe") == 0) runLengthFormat = true;
    if (!runLengthFormat) return false;
    char* layout = nextToken();
    if (std::strncmp(layout, "-Y ", 3) != 0) return false;
    const long height = std::strtol(layout + 3, &layout, 10);
    while (*layout == ' ') ++layout;
    if (std::strncmp(layout, "+X ", 3) != 0) return false;
    const long width = std::strtol(layout + 3, nullptr, 10);
    // Flat scanlines, and sizes refused before the pixels, cannot stall.
    if (width < 8 || width >= 32768 || height <= 0 || height > kMaxImageSide || width > kMaxImageSide)
        return false;

    for (long row = 0; row < height; ++row) {
        const int c1 = get(), c2 = get(), high = get();
        if (c1 != 2 || c2 != 2 || (high & 0x80) != 0) return false; // read flat from here on
        if ((high << 8 | get()) != width) return false;             // refused
        for (int channel = 0; channel < 4; ++channel)
            for (long x = 0; x < width;) {
                int count = get();
                if (count > 128) {
                    get();
                    count -= 128;
                } else if (count == 0) {
                    return true;
                } else {
                    for (int i = 0; i < count; ++i) get();
                }
                if (count > width - x) return false; // refused
                x += count;
            }
    }
    return false;
}

/// A JPEG Huffman table holds at most 256 codes; stb_image sums the sixteen code counts without
/// checking and writes that many entries into its 256-entry tables. It takes every FF C4 it meets
/// (after any run of FF) for a table definition, so every such place is checked the way it reads it.
bool JpegHuffmanTableOverflows(std::span<const std::uint8_t> bytes) {
    // The JPEG start marker as stb_image finds it: FF, any number of FF, D8.
    std::size_t start = 1;
    if (bytes.empty() || bytes[0] != 0xFF) return false;
    while (start < bytes.size() && bytes[start] == 0xFF) ++start;
    if (start >= bytes.size() || bytes[start] != 0xD8) return false;
    for (std::size_t at = start + 1; at + 1 < bytes.size(); ++at) {
        if (bytes[at] != 0xFF || bytes[at + 1] != 0xC4) continue;
        TStbCursor cursor(bytes, at + 2);
        for (int length = cursor.Get16BE() - 2; length > 0;) {
            const int table = cursor.Get();
            if ((table >> 4) > 1 || (table & 15) > 3) break; // refused by stb_image itself
            int codes = 0;
            for (int i = 0; i < 16; ++i) codes += cursor.Get();
            if (codes > 256) return true;
            cursor.Skip(static_cast<std::size_t>(codes));
            length -= 17 + codes;
        }
    }
    return false;
}

/// stb_image copies the first image data chunk of a PNG into a buffer it has not allocated yet when
/// that chunk is empty (a copy of 0 bytes to a null pointer, which the language leaves undefined).
bool PngStartsWithEmptyData(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return false;
    auto type = [](const char(&name)[5]) {
        return std::uint32_t(name[0]) << 24 | name[1] << 16 | name[2] << 8 | name[3];
    };
    TStbCursor cursor(bytes, 8);
    while (!cursor.AtEnd()) {
        const std::uint32_t length = static_cast<std::uint32_t>(cursor.Get16BE()) << 16 | cursor.Get16BE();
        const std::uint32_t chunk = static_cast<std::uint32_t>(cursor.Get16BE()) << 16 | cursor.Get16BE();
        if (chunk == type("IDAT")) return length == 0;
        if (chunk == type("IEND")) return false;
        cursor.Skip(std::size_t{length} + 4);
    }
    return false;
}

/// What is wrong with the header of a binary portable map (P5, P6) for stb_image, which reads
/// 16-bit ones into a buffer sized for 8 bits and adds up header numbers in an int without an
/// overflow check. Empty when nothing is, or when the bytes are no portable map.
std::string PortableMapHazard(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return {};
    TStbCursor cursor(bytes, 2);
    char c = static_cast<char>(cursor.Get());
    auto space = [&] { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    auto skipWhitespace = [&] {
        for (;;) {
            while (!cursor.AtEnd() && space()) c = static_cast<char>(cursor.Get());
            if (cursor.AtEnd() || c != '#') break;
            while (!cursor.AtEnd() && c != '\n' && c != '\r') c = static_cast<char>(cursor.Get());
        }
    };
    auto number = [&]() -> std::int64_t {
        std::int64_t value = 0;
        while (!cursor.AtEnd() && c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > INT_MAX) return -1;
            c = static_cast<char>(cursor.Get());
        }
        return value;
    };
    const char* tooLong = "the portable map is damaged: a number in its header is too large";
    skipWhitespace();
    if (number() < 0) return tooLong;
    skipWhitespace();
    if (number() < 0) return tooLong;
    skipWhitespace();
    const std::int64_t maximum = number();
    if (maximum < 0) return tooLong;
    if (maximum > 255) return "16-bit portable maps are not supported";
    return {};
}

/// The formats stb_image tells apart, each recognised as its loader tests for it, in its order.
enum class EStbFormat { Png, Bmp, Gif, Jpeg, PortableMap, Radiance, Tga };

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view text) {
    return bytes.size() >= text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

/// The JPEG start marker as stb_image finds it: FF, any number of FF, D8.
bool IsJpeg(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] == 0xFF) ++at;
    return at > 0 && at < bytes.size() && bytes[at] == 0xD8;
}

EStbFormat StbFormat(std::span<const std::uint8_t> bytes) {
    if (StartsWith(bytes, "\x89PNG\r\n\x1A\n")) return EStbFormat::Png;
    if (StartsWith(bytes, "BM")) return EStbFormat::Bmp;
    if (StartsWith(bytes, "GIF8")) return EStbFormat::Gif;
    if (IsJpeg(bytes)) return EStbFormat::Jpeg;
    if (StartsWith(bytes, "P5") || StartsWith(bytes, "P6")) return EStbFormat::PortableMap;
    if (StartsWith(bytes, "#?")) return EStbFormat::Radiance;
    return EStbFormat::Tga; // no signature: stb_image tries it last
}

std::uint32_t U16At(std::span<const std::uint8_t> bytes, std::size_t at) {
    return at + 2 <= bytes.size() ? static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8) : 0;
}

// The most pixels one byte of each format can hold.
// Deflate writes at most 1032 bytes per byte (a 258-byte match in two bits), each byte 8 pixels of 1 bit.
constexpr std::uint64_t kPngPixelsPerByte = 1032 * 8;
// An LZW code of 12 bits names a string of at most 4096 pixels; shorter codes name shorter strings.
constexpr std::uint64_t kGifPixelsPerByte = 4096 * 8 / 12 + 1;
// Every 8 x 8 block of a JPEG takes at least one bit (a progressive file's first DC scan).
constexpr std::uint64_t kJpegPixelsPerByte = 64 * 8;
// A Radiance run is two bytes for at most 127 pixels of one of four channels.
constexpr std::uint64_t kRadiancePixelsPerByte = 16;
// A TGA run is a count byte and a pixel of at least one byte for at most 128 pixels.
constexpr std::uint64_t kTgaRunPixelsPerByte = 64;

struct TPixelBound {
    const char* Format;
    std::uint64_t Pixels;
};

TPixelBound MostPixelsHeld(std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = bytes.size();
    switch (StbFormat(bytes)) {
    case EStbFormat::Png:
        return {"PNG", n * kPngPixelsPerByte};
    case EStbFormat::Bmp: {
        // Only uncompressed bitmaps are read; the bits per pixel follow the header size.
        const std::uint32_t bits = U16At(bytes, U16At(bytes, 14) == 12 ? 24 : 28);
        return {"BMP", n * 8 / std::max<std::uint32_t>(bits, 1)};
    }
    case EStbFormat::Gif:
        return {"GIF", n * kGifPixelsPerByte};
    case EStbFormat::Jpeg:
        return {"JPEG", n * kJpegPixelsPerByte};
    case EStbFormat::PortableMap:
        return {"portable map", n};
    case EStbFormat::Radiance:
        return {"Radiance HDR", n * kRadiancePixelsPerByte};
    case EStbFormat::Tga: {
        const bool runLength = bytes.size() > 2 && (bytes[2] & 8) != 0;
        const std::uint32_t bits = bytes.size() > 16 ? bytes[16] : 0;
        return {"TGA", runLength ? n * kTgaRunPixelsPerByte : n * 8 / std::max<std::uint32_t>(bits, 8)};
    }
    }
    return {"", 0};
}

} // namespace

std::string StbImageSizeHazard(std::span<const std::uint8_t> bytes, int width, int height) {
    const TPixelBound bound = MostPixelsHeld(bytes);
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(width, 0)) * std::max(height, 0);
    if (pixels <= bound.Pixels) return {};
    return "the " + std::string(bound.Format) + " image claims " + std::to_string(width) + " x " +
           std::to_string(height) + " pixels, more than its " + std::to_string(bytes.size()) +
           " bytes can hold: it is damaged";
}

std::string StbImageHazard(std::span<const std::uint8_t> bytes) {
    if (RadianceRunsStall(bytes))
        return "the Radiance HDR image is damaged: a run of length 0 or scanlines cut short";
    if (JpegHuffmanTableOverflows(bytes))
        return "the JPEG image is damaged: a Huffman table of more than 256 codes";
    if (PngStartsWithEmptyData(bytes)) return "PNG images whose first data chunk is empty are not supported";
    return PortableMapHazard(bytes);
}

} // namespace sparkloom
