// Generates the texture libraries that the example effects and the effect templates draw with. Every
// image is computed here (radial falloffs and value noise), encoded as an uncompressed 32-bit TGA and
// stored in a .txm container: "Texture library"/name/"MIPS" for a plain texture; for the animated
// flame the frame timing and rectangles under its name and the atlas image under name + "_0".
//
// Usage: make_txm examples|templates OUT.txm

#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "TextureLibraryInfo.h"
#include "UTFReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sparkloom;

namespace {

constexpr float kPi = 3.14159265358979f;

struct TRgba {
    float R = 0, G = 0, B = 0, A = 0;
};

/// An RGBA image with float channels in 0..1; row 0 is the top row.
class TImage {
public:
    TImage(int width, int height) : width_(width), height_(height), pixels_(std::size_t(width) * height) {}
    int Width() const { return width_; }
    int Height() const { return height_; }
    TRgba& At(int x, int y) { return pixels_[std::size_t(y) * width_ + x]; }
    const TRgba& At(int x, int y) const { return pixels_[std::size_t(y) * width_ + x]; }

    /// The image mirrored about its main diagonal: rows become columns.
    TImage Transposed() const {
        TImage out(height_, width_);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) out.At(y, x) = At(x, y);
        return out;
    }

    /// Copies another image into this one with its top-left corner at (x0, y0).
    void Paste(const TImage& other, int x0, int y0) {
        for (int y = 0; y < other.Height(); ++y)
            for (int x = 0; x < other.Width(); ++x) At(x0 + x, y0 + y) = other.At(x, y);
    }

    /// The image as a TGA file in memory (32 bits per pixel, no run-length compression).
    std::vector<std::uint8_t> ToTga() const {
        std::vector<std::uint8_t> rgba;
        rgba.reserve(pixels_.size() * 4);
        auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        for (const TRgba& p : pixels_) {
            rgba.push_back(byte(p.R));
            rgba.push_back(byte(p.G));
            rgba.push_back(byte(p.B));
            rgba.push_back(byte(p.A));
        }
        std::vector<std::uint8_t> file;
        stbi_write_tga_with_rle = 0;
        auto append = [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            out->insert(out->end(), bytes, bytes + size);
        };
        if (stbi_write_tga_to_func(append, &file, width_, height_, 4, rgba.data()) == 0 || file.empty())
            throw std::runtime_error("the TGA encoder failed");
        return file;
    }

private:
    int width_, height_;
    std::vector<TRgba> pixels_;
};

float Smooth(float t) { return t * t * (3 - 2 * t); }
float Mix(float a, float b, float t) { return a + (b - a) * t; }
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

/// Lattice value noise in 0..1 with a seed, smoothly interpolated.
class TValueNoise {
public:
    explicit TValueNoise(std::uint32_t seed) : seed_(seed) {}

    float operator()(float x, float y) const {
        const float fx = std::floor(x), fy = std::floor(y);
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        const float tx = Smooth(x - fx), ty = Smooth(y - fy);
        const float a = Lattice(ix, iy), b = Lattice(ix + 1, iy);
        const float c = Lattice(ix, iy + 1), d = Lattice(ix + 1, iy + 1);
        return Mix(Mix(a, b, tx), Mix(c, d, tx), ty);
    }

    /// Sum of octaves, each twice the frequency and half the weight of the one before.
    float Fractal(float x, float y, int octaves) const {
        float sum = 0, weight = 0.5f, total = 0;
        for (int i = 0; i < octaves; ++i) {
            sum += weight * (*this)(x, y);
            total += weight;
            x = x * 2 + 17.3f;
            y = y * 2 + 5.1f;
            weight *= 0.5f;
        }
        return sum / total;
    }

private:
    float Lattice(int x, int y) const {
        std::uint32_t h = seed_ ^ (static_cast<std::uint32_t>(x) * 0x8DA6B343u) ^ (static_cast<std::uint32_t>(y) * 0xD8163841u);
        h ^= h >> 13;
        h *= 0x5BD1E995u;
        h ^= h >> 15;
        return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
    }

    std::uint32_t seed_;
};

/// A soft round glow: a bright core inside a wide, slowly fading halo.
TImage MakeGlow(int size) {
    TImage image(size, size);
    const float c = (size - 1) * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float r = std::hypot(x - c, y - c) / (size * 0.5f); // 1 at the edge's middle
            const float core = std::exp(-r * r * 18.0f);
            const float halo = std::pow(Clamp01(1 - r), 2.2f);
            const float a = Clamp01(core * 0.6f + halo * 0.75f);
            const float warm = Clamp01(1 - r * 1.2f);
            image.At(x, y) = {1.0f, Mix(0.85f, 1.0f, warm), Mix(0.7f, 1.0f, warm), a};
        }
    return image;
}

