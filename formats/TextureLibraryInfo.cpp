#include "TextureLibraryInfo.h"

#include "ByteStream.h"

namespace sparkloom {

namespace {

constexpr std::size_t kFrameRecordSize = 20;

PTreeNode ImageLeaf(PTreeNode entry) {
    PTreeNode leaf = TUTFFile::FindChild(entry->FirstChild, "MIPS");
    return leaf != nullptr ? leaf : TUTFFile::FindChild(entry->FirstChild, "MIP0");
}

bool EndsWithAtlasSuffix(const std::string& name) { return name.size() > 2 && name.ends_with("_0"); }

} // namespace

TTextureLibraryInfo InspectTextureLibrary(TUTFFile& file) {
    TTextureLibraryInfo info;
    auto report = [&](std::string message) {
        info.Issues.push_back({TIssueSeverity::Warning, std::move(message), kTextureLibraryEntry, 0});
    };
    PTreeNode top = file.Root()->FirstChild;
    PTreeNode library = top != nullptr ? TUTFFile::FindChild(top->FirstChild, kTextureLibraryEntry) : nullptr;
    if (library == nullptr) {
        info.Issues.push_back({TIssueSeverity::Error, "no \"Texture library\" entry: the file holds no textures", {}, 0});
        return info;
    }
    for (PTreeNode t = library->FirstChild; t != nullptr; t = t->Next) {
        const std::string& name = t->NodeData.Name;
        TTextureEntryInfo entry{name};
        if (PTreeNode image = ImageLeaf(t)) {
            entry.ImageBytes = file.LeafBytes(image).size();
            if (entry.ImageBytes == 0) report("texture \"" + name + "\" has an empty image");
            info.Textures.push_back(entry);
            continue;
        }
        PTreeNode atlas = TUTFFile::FindChild(library->FirstChild, name + "_0");
        if (atlas == nullptr) {
            // The atlas of an animated texture is listed under its own name with "_0".
            if (!EndsWithAtlasSuffix(name) ||
                TUTFFile::FindChild(library->FirstChild, name.substr(0, name.size() - 2)) == nullptr)
                report("texture \"" + name + "\" has no image (\"MIPS\" or \"MIP0\") and no \"" + name +
                       "_0\" atlas");
            continue;
        }
        entry.Animated = true;
        PTreeNode atlasImage = ImageLeaf(atlas);
        if (atlasImage == nullptr) {
            report("animated texture \"" + name + "\" has an atlas without \"MIPS\" or \"MIP0\"");
            continue;
        }
        entry.ImageBytes = file.LeafBytes(atlasImage).size();
        auto leaf = [&](const char* leafName, std::size_t minimum) {
            auto bytes = file.LeafAllocatedBytes(TUTFFile::FindChild(t->FirstChild, leafName));
            return bytes.size() >= minimum ? bytes : std::span<const std::uint8_t>{};
        };
        if (auto fps = leaf("FPS", 4); !fps.empty()) entry.Fps = ByteReader(fps).F32();
        if (auto count = leaf("Frame count", 4); !count.empty()) entry.FrameCount = ByteReader(count).U32();
        entry.FrameRecords = static_cast<std::uint32_t>(leaf("Frame rects", kFrameRecordSize).size() / kFrameRecordSize);
        if (!(entry.Fps > 0) || entry.FrameCount == 0 || entry.FrameRecords == 0)
            report("animated texture \"" + name + "\" cannot play: FPS " + std::to_string(entry.Fps) + ", " +
                   std::to_string(entry.FrameCount) + " frames, " + std::to_string(entry.FrameRecords) +
                   " frame records");
        info.Textures.push_back(entry);
    }
    return info;
}

} // namespace sparkloom
