/*
 * Checks TUTFFile in both directions: the bytes that SaveToBytes lays out, the trees that
 * LoadFromBytes builds from them, and the status and message left by a refused load. SmallTree
 * supplies a small file whose layout one test pins down byte by byte; other tests overwrite single
 * fields of it at those offsets. Files that need odd names or offsets are put together by
 * HandWrittenUtf, which bypasses the writer. Offsets inside a file count from the start of their
 * block, so the tests add the block's own position, such as 56 for the tree.
 */
#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace sparkloom;
using namespace sparkloom::test;

namespace {

// Gives 160 bytes: a header of 56, the entry "\\" at 56, the leaf "a" at 100, names at 144 and
// data at 152. Tests below patch fields by these positions, so a change to this tree moves what
// they hit.
Bytes SmallTree() {
    TUTFFile utf;
    PTreeNode top = utf.AddChild(utf.Root(), "\\");
    utf.SetData(utf.AddChild(top, "a"), {1, 2, 3, 4, 5});
    return utf.SaveToBytes();
}

} // namespace

TEST(UTFWriter, SmallTreeLayout) {
    const Bytes b = SmallTree();
    // Has to stop the test on failure, since the reads below go to fixed offsets.
    ASSERT_EQ(b.size(), 160u);
    EXPECT_EQ(U32At(b, 0), kUTFSignature);
    EXPECT_EQ(U32At(b, 4), kUTFVersion);
    EXPECT_EQ(U32At(b, 8), 56u);   // tree block
    EXPECT_EQ(U32At(b, 12), 88u);  // two entries
    EXPECT_EQ(U32At(b, 20), 44u);  // entry size
    EXPECT_EQ(U32At(b, 24), 144u); // names block
    // Six used bytes get an allocation of eight, which puts the data block at 144 + 8 = 152.
    EXPECT_EQ(U32At(b, 28), 8u);   // allocated
    EXPECT_EQ(U32At(b, 32), 6u);   // used: "\\\0a\0" plus one zero per name
    EXPECT_EQ(U32At(b, 36), 152u); // data block
    const Bytes names(b.begin() + 144, b.begin() + 152);
    EXPECT_EQ(names, (Bytes{'\\', 0, 'a', 0, 0, 0, 0, 0}));
    // The root entry: inner, its child right after it.
    EXPECT_EQ(U32At(b, 56 + 0), 0u);
    EXPECT_EQ(U32At(b, 56 + 8), kUTFInnerFlags);
    // The child offset counts bytes from the start of the tree block: 44 is the second entry, at
    // 56 + 44 = 100 in the file.
    EXPECT_EQ(U32At(b, 56 + 16), 44u);
    // The leaf: name offset 2, data offset 0, allocated 8, size 5, uncompressed 5.
    const std::size_t leaf = 56 + 44;
    // Counts from the start of the names block: '\\' and its zero fill bytes 0 and 1.
    EXPECT_EQ(U32At(b, leaf + 4), 2u);
    EXPECT_EQ(U32At(b, leaf + 8), kUTFLeafFlags);
    EXPECT_EQ(U32At(b, leaf + 16), 0u);
    EXPECT_EQ(U32At(b, leaf + 20), 8u);
    EXPECT_EQ(U32At(b, leaf + 24), 5u);
    EXPECT_EQ(U32At(b, leaf + 28), 5u);
    // Five bytes of data are padded with zeros to the eight allocated; the size field of 5 is what
    // keeps the padding out of the leaf when it is read.
    EXPECT_EQ(Bytes(b.begin() + 152, b.end()), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(UTFReader, ReadsBackWhatWasWritten) {
    TUTFFile utf;
    ASSERT_TRUE(utf.LoadFromBytes(SmallTree(), "small.utf")) << utf.LastError();
    // The start node belongs to the object and is not stored: the file has two entries, and the
    // first of them, "\\", becomes its child.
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
    // Equal name offsets mean that both entries point at one stored "MIPS".
    EXPECT_EQ(U32At(bytes, firstMips + 4), U32At(bytes, secondMips + 4));
    EXPECT_EQ(U32At(bytes, 56 + 44), 3u * 44); // "Texture library" chains to "Other"

    TUTFFile back;
    ASSERT_TRUE(back.LoadFromBytes(bytes, "shared.utf"));
    // FindChild is given the first node of a sibling chain, not the parent: the argument here is
    // "Texture library", and "Other" is found as its sibling.
    PTreeNode other = TUTFFile::FindChild(back.Root()->FirstChild->FirstChild, "OTHER");
    ASSERT_NE(other, nullptr);
    // The shared name does not mix up the data: this leaf holds its own 2, not the 1 of the first
    // "MIPS".
    EXPECT_EQ(back.LeafBytes(other->FirstChild)[0], 2);
    EXPECT_NE(TUTFFile::FindChild(back.Root()->FirstChild->FirstChild, "texture LIBRARY"), nullptr);
    // Case is ignored but the whole name has to match; a beginning is not enough.
    EXPECT_EQ(TUTFFile::FindChild(back.Root()->FirstChild->FirstChild, "Texture"), nullptr);
}

TEST(UTFReader, FlagsDecideLeafInnerOrNeither) {
    const struct {
        std::uint32_t flags;
        // Written to the field at 16, which holds a child offset in an inner entry and a data
        // offset in a leaf.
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
        // Patches the "\\" entry with the lowest byte first: flags 0x180 become the bytes 0x80,
        // 0x01, 0, 0.
        for (int i = 0; i < 4; ++i) {
            b[root + 8 + i] = static_cast<std::uint8_t>(c.flags >> (8 * i));
            b[root + 16 + i] = static_cast<std::uint8_t>(c.childOffset >> (8 * i));
        }
        TUTFFile utf;
        // Flags that name neither kind are accepted as well: such an entry loads without children
        // or data, and its child offset of 44 is not followed.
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
    // The copy is appended to 160 bytes, so the names now start at 168 - 8 = 160.
    const std::uint32_t namesAt = static_cast<std::uint32_t>(b.size() - names.size());
    for (int i = 0; i < 4; ++i) b[24 + i] = static_cast<std::uint8_t>(namesAt >> (8 * i));
    // Wipes the old place, so a reader that expects the names right behind the tree cannot come up
    // with "a".
    std::fill(b.begin() + 144, b.begin() + 152, 0xEE);
    TUTFFile utf;
    ASSERT_TRUE(utf.LoadFromBytes(b, "late-names.utf"));
    EXPECT_EQ(utf.Root()->FirstChild->FirstChild->NodeData.Name, "a");
}

TEST(UTFReader, NotUtfAndDamagedGetDifferentMessages) {
    // One object serves all the loads below, so each of them also has to replace the status,
    // message and tree of the load before.
    TUTFFile utf;
    EXPECT_FALSE(utf.LoadFromBytes(Bytes{'R', 'I', 'F', 'F', 1, 0, 0, 0, 0, 0}, "song.wav"));
    EXPECT_EQ(utf.Status(), TUTFStatus::NotUTF);
    EXPECT_NE(utf.LastError().find("song.wav"), std::string::npos);
    EXPECT_NE(utf.LastError().find("not a UTF file"), std::string::npos);

    // One 32-bit field of SmallTree to overwrite; 56 is the "\\" entry and 56 + 44 the leaf.
    struct Patch {
        std::size_t at;
        std::uint32_t value;
    };
    const struct {
        const char* what;
        // A list, because one kind of damage can take two fields: the leaf must first become an
        // inner entry (0x10) before its field at 16 counts as a child offset that can loop.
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
        // A fresh copy per case, so that the damage does not add up.
        Bytes b = SmallTree();
        for (const auto& p : d.patches)
            for (int i = 0; i < 4; ++i) b[p.at + i] = static_cast<std::uint8_t>(p.value >> (8 * i));
        EXPECT_FALSE(utf.LoadFromBytes(b, "broken.ale")) << d.what;
        EXPECT_EQ(utf.Status(), TUTFStatus::Damaged) << d.what;
        EXPECT_NE(utf.LastError().find("broken.ale"), std::string::npos) << d.what;
        EXPECT_NE(utf.LastError().find("damaged"), std::string::npos) << d.what;
        // A refused load leaves no half-read tree behind, even where the first entry itself was
        // intact.
        EXPECT_EQ(utf.Root()->FirstChild, nullptr) << d.what;
    }
    Bytes shortHeader = SmallTree();
    // The signature survives but the 56-byte header is cut, so this is a damaged UTF file; the ten
    // bytes of song.wav, shorter still, failed on their signature and were no UTF file at all.
    shortHeader.resize(30);
    EXPECT_FALSE(utf.LoadFromBytes(shortHeader, "short.ale"));
    EXPECT_EQ(utf.Status(), TUTFStatus::Damaged);
}

TEST(UTFReader, MissingFileThrowsWithItsName) {
    TUTFFile utf;
    try {
        utf.LoadFromFile("/nonexistent/folder/effect.ale");
        // Reached when the call returns; an exception of another type is not caught here and fails
        // the test too.
        FAIL() << "no exception";
    } catch (const TFileError& e) {
        EXPECT_NE(std::string(e.what()).find("effect.ale"), std::string::npos);
    }
}

namespace {

/// A tree entry written by hand: a leaf unless flags say otherwise.
struct REntry {
    // ChildOrData is a single field whose meaning depends on Flags, and Size is written to all
    // three size fields of the entry.
    std::uint32_t Next = 0, NameOffset = 0, Flags = kUTFLeafFlags, ChildOrData = 0, Size = 0;
};

/// A UTF file laid out by hand: header, the entries, the names block as given, the data block.
Bytes HandWrittenUtf(const std::vector<REntry>& entries, const Bytes& names, const Bytes& data = {}) {
    const auto treeSize = static_cast<std::uint32_t>(entries.size() * kUTFEntrySize);
    const std::uint32_t namesAt = kUTFHeaderSize + treeSize;
    const auto namesSize = static_cast<std::uint32_t>(names.size());
    ByteWriter w;
    for (std::uint32_t v : {kUTFSignature, kUTFVersion, kUTFHeaderSize, treeSize, 0u, kUTFEntrySize, namesAt,
                            namesSize, namesSize, namesAt + namesSize})
        w.U32(v);
    // Ten values of four bytes and these 16 zeros make up the 56 bytes of the header.
    w.Zeros(16);
    for (const REntry& e : entries) {
        for (std::uint32_t v : {e.Next, e.NameOffset, e.Flags, 0u, e.ChildOrData, e.Size, e.Size, e.Size})
            w.U32(v);
        // Eight values of four bytes and these 12 zeros make up the 44 bytes of an entry.
        w.Zeros(12);
    }
    w.Bytes(names);
    w.Bytes(data);
    return w.Take();
}

/// count top-level leaves chained as siblings, each naming the bytes at nameOffset.
std::vector<REntry> Siblings(std::uint32_t count, std::uint32_t nameOffset) {
    std::vector<REntry> entries(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Byte offsets from the start of the tree, with 0 ending the chain: three siblings get 44,
        // 88 and 0.
        entries[i].Next = i + 1 < count ? (i + 1) * kUTFEntrySize : 0;
        entries[i].NameOffset = nameOffset;
    }
    return entries;
}

// The zero comes on top of the n characters: 7 with a zero give a block of 8 bytes, so offset 8 is
// the first one outside it.
Bytes Repeated(char c, std::size_t n, bool zero) {
    Bytes b(n, static_cast<std::uint8_t>(c));
    if (zero) b.push_back(0);
    return b;
}

} // namespace

TEST(UTFReader, NamesEndWithinTheNamesBlockAndTheLengthLimit) {
    const struct {
        const char* What;
        Bytes File;
        const char* Error; // nullptr: the file loads
    } cases[] = {
        // Many entries pointing into one long run without a zero once cost memory and time in
        // proportion to entries times run length.
        {"a thousand entries in a run without a zero",
         HandWrittenUtf(Siblings(1000, 0), Repeated('A', 20000, false)), "longer than 255 bytes"},
        {"the longest name allowed", HandWrittenUtf(Siblings(2, 0), Repeated('A', 255, true)), nullptr},
        {"one byte longer", HandWrittenUtf(Siblings(2, 0), Repeated('A', 256, true)),
         "longer than 255 bytes"},
        {"the zero only in the data block", HandWrittenUtf(Siblings(1, 0), Repeated('A', 8, false), Bytes(8)),
         "not ended by a zero byte within the names block"},
        {"names running to the end of the file", HandWrittenUtf(Siblings(1, 2), Repeated('A', 8, false)),
         "not ended by a zero byte within the names block"},
        {"a name offset at the data block", HandWrittenUtf(Siblings(1, 8), Repeated('A', 7, true), Bytes(8)),
         "name beyond the names block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TUTFFile utf;
        const bool loaded = utf.LoadFromBytes(c.File, "names.utf");
        if (c.Error == nullptr) {
            ASSERT_TRUE(loaded) << utf.LastError();
            // The limit of 255 counts the characters without the zero that ends them.
            EXPECT_EQ(utf.Root()->FirstChild->NodeData.Name.size(), kUTFMaxNameLength);
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(utf.Status(), TUTFStatus::Damaged);
        EXPECT_NE(utf.LastError().find(c.Error), std::string::npos) << utf.LastError();
        // The tree starts at 56 and the name offset is the second field of an entry, hence 60. The
        // bad name is thus reported at the first entry that uses it, before the rest of the chain
        // matters.
        EXPECT_NE(utf.LastError().find("(byte 60)"), std::string::npos) << "the first entry's name field";
    }
}

TEST(UTFReader, EntriesNamingTheSameBytesShareThem) {
    // Two entries at one name, a third at the tail of it: every name views the names block.
    const std::string names = "Frame count";
    std::vector<REntry> entries = Siblings(3, 0);
    // Skips the six bytes of "Frame " and leaves "count", ended by the same zero.
    entries[2].NameOffset = 6;
    TUTFFile utf;
    ASSERT_TRUE(
        utf.LoadFromBytes(HandWrittenUtf(entries, Bytes(names.begin(), names.end() + 1)), "shared.utf"))
        << utf.LastError();
    PTreeNode first = utf.Root()->FirstChild;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->Next, nullptr);
    ASSERT_NE(first->Next->Next, nullptr);
    EXPECT_EQ(first->NodeData.Name, "Frame count");
    EXPECT_EQ(first->Next->NodeData.Name, "Frame count");
    EXPECT_EQ(first->Next->Next->NodeData.Name, "count");
    // Compares addresses, not text: equal pointers show that the name was not copied per entry.
    EXPECT_EQ(first->Next->NodeData.Name.View().data(), first->NodeData.Name.View().data());
    EXPECT_EQ(first->Next->Next->NodeData.Name.View().data(), first->NodeData.Name.View().data() + 6);
}

TEST(UTFWriter, NamesTheReaderWouldRefuseAreNotWritten) {
    // One length on each side of the limit, 255 and 256.
    for (const std::size_t length : {kUTFMaxNameLength, kUTFMaxNameLength + 1}) {
        SCOPED_TRACE(length);
        TUTFFile utf;
        utf.AddChild(utf.AddChild(utf.Root(), "\\"), std::string(length, 'n'));
        if (length > kUTFMaxNameLength) {
            // The tree itself takes the long name; it is the save that refuses it.
            EXPECT_THROW(utf.SaveToBytes(), std::range_error);
            continue;
        }
        TUTFFile back;
        ASSERT_TRUE(back.LoadFromBytes(utf.SaveToBytes(), "long.utf")) << back.LastError();
        EXPECT_EQ(back.Root()->FirstChild->FirstChild->NodeData.Name, std::string(length, 'n'));
    }
}
