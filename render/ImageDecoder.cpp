#include "ImageDecoder.h"

#include "DdsImage.h"
#include "StbImageGuards.h"

#include <algorithm>
#include <climits>
#include <memory>

// stb_image is compiled here, privately (static functions), for exactly the formats texture
// libraries may hold; images are only ever decoded from memory. Its own code is not held to our
// warning flags.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_TGA
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PNM
#define STBI_ONLY_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace sparkloom {

namespace {

std::string Size(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string TooLarge(int width, int height, int maxSide) {
    return "the image is " + Size(width, height) + " pixels, larger than the " + Size(maxSide, maxSide) +
           " a texture may have";
}

bool DecodeWithStb(std::span<const std::uint8_t> bytes, TDecodedImage& image, std::string& error,
                   int maxSide) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        error = "the image file is larger than 2 GB";
        return false;
    }
    const int length = static_cast<int>(bytes.size());
    if (const std::string hazard = StbImageHazard(bytes); !hazard.empty()) {
        error = hazard;
        return false;
    }
    // The header alone tells the size; checking it first keeps a damaged header from allocating.
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) == 0) {
        const char* reason = stbi_failure_reason();
        error = std::string("the bytes are no image in a format this program reads") +
                (reason != nullptr ? std::string(" (") + reason + ")" : std::string());
        return false;
    }
    // A bitmap stored top row first gives its height negative.
    if (height < 0 && height != INT_MIN) height = -height;
    if (width <= 0 || height <= 0) {
        error = "the image has no pixels (" + Size(width, height) + ")";
        return false;
    }
    if (width > maxSide || height > maxSide) {
        error = TooLarge(width, height, maxSide);
        return false;
    }
    // stb_image reads zeros past the end of the bytes, so a header may promise far more pixels
    // than the file holds and still be decoded in full.
    if (const std::string hazard = StbImageSizeHazard(bytes, width, height); !hazard.empty()) {
        error = hazard;
        return false;
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4), stbi_image_free);
    if (pixels == nullptr) {
        const char* reason = stbi_failure_reason();
        error = "the image is damaged: " + std::string(reason != nullptr ? reason : "unknown reason");
        return false;
    }
    if (width > maxSide || height > maxSide) { // the header read twice disagreed
        error = TooLarge(width, height, maxSide);
        return false;
    }
    TImageLevel level;
    level.Width = width;
    level.Height = height;
    const std::size_t size = static_cast<std::size_t>(width) * height * 4;
    level.Rgba.assign(pixels.get(), pixels.get() + size);
    image.Levels.push_back(std::move(level));
    return true;
}

} // namespace

void FlipVertically(TImageLevel& level) {
    if (level.Height < 2 || level.Rgba.size() != static_cast<std::size_t>(level.Width) * level.Height * 4)
        return;
    const auto stride = static_cast<std::ptrdiff_t>(level.Width) * 4;
    auto top = level.Rgba.begin(), bottom = level.Rgba.begin() + stride * (level.Height - 1);
    for (; top < bottom; top += stride, bottom -= stride) std::swap_ranges(top, top + stride, bottom);
}

TDecodedImage Decode(std::span<const std::uint8_t> bytes, bool flip, std::string* error, int maxSide) {
    TDecodedImage image;
    std::string reason;
    maxSide = std::clamp(maxSide, 1, kMaxImageSide);
    const bool ok = IsDdsFile(bytes) ? DecodeDds(bytes, image, reason, maxSide)
                                     : DecodeWithStb(bytes, image, reason, maxSide);
    if (!ok) {
        if (error != nullptr) *error = std::move(reason);
        return {};
    }
    if (flip)
        for (TImageLevel& level : image.Levels) FlipVertically(level);
    if (error != nullptr) error->clear();
    return image;
}

} // namespace sparkloom
