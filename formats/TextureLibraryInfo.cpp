/*
 * Walks the entries of a texture library and sorts them into still textures, animated textures and
 * atlases. An entry with its own image leaf is a still; one without is animated if a sibling with
 * the same name plus "_0" exists, and that sibling supplies its image. A case-insensitive index
 * built beforehand answers those sibling lookups. Problems are gathered as issues beside the list,
 * and apart from a missing library they do not stop the walk.
 */
#include "TextureLibraryInfo.h"

#include "ByteStream.h"

#include <unordered_map>

namespace sparkloom {

namespace {

constexpr std::size_t kFrameRecordSize = 20;
constexpr std::string_view kAtlasSuffix = "_0";

// Prefers "MIPS" and falls back to "MIP0"; null means the entry has no image of its own.
PTreeNode ImageLeaf(PTreeNode entry) {
    PTreeNode leaf = TUTFFile::FindChild(entry->FirstChild, "MIPS");
    return leaf != nullptr ? leaf : TUTFFile::FindChild(entry->FirstChild, "MIP0");
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds case before mixing, because names that TCaselessEqual calls equal must hash alike: "Fire"
// and "FIRE" have to meet in one bucket. Both must keep using LowerAscii.
struct TCaselessHash {
    std::size_t operator()(std::string_view s) const {
        std::size_t h = 14695981039346656037ull;
        for (char c : s) h = (h ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ull;
        return h;
    }
};

struct TCaselessEqual {
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
        return true;
    }
};

/// The textures of a library by name, ignoring case, each name's first entry as FindChild finds
/// it; looking up an animated texture's atlas then costs the same whatever the library's size.
class TTextureIndex {
public:
    explicit TTextureIndex(PTreeNode first) {
        // try_emplace leaves an existing key alone, so the first of several equal names wins. The
        // keys are views, so the names must outlive the index.
        for (PTreeNode t = first; t != nullptr; t = t->Next) byName_.try_emplace(t->NodeData.Name, t);
    }
    PTreeNode Find(std::string_view name) const {
        const auto it = byName_.find(name);
        return it != byName_.end() ? it->second : nullptr;
    }

private:
    std::unordered_map<std::string_view, PTreeNode, TCaselessHash, TCaselessEqual> byName_;
};

} // namespace

TTextureLibraryInfo InspectTextureLibrary(TUTFFile& file, const TImageCheck& checkImage) {
    TTextureLibraryInfo info;
    auto report = [&](std::string message) {
        info.Issues.push_back({TIssueSeverity::Warning, std::move(message), kTextureLibraryEntry, 0});
    };
    PTreeNode top = file.Root()->FirstChild;
    // Looks for the library among the children of the first top-level entry; an empty tree gives
    // null and takes the error path below.
    PTreeNode library = top != nullptr ? TUTFFile::FindChild(top->FirstChild, kTextureLibraryEntry) : nullptr;
    if (library == nullptr) {
        info.Issues.push_back(
            {TIssueSeverity::Error, "no \"Texture library\" entry: the file holds no textures", {}, 0});
        return info;
    }
    const TTextureIndex index(library->FirstChild);
    for (PTreeNode t = library->FirstChild; t != nullptr; t = t->Next) {
        const std::string name = t->NodeData.Name;
        TTextureEntryInfo entry{name};
        if (PTreeNode image = ImageLeaf(t)) {
            // Every image leaf belongs to one entry, so each image is decoded once: an animated
            // texture's atlas under its "_0" entry.
            const auto bytes = file.LeafBytes(image);
            entry.ImageBytes = bytes.size();
            if (entry.ImageBytes == 0)
                report("texture \"" + name + "\" has an empty image");
            else if (checkImage)
                if (const std::string why = checkImage(bytes); !why.empty())
                    report("texture \"" + name + "\" cannot be drawn: " + why);
            // The texture is listed even when its image was reported as empty or undecodable.
            info.Textures.push_back(entry);
            continue;
        }
        PTreeNode atlas = index.Find(name + std::string(kAtlasSuffix));
        if (atlas == nullptr) {
            // The atlas of an animated texture is listed under its own name with "_0".
            const bool isAtlas =
                name.size() > kAtlasSuffix.size() && name.ends_with(kAtlasSuffix) &&
                index.Find(std::string_view(name).substr(0, name.size() - kAtlasSuffix.size()));
            // For "fire_0" without an image, "fire" is looked up; if it exists, no report is made
            // under the atlas's name. The size test keeps a bare "_0" from being taken for the
            // atlas of an empty name.
            if (!isAtlas)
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
        // Returns a leaf's bytes only if there are at least minimum of them, so the 4-byte reads
        // below cannot run short. A missing or short leaf gives an empty span, and the field keeps
        // its default of 0.
        auto leaf = [&](const char* leafName, std::size_t minimum) {
            auto bytes = file.LeafAllocatedBytes(TUTFFile::FindChild(t->FirstChild, leafName));
            return bytes.size() >= minimum ? bytes : std::span<const std::uint8_t>{};
        };
        if (auto fps = leaf("FPS", 4); !fps.empty()) entry.Fps = ByteReader(fps).F32();
        if (auto count = leaf("Frame count", 4); !count.empty()) entry.FrameCount = ByteReader(count).U32();
        // Whole records are counted and a remainder is dropped: 50 bytes give 2 records of 20.
        entry.FrameRecords =
            static_cast<std::uint32_t>(leaf("Frame rects", kFrameRecordSize).size() / kFrameRecordSize);
        // Written as !(Fps > 0) so that a NaN is reported too, which Fps <= 0 would let through.
        // The entry is still listed afterwards.
        if (!(entry.Fps > 0) || entry.FrameCount == 0 || entry.FrameRecords == 0)
            report("animated texture \"" + name + "\" cannot play: FPS " + std::to_string(entry.Fps) + ", " +
                   std::to_string(entry.FrameCount) + " frames, " + std::to_string(entry.FrameRecords) +
                   " frame records");
        info.Textures.push_back(entry);
    }
    return info;
}

} // namespace sparkloom
