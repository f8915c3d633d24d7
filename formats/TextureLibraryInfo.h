#pragma once
// What a .txm texture library holds, and what is wrong with it, without decoding any image.

#include "LoadIssue.h"
#include "UTFReader.h"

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

/// Lists the textures of a loaded container and reports entries a lookup could not use.
TTextureLibraryInfo InspectTextureLibrary(TUTFFile& file);

} // namespace sparkloom