/// A thin horizontal streak with a hot centre, fading across its width and towards both ends.
TImage MakeSpark(int size) {
    TImage image(size, size);
    const float c = (size - 1) * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = (x - c) / (size * 0.5f); // -1..1 along the streak
            const float v = (y - c) / (size * 0.5f); // -1..1 across it
            const float across = std::exp(-v * v * 60.0f) + 0.35f * std::exp(-v * v * 10.0f);
            const float along = std::pow(Clamp01(1 - std::abs(u)), 0.6f);
            const float hot = std::exp(-(u * u * 6.0f + v * v * 80.0f));
            const float a = Clamp01(across * along + hot * 0.5f);
            const float white = Clamp01(hot + std::exp(-v * v * 200.0f) * along);
            image.At(x, y) = {Mix(0.75f, 1.0f, white), Mix(0.85f, 1.0f, white), 1.0f, a};
        }
    return image;
}

/// A puff of smoke: fractal noise inside a soft round mask, light grey.
TImage MakeSmoke(int size, std::uint32_t seed = 0x2C0FFEu) {
    TImage image(size, size);
    const TValueNoise noise(seed);
    const float c = (size - 1) * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float nx = x / (size / 6.0f), ny = y / (size / 6.0f);
            const float n = noise.Fractal(nx, ny, 4);
            // Let the noise push the edge in and out so the outline is ragged, not a circle.
            const float r = std::hypot(x - c, y - c) / (size * 0.5f) + (n - 0.5f) * 0.35f;
            const float mask = Smooth(Clamp01((0.95f - r) / 0.6f));
            const float density = Clamp01((n - 0.2f) * 1.3f);
            const float a = Clamp01(mask * (0.35f + 0.65f * density));
            const float shade = Mix(0.62f, 0.92f, n);
            image.At(x, y) = {shade, shade, shade * 0.97f, a};
        }
    return image;
}

/// A plain soft dot: white, its alpha falling smoothly from the centre to nothing at the edge, so
/// that colour and alpha come from the appearance alone.
TImage MakePuff(int size) {
    TImage image(size, size);
    const float c = (size - 1) * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float r = std::hypot(x - c, y - c) / (size * 0.5f);
            const float a = std::exp(-r * r * 4.0f) * Smooth(Clamp01((1 - r) / 0.3f));
            image.At(x, y) = {1, 1, 1, a};
        }
    return image;
}

/// A beam's cross-section: bright along the middle of U, fading to nothing at both sides, the same
/// all along V (a beam stretches V over each segment).
TImage MakeBeam(int size) {
    TImage image(size, size);
    const float c = (size - 1) * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = (x - c) / (size * 0.5f); // -1..1 across the beam
            const float core = std::exp(-u * u * 40.0f);
            const float body = std::pow(Clamp01(1 - std::abs(u)), 0.9f);
            const float a = Clamp01(core * 0.5f + body);
            const float white = Clamp01(core * 1.2f);
            image.At(x, y) = {Mix(0.85f, 1.0f, white), Mix(0.9f, 1.0f, white), 1.0f, a};
        }
    return image;
}

/// A lens flare: a round glow crossed by four thin rays that fade towards the edges.
TImage MakeFlare(int size) {
    TImage image(size, size);
    const float c = (size - 1) * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = (x - c) / (size * 0.5f), v = (y - c) / (size * 0.5f);
            const float r = std::hypot(u, v);
            const float glow = std::exp(-r * r * 14.0f) + 0.35f * std::pow(Clamp01(1 - r), 3.0f);
            const float fade = Clamp01(1 - r);
            const float rays = (std::exp(-v * v * 900.0f) + std::exp(-u * u * 900.0f)) * fade * fade;
            const float a = Clamp01(glow + rays * 0.8f);
            const float white = Clamp01(std::exp(-r * r * 30.0f) + rays);
            image.At(x, y) = {1.0f, Mix(0.9f, 1.0f, white), Mix(0.75f, 1.0f, white), a};
        }
    return image;
}

/// A thin bright ring with a soft glow inside it, for shock waves.
TImage MakeRing(int size) {
    TImage image(size, size);
    const float c = (size - 1) * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float r = std::hypot(x - c, y - c) / (size * 0.5f);
            const float d = (r - 0.82f) / 0.07f;
            const float band = std::exp(-d * d);
            const float inner = r < 0.82f ? 0.25f * Smooth(r / 0.82f) : 0.0f;
            const float a = Clamp01((band + inner) * Smooth(Clamp01((1 - r) / 0.08f)));
            image.At(x, y) = {1, 1, 1, a};
        }
    return image;
}

/// One frame of a flickering flame: a teardrop whose outline and inner turbulence move upward with
/// the frame's phase (0..1); white-yellow at the base, orange to red at the tip and edges.
TImage MakeFlameFrame(int size, float phase) {
    TImage image(size, size);
    const TValueNoise noise(0xF1A3Eu);
    const float sway = std::sin(phase * 2 * kPi) * 0.16f;
    const float height = 0.78f + 0.14f * std::sin(phase * 4 * kPi + 0.7f); // flame reach, 0..1 of the frame
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = (x + 0.5f) / size * 2 - 1;   // -1..1, left to right
            const float h = 1 - (y + 0.5f) / size;       // 0 at the bottom, 1 at the top
            const float rise = h / height;                // 0 at the base, 1 at the tip
            // Turbulence scrolls upward over the frames.
            const float n = noise.Fractal(u * 2.5f + 3.0f, h * 3.0f - phase * 3.0f, 3);
            const float bend = sway * rise * rise + (n - 0.5f) * 0.45f * rise;
            const float halfWidth = 0.68f * std::sqrt(Clamp01(rise * 4)) * Clamp01(1.15f - rise);
            const float d = halfWidth > 0 ? std::abs(u - bend) / halfWidth : 2.0f;
            float body = Clamp01(1 - d) * Clamp01((1.05f - rise) * 3) * Clamp01(h * 12);
            body *= Mix(0.7f, 1.2f, n);
            const float heat = Clamp01(body * 1.4f - rise * 0.5f); // hottest low and in the middle
            const TRgba color{1.0f, Mix(0.25f, 0.95f, heat), Mix(0.02f, 0.7f, heat * heat), Clamp01(body * 1.3f)};
            image.At(x, y) = color;
        }
    return image;
}

