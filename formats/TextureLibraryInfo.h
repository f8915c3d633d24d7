#pragma once
// What a .txm texture library holds, and what is wrong with it. Images are decoded only when the
// caller gives a decoder: this layer has none of its own.

#include "LoadIssue.h"
#include "UTFReader.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace sparkloom {

inline constexpr const char* kTextureLibraryEntry = "Texture library";

struct TTextureEntryInfo {
    std::string Name;
    bool Animated = false;
    std::size_t ImageBytes = 0;
    float Fps = 0;
    std::uint32_t FrameCount = 0;
    std::uint32_t FrameRecords = 0;
};

struct TTextureLibraryInfo {
    std::vector<TTextureEntryInfo> Textures;
    TLoadIssues Issues;
};

/// Decodes an image file and tells why it cannot be, or returns an empty string when it can.
using TImageCheck = std::function<std::string(std::span<const std::uint8_t> image)>;

/// Lists the textures of a loaded container and reports entries a lookup could not use; with
/// checkImage, also every image that would not decode, by its texture's name.
TTextureLibraryInfo InspectTextureLibrary(TUTFFile& file, const TImageCheck& checkImage = {});

} // namespace sparkloom
