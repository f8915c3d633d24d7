// Writes the fuzz targets' seeds: copies of the given effect files, texture libraries and JSON files
// sorted by kind, the JSON dump of every effect file, every image held in the texture libraries, and
// large crafted files that small seeds never grow into (a deep instance chain, many effects, many
// entries whose names run into one long stretch without a zero, texture libraries with many entries
// and no images, image headers that claim huge sizes).
//
//   fuzz_seeds OUT_FOLDER [FILE.ale | FILE.txm | FILE.json]...
#include "ALEFile.h"
#include "ByteStream.h"
#include "DeepChain.h"
#include "JsonInterchange.h"
#include "TextureLibraryInfo.h"
#include "UTFReader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace sparkloom;
namespace fs = std::filesystem;

namespace {

void Write(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& file, const std::string& text) {
    Write(file, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One effect whose instances hang each below the one before.
TEffectLibrary DeepChain(int depth) {
    TEffectLibrary doc;
    doc.Nodes.push_back(std::make_unique<TFxNode>());
    doc.Nodes.back()->Basic.Name = "link";
    TEffect& e = doc.Effects.emplace_back();
    e.Name = "deep";
    test::HangChain(e, doc.Nodes[0].get(), depth, 2);
    return doc;
}

// Many small effects over a few nodes.
TEffectLibrary ManyEffects(int count) {
    TEffectLibrary doc;
    doc.Nodes.push_back(std::make_unique<TFxConeEmitter>());
    doc.Nodes.back()->Basic.Name = "e";
    doc.Nodes.push_back(std::make_unique<TFxBasicAppearance>());
    doc.Nodes.back()->Basic.Name = "a";
    for (int i = 0; i < count; ++i) {
        TEffect& e = doc.Effects.emplace_back();
        e.Name = "fx_" + std::to_string(i);
        EnsureRootInstance(e);
        auto* emitter = static_cast<TEmitterData*>(AddInstance(e, doc.Nodes[0].get()));
        emitter->Appearance = static_cast<TAppearanceData*>(AddInstance(e, doc.Nodes[1].get()));
    }
    return doc;
}

// A container of many leaves whose names all point at one stretch of bytes without a zero.
std::vector<std::uint8_t> LongNameRun(int entries) {
    TUTFFile utf;
    PTreeNode top = utf.AddChild(utf.Root(), "\\");
    for (int i = 0; i < entries; ++i)
        utf.SetData(utf.AddChild(top, "n" + std::to_string(i)), std::vector<std::uint8_t>(16, 'x'));
    std::vector<std::uint8_t> bytes = utf.SaveToBytes();
    ByteReader header(bytes);
    header.Seek(8);
    const std::uint32_t tree = header.U32();
    header.Seek(24);
    const std::uint32_t names = header.U32();
    header.Seek(36);
    const std::uint32_t data = header.U32();
    for (std::size_t i = names; i < data && i < bytes.size(); ++i) bytes[i] = 'x';
    for (std::size_t at = tree + kUTFEntrySize; at + kUTFEntrySize <= names; at += kUTFEntrySize)
        std::memset(&bytes[at + 4], 0, 4);
    return bytes;
}

// A texture library with many entries that hold no image.
std::vector<std::uint8_t> ImagelessTextures(int entries) {
    TUTFFile utf;
    PTreeNode library = utf.AddChild(utf.AddChild(utf.Root(), "\\"), kTextureLibraryEntry);
    for (int i = 0; i < entries; ++i)
        utf.AddChild(utf.AddChild(library, "t" + std::to_string(i) + ".tga"), "x");
    return utf.SaveToBytes();
}

// Image headers that promise far more pixels than their bytes hold.
void HugeHeaders(const fs::path& out) {
    std::vector<std::uint8_t> dds(128, 0);
    std::memcpy(dds.data(), "DDS ", 4);
    ByteWriter d;
    d.U32(124);
    d.U32(0x1007);
    d.U32(65535);
    d.U32(65535);
    auto head = d.Take();
    std::copy(head.begin(), head.end(), dds.begin() + 4);
    std::memcpy(&dds[84], "DXT5", 4);
    Write(out / "huge.dds", dds);
    std::vector<std::uint8_t> tga(26, 0);
    tga[2] = 2;
    tga[12] = 0xFF, tga[13] = 0xFF, tga[14] = 1, tga[16] = 32;
    Write(out / "huge.tga", tga);
    std::vector<std::uint8_t> bmp(58, 0);
    bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40;
    bmp[18] = 0, bmp[19] = 0x20, bmp[22] = 0, bmp[23] = 0x20, bmp[26] = 1, bmp[28] = 24;
    Write(out / "huge.bmp", bmp);
    const std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8192 +X 8192\n";
    WriteText(out / "huge.hdr", hdr);
}

// Every MIPS or MIP0 leaf of a texture library, one file each.
void ExtractImages(const fs::path& library, const fs::path& out) {
    TUTFFile utf;
    if (!utf.LoadFromBytes(Read(library), library.string())) return;
    int n = 0;
    std::vector<PTreeNode> pending{utf.Root()};
    while (!pending.empty()) {
        PTreeNode node = pending.back();
        pending.pop_back();
        for (PTreeNode c = node->FirstChild; c != nullptr; c = c->Next) {
            const std::string& name = c->NodeData.Name;
            if (name == "MIPS" || name == "MIP0") {
                const auto bytes = utf.LeafBytes(c);
                Write(out / (library.stem().string() + "_" + std::to_string(n++)),
                      std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            }
            pending.push_back(c);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUT_FOLDER [FILE.ale | FILE.txm | FILE.json]...\n");
        return 2;
    }
    const fs::path out = argv[1];
    for (int i = 2; i < argc; ++i) {
        const fs::path file = argv[i];
        const std::string ext = file.extension().string();
        if (ext == ".ale") {
            fs::create_directories(out / "ale");
            fs::copy_file(file, out / "ale" / file.filename(), fs::copy_options::overwrite_existing);
            TEffectLibrary doc;
            if (LoadALE(file, doc).Ok)
                WriteText(out / "json" / (file.stem().string() + ".json"), DocumentToJson(doc));
        } else if (ext == ".txm") {
            fs::create_directories(out / "txm");
            fs::copy_file(file, out / "txm" / file.filename(), fs::copy_options::overwrite_existing);
            ExtractImages(file, out / "images");
        } else if (ext == ".json") {
            fs::create_directories(out / "json");
            fs::copy_file(file, out / "json" / file.filename(), fs::copy_options::overwrite_existing);
        }
    }
    for (const auto& [name, doc] :
         {std::pair{"deep_chain.ale", DeepChain(20000)}, std::pair{"many_effects.ale", ManyEffects(3000)}}) {
        Write(out / "ale" / name, SaveALEToBytes(doc));
        WriteText(out / "json" / (fs::path(name).stem().string() + ".json"), DocumentToJson(doc));
    }
    Write(out / "utf" / "long_name_run.utf", LongNameRun(10000));
    Write(out / "txm" / "imageless.txm", ImagelessTextures(20000));
    HugeHeaders(out / "images");
    return 0;
}
