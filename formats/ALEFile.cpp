/*
 * Converts between effect documents and the bytes of their container files. Loading turns bytes
 * into a UTF tree, finds the two library leaves and hands their data to the block readers; saving
 * serialises both blocks and builds the same tree around them. The path versions only add file
 * access to the in-memory ones. Load failures come back in the result, while save failures are
 * thrown.
 */
#include "ALEFile.h"

#include "AtomicFile.h"
#include "EffectLibraryBlock.h"
#include "NodeLibraryBlock.h"
#include "SystemFiles.h"
#include "UTFReader.h"

namespace sparkloom {

namespace {

constexpr const char* kTopLevelName = "\\";

TALELoadResult Failure(std::string message) {
    TALELoadResult r;
    r.Error = std::move(message);
    return r;
}

} // namespace

TALELoadResult LoadALEFromBytes(std::vector<std::uint8_t> bytes, const std::string& sourceName,
                                TEffectLibrary& document) {
    TUTFFile utf;
    if (!utf.LoadFromBytes(std::move(bytes), sourceName)) return Failure(utf.LastError());
    // The first child of the root is taken as the top level whatever its name.
    PTreeNode top = utf.Root()->FirstChild;
    if (top == nullptr) return Failure("\"" + sourceName + "\" is an empty UTF file, not an effect file");

    // The data sits one level below the named entry, in its first child, whose name is not
    // checked. A missing entry, an entry without children and a first child that is not a leaf all
    // give null.
    auto leafOf = [&](const char* name) -> PTreeNode {
        PTreeNode entry = TUTFFile::FindChild(top->FirstChild, name);
        PTreeNode leaf = entry != nullptr ? entry->FirstChild : nullptr;
        return leaf != nullptr && leaf->NodeData.IsLeaf ? leaf : nullptr;
    };
    PTreeNode nodeLeaf = leafOf(kNodeLibraryName);
    PTreeNode effectLeaf = leafOf(kEffectLibraryName);
    for (auto [leaf, name] : {std::pair{nodeLeaf, kNodeLibraryName}, std::pair{effectLeaf, kEffectLibraryName}})
        if (leaf == nullptr)
            return Failure("\"" + sourceName + "\" is not an effect file: it has no \"" + name +
                           "\" entry holding data");

    TEffectLibrary fresh;
    TALELoadResult result;
    ReadNodeLibrary(fresh, utf.LeafBytes(nodeLeaf), result.Issues);
    ReadEffectLibrary(fresh, utf.LeafBytes(effectLeaf), result.Issues);
    // The leaf pointers belong to this tree, so both blocks must be read before it is cleared.
    utf.Clear();
    document = std::move(fresh);
    // Ok means the document was replaced; Issues may still hold problems the block readers found.
    result.Ok = true;
    return result;
}

TALELoadResult LoadALE(const std::filesystem::path& fileName, TEffectLibrary& document) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFile(fileName);
    } catch (const TFileError& e) {
        return Failure(e.what());
    }
    return LoadALEFromBytes(std::move(bytes), PathToUtf8(fileName), document);
}

std::vector<std::uint8_t> SaveALEToBytes(const TEffectLibrary& document) {
    std::vector<std::uint8_t> effects = WriteEffectLibrary(document);
    std::vector<std::uint8_t> nodes = WriteNodeLibrary(document);
    TUTFFile utf;
    // Each library becomes an entry with a child of the same name holding the bytes, the nesting
    // leafOf expects when loading.
    PTreeNode top = utf.AddChild(utf.Root(), kTopLevelName);
    PTreeNode effectEntry = utf.AddChild(top, kEffectLibraryName);
    utf.SetData(utf.AddChild(effectEntry, kEffectLibraryName), std::move(effects));
    PTreeNode nodeEntry = utf.AddChild(top, kNodeLibraryName);
    utf.SetData(utf.AddChild(nodeEntry, kNodeLibraryName), std::move(nodes));
    return utf.SaveToBytes();
}

void SaveALE(const std::filesystem::path& fileName, const TEffectLibrary& document) {
    // The bytes are complete before the write begins, so an exception while serialising never
    // reaches the target file.
    WriteFileAtomically(fileName, SaveALEToBytes(document));
}

} // namespace sparkloom
