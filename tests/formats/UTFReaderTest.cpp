#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace sparkloom;
using namespace sparkloom::test;

namespace {

Bytes SmallTree() {
    TUTFFile utf;
    PTreeNode top = utf.AddChild(utf.Root(), "\\");
    utf.SetData(utf.AddChild(top, "a"), {1, 2, 3, 4, 5});
    return utf.SaveToBytes();
}

} // namespace

TEST(UTFWriter, SmallTreeLayout) {
    const Bytes b = SmallTree();
    ASSERT_EQ(b.size(), 160u);
    EXPECT_EQ(U32At(b, 0), kUTFSignature);
    EXPECT_EQ(U32At(b, 4), kUTFVersion);
    EXPECT_EQ(U32At(b, 8), 56u);   // tree block
    EXPECT_EQ(U32At(b, 12), 88u);  // two entries
    EXPECT_EQ(U32At(b, 20), 44u);  // entry size
    EXPECT_EQ(U32At(b, 24), 144u); // names block
    EXPECT_EQ(U32At(b, 28), 8u);   // allocated
    EXPECT_EQ(U32At(b, 32), 6u);   // used: "\\\0a\0" plus one zero per name
    EXPECT_EQ(U32At(b, 36), 152u); // data block
    const Bytes names(b.begin() + 144, b.begin() + 152);
    EXPECT_EQ(names, (Bytes{'\\', 0, 'a', 0, 0, 0, 0, 0}));
    // The root entry: inner, its child right after it.
    EXPECT_EQ(U32At(b, 56 + 0), 0u);
    EXPECT_EQ(U32At(b, 56 + 8), kUTFInnerFlags);
    EXPECT_EQ(U32At(b, 56 + 16), 44u);
    // The leaf: name offset 2, data offset 0, allocated 8, size 5, uncompressed 5.
    const std::size_t leaf = 56 + 44;
    EXPECT_EQ(U32At(b, leaf + 4), 2u);
    EXPECT_EQ(U32At(b, leaf + 8), kUTFLeafFlags);
    EXPECT_EQ(U32At(b, leaf + 16), 0u);
    EXPECT_EQ(U32At(b, leaf + 20), 8u);
    EXPECT_EQ(U32At(b, leaf + 24), 5u);
    EXPECT_EQ(U32At(b, leaf + 28), 5u);
    EXPECT_EQ(Bytes(b.begin() + 152, b.end()), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(UTFReader, ReadsBackWhatWasWritten) {
    TUTFFile utf;
    ASSERT_TRUE(utf.LoadFromBytes(SmallTree(), "small.utf")) << utf.LastError();
    EXPECT_EQ(utf.Root()->NodeData.Name, "StartNode");
    PTreeNode top = utf.Root()->FirstChild;
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->NodeData.Name, "\\");
    EXPECT_EQ(top->Next, nullptr);
    PTreeNode leaf = top->FirstChild;
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->NodeData.Name, "a");
    EXPECT_EQ(leaf->NodeData.Size, 5u);
    auto bytes = utf.LeafBytes(leaf);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{1, 2, 3, 4, 5}));
}

TEST(UTFWriter, SharedNamesAreStoredOnceAndSiblingsChain) {
    TUTFFile utf;
    PTreeNode top = utf.AddChild(utf.Root(), "\\");
    PTreeNode a = utf.AddChild(top, "Texture library");
    PTreeNode b = utf.AddChild(top, "Other");
    utf.SetData(utf.AddChild(a, "MIPS"), {1});
    utf.SetData(utf.AddChild(b, "MIPS"), {2});
    const Bytes bytes = utf.SaveToBytes();
    // Entries in walk order: \, Texture library, MIPS, Other, MIPS.
    const std::size_t firstMips = 56 + 2 * 44, secondMips = 56 + 4 * 44;
    EXPECT_EQ(U32At(bytes, firstMips + 4), U32At(bytes, secondMips + 4));
    EXPECT_EQ(U32At(bytes, 56 + 44), 3u * 44); // "Texture library" chains to "Other"

    TUTFFile back;
    ASSERT_TRUE(back.LoadFromBytes(bytes, "shared.utf"));
    PTreeNode other = TUTFFile::FindChild(back.Root()->FirstChild->FirstChild, "OTHER");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(back.LeafBytes(other->FirstChild)[0], 2);
    EXPECT_NE(TUTFFile::FindChild(back.Root()->FirstChild->FirstChild, "texture LIBRARY"), nullptr);
    EXPECT_EQ(TUTFFile::FindChild(back.Root()->FirstChild->FirstChild, "Texture"), nullptr);
}

