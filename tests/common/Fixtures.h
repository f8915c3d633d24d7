#pragma once
// Small builders for the bytes that format tests feed to the readers, so each fixture shows the
// exact fault it covers.

#include "ALEFile.h"
#include "AtomicFile.h"
#include "ByteStream.h"
#include "EffectLibraryBlock.h"
#include "NodeLibraryBlock.h"
#include "UTFReader.h"
#include "ValueCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sparkloom::test {

using Bytes = std::vector<std::uint8_t>;

/// A node library block under construction: version, count, then records written by hand.
struct NodeBlockBuilder {
    ByteWriter out;
    NodeBlockBuilder(std::uint32_t count, float version = 1.1f) {
        out.F32(version);
        out.U32(count);
    }
    NodeBlockBuilder& Type(const std::string& name) {
        WriteString(out, name);
        return *this;
    }
    NodeBlockBuilder& Head(std::uint16_t type, std::uint32_t id) {
        out.U16(type);
        out.U32(id);
        return *this;
    }
    NodeBlockBuilder& String(std::uint32_t id, const std::string& s) {
        Head(0x103, id);
        WriteString(out, s);
        return *this;
    }
    NodeBlockBuilder& Single(std::uint32_t id, float v) {
        Head(3, id);
        out.F32(v);
        return *this;
    }
    NodeBlockBuilder& End() {
        out.U16(0);
        return *this;
    }
    Bytes Take() { return out.Take(); }
};

/// An .ale file holding the two blocks as given.
inline Bytes AleFile(const Bytes& nodeBlock, const Bytes& effectBlock) {
    TUTFFile utf;
    PTreeNode top = utf.AddChild(utf.Root(), "\\");
    utf.SetData(utf.AddChild(utf.AddChild(top, kEffectLibraryName), kEffectLibraryName), effectBlock);
    utf.SetData(utf.AddChild(utf.AddChild(top, kNodeLibraryName), kNodeLibraryName), nodeBlock);
    return utf.SaveToBytes();
}

inline std::uint32_t U32At(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

inline std::filesystem::path CorpusDir() { return SPARKLOOM_CORPUS_DIR; }

/// Every .ale file of the corpus, sorted; empty when the folder is absent.
inline std::vector<std::filesystem::path> CorpusEffectFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(CorpusDir() / "ale", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".ale") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

/// A fresh folder below the system temp folder, removed with the object.
struct TempDir {
    std::filesystem::path Path;
    TempDir() {
        Path = std::filesystem::temp_directory_path() /
               ("sparkloom-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(Path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
};

} // namespace sparkloom::test