std::vector<std::uint8_t> SingleBytes(float v) {
    std::vector<std::uint8_t> out(4);
    std::memcpy(out.data(), &v, 4);
    return out;
}

std::vector<std::uint8_t> U32Bytes(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

/// Frame records of a grid atlas, frames left to right then top to bottom of the image. Each record
/// is an unused word, then U0, V0, U1, V1 with V measured from the image's bottom, so the first frame
/// of the top row has V0 = 1.
std::vector<std::uint8_t> FrameRects(int columns, int rows) {
    std::vector<std::uint8_t> out;
    auto put = [&](float v) {
        auto b = SingleBytes(v);
        out.insert(out.end(), b.begin(), b.end());
    };
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            put(0);
            put(static_cast<float>(column) / columns);
            put(1 - static_cast<float>(row) / rows);
            put(static_cast<float>(column + 1) / columns);
            put(1 - static_cast<float>(row + 1) / rows);
        }
    return out;
}

class TLibraryBuilder {
public:
    TLibraryBuilder() {
        PTreeNode top = file_.AddChild(file_.Root(), "\\");
        library_ = file_.AddChild(top, kTextureLibraryEntry);
    }

    void AddPlain(const std::string& name, const TImage& image) {
        PTreeNode texture = file_.AddChild(library_, name);
        file_.SetData(file_.AddChild(texture, "MIPS"), image.ToTga());
    }

    void AddAnimated(const std::string& name, const TImage& atlas, int columns, int rows, float fps) {
        PTreeNode texture = file_.AddChild(library_, name);
        file_.SetData(file_.AddChild(texture, "FPS"), SingleBytes(fps));
        file_.SetData(file_.AddChild(texture, "Frame count"), U32Bytes(static_cast<std::uint32_t>(columns * rows)));
        file_.SetData(file_.AddChild(texture, "Frame rects"), FrameRects(columns, rows));
        PTreeNode image = file_.AddChild(library_, name + "_0");
        file_.SetData(file_.AddChild(image, "MIPS"), atlas.ToTga());
    }

    void Save(const char* path) { file_.SaveToFile(path); }

private:
    TUTFFile file_;
    PTreeNode library_ = nullptr;
};

/// The textures of the example effects, under the names those effects give.
void AddExampleTextures(TLibraryBuilder& library) {
    library.AddPlain("sl_glow", MakeGlow(64));
    library.AddPlain("sl_spark", MakeSpark(64));
    library.AddPlain("sl_smoke", MakeSmoke(128));

    constexpr int kGrid = 4, kAtlas = 128, kFrame = kAtlas / kGrid;
    TImage atlas(kAtlas, kAtlas);
    for (int i = 0; i < kGrid * kGrid; ++i)
        atlas.Paste(MakeFlameFrame(kFrame, static_cast<float>(i) / (kGrid * kGrid)), (i % kGrid) * kFrame,
                    (i / kGrid) * kFrame);
    library.AddAnimated("sl_flame_anim", atlas, kGrid, kGrid, 16.0f);
}

/// The textures the effect templates name. The templates ship with this library of their own, so a
/// template added to a document draws the same whatever other libraries are open.
void AddTemplateTextures(TLibraryBuilder& library) {
    library.AddPlain("tpl_puff", MakePuff(64));
    // Rectangles and motion blur stretch a quad along V: the streak runs up the image.
    library.AddPlain("tpl_spark", MakeSpark(64).Transposed());
    library.AddPlain("tpl_beam", MakeBeam(64));
    library.AddPlain("tpl_flare", MakeFlare(128));
    library.AddPlain("tpl_smoke", MakeSmoke(128, 0x5E0CEu));
    library.AddPlain("tpl_ring", MakeRing(128));
}

} // namespace

int main(int argc, char** argv) {
    const std::string which = argc == 3 ? argv[1] : "";
    if (which != "examples" && which != "templates") {
        std::fprintf(stderr, "usage: %s examples|templates OUT.txm\n", argc > 0 ? argv[0] : "make_txm");
        return 2;
    }
    try {
        TLibraryBuilder library;
        if (which == "examples")
            AddExampleTextures(library);
        else
            AddTemplateTextures(library);
        library.Save(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_txm: %s\n", e.what());
        return 1;
    }
    return 0;
}