TEST(UTFReader, FlagsDecideLeafInnerOrNeither) {
    const struct {
        std::uint32_t flags;
        std::uint32_t childOffset;
        bool leaf;
        bool hasChildren;
    } cases[] = {
        {0x10, 44, false, true},  // inner with its child
        {0x10, 0, false, false},  // inner without a child offset
        {0x180, 0, true, false},  // leaf flag in the low byte with other bits set
        {0x11, 44, false, false}, // neither: childless, no data
    };
    for (const auto& c : cases) {
        Bytes b = SmallTree();
        const std::size_t root = 56;
        for (int i = 0; i < 4; ++i) {
            b[root + 8 + i] = static_cast<std::uint8_t>(c.flags >> (8 * i));
            b[root + 16 + i] = static_cast<std::uint8_t>(c.childOffset >> (8 * i));
        }
        TUTFFile utf;
        ASSERT_TRUE(utf.LoadFromBytes(b, "flags.utf")) << c.flags << ": " << utf.LastError();
        PTreeNode top = utf.Root()->FirstChild;
        EXPECT_EQ(top->NodeData.IsLeaf, c.leaf) << c.flags;
        EXPECT_EQ(top->FirstChild != nullptr, c.hasChildren) << c.flags;
    }
}

TEST(UTFReader, NamesBlockMayLieAnywhere) {
    // Move the names block behind the data block: offsets are followed, not assumed.
    Bytes b = SmallTree();
    Bytes names(b.begin() + 144, b.begin() + 152);
    b.insert(b.end(), names.begin(), names.end());
    const std::uint32_t namesAt = static_cast<std::uint32_t>(b.size() - names.size());
    for (int i = 0; i < 4; ++i) b[24 + i] = static_cast<std::uint8_t>(namesAt >> (8 * i));
    std::fill(b.begin() + 144, b.begin() + 152, 0xEE);
    TUTFFile utf;
    ASSERT_TRUE(utf.LoadFromBytes(b, "late-names.utf"));
    EXPECT_EQ(utf.Root()->FirstChild->FirstChild->NodeData.Name, "a");
}

TEST(UTFReader, NotUtfAndDamagedGetDifferentMessages) {
    TUTFFile utf;
    EXPECT_FALSE(utf.LoadFromBytes(Bytes{'R', 'I', 'F', 'F', 1, 0, 0, 0, 0, 0}, "song.wav"));
    EXPECT_EQ(utf.Status(), TUTFStatus::NotUTF);
    EXPECT_NE(utf.LastError().find("song.wav"), std::string::npos);
    EXPECT_NE(utf.LastError().find("not a UTF file"), std::string::npos);

    struct Patch {
        std::size_t at;
        std::uint32_t value;
    };
    const struct {
        const char* what;
        std::vector<Patch> patches;
    } damage[] = {
        {"sibling chain loops to itself", {{56 + 44 + 0, 44}}},
        {"child offset loops to the entry itself", {{56 + 44 + 8, 0x10}, {56 + 44 + 16, 44}}},
        {"entry beyond the end", {{56 + 16, 4000}}},
        {"name beyond the end", {{56 + 44 + 4, 100000}}},
        {"leaf data beyond the end", {{56 + 44 + 24, 1000}}},
        {"tree block beyond the end", {{8, 1u << 30}}},
    };
    for (const auto& d : damage) {
        Bytes b = SmallTree();
        for (const auto& p : d.patches)
            for (int i = 0; i < 4; ++i) b[p.at + i] = static_cast<std::uint8_t>(p.value >> (8 * i));
        EXPECT_FALSE(utf.LoadFromBytes(b, "broken.ale")) << d.what;
        EXPECT_EQ(utf.Status(), TUTFStatus::Damaged) << d.what;
        EXPECT_NE(utf.LastError().find("broken.ale"), std::string::npos) << d.what;
        EXPECT_NE(utf.LastError().find("damaged"), std::string::npos) << d.what;
        EXPECT_EQ(utf.Root()->FirstChild, nullptr) << d.what;
    }
    Bytes shortHeader = SmallTree();
    shortHeader.resize(30);
    EXPECT_FALSE(utf.LoadFromBytes(shortHeader, "short.ale"));
    EXPECT_EQ(utf.Status(), TUTFStatus::Damaged);
}

TEST(UTFReader, MissingFileThrowsWithItsName) {
    TUTFFile utf;
    try {
        utf.LoadFromFile("/nonexistent/folder/effect.ale");
        FAIL() << "no exception";
    } catch (const TFileError& e) {
        EXPECT_NE(std::string(e.what()).find("effect.ale"), std::string::npos);
    }
}
