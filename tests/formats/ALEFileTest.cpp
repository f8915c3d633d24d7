/*
 * Builds effect and node library blocks byte by byte, wraps them in an .ale container and checks
 * what the reader makes of them, and what the writer gives for documents built in memory. Entries
 * and links refer to nodes by name hash and to instances by id, so the expected tree can be read
 * off the numbers in each test. Damage inside an effect must still load, with an issue reported; a
 * file that lacks a library must fail and leave the caller's document alone. The last tests save,
 * load and compare again, for very deep trees and for trees the reader had to repair.
 */
#include "DeepChain.h"
#include "Fixtures.h"
#include "JsonInterchange.h"
#include "NameHash.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace sparkloom;
using namespace sparkloom::test;

namespace {

// One instance as the block stores it. In these tests flags is 1 for the root instance and 0 for
// others, and parent is the id of the instance above, or 0x8000 for the top level: {0, E, 1, 2} is
// an instance of node "e", numbered 2, below instance 1.
struct Entry {
    std::uint32_t flags, hash, parent;
    std::int32_t id;
};

// An effect library block with one effect.
Bytes EffectBlock(const std::vector<Entry>& entries, const std::vector<std::pair<int, int>>& links,
                  float version = 1.1f, std::uint32_t linkCount = UINT32_MAX) {
    ByteWriter w;
    w.F32(version);
    w.U32(1);
    WriteString(w, "fx");
    // The header lies between the name and the entry count, so a reader that misjudges the version
    // misreads everything after the name.
    if (VersionHasHeader(version)) w.Zeros(16);
    w.U32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        w.U32(e.flags);
        w.U32(e.hash);
        w.U32(e.parent);
        w.I32(e.id);
    }
    // UINT32_MAX stands for the true number of pairs; any other value is written as given, so a
    // test can declare more links than follow.
    w.U32(linkCount == UINT32_MAX ? static_cast<std::uint32_t>(links.size()) : linkCount);
    for (auto [a, b] : links) {
        w.I32(a);
        w.I32(b);
    }
    return w.Take();
}

// Nodes named e (cone emitter), a (basic appearance) and f (gravity field).
Bytes ThreeNodes() {
    // The count must match the records below. Their order matters too: tests take doc.Nodes[0],
    // [1] and [2] as the emitter, the appearance and the field.
    NodeBlockBuilder b(3);
    b.Type("FxConeEmitter").String(prop::Node_Name.Id, "e").End();
    b.Type("FxBasicAppearance").String(prop::Node_Name.Id, "a").End();
    b.Type("FxGravityField").String(prop::Node_Name.Id, "f").End();
    return b.Take();
}

// Loads on construction without checking for success, so a test asserts result.Ok itself where it
// matters.
struct Loaded {
    TEffectLibrary doc;
    TALELoadResult result;
    Loaded(const Bytes& nodes, const Bytes& effects) {
        result = LoadALEFromBytes(AleFile(nodes, effects), "test.ale", doc);
    }
    // at() throws when the load gave no effect, which fails the test instead of reading past the
    // vector.
    TEffect& Fx() { return doc.Effects.at(0); }
    bool Reported(const std::string& text) const {
        for (const auto& i : result.Issues)
            if (i.Message.find(text) != std::string::npos) return true;
        return false;
    }
};

// These must hash the same names ThreeNodes writes, or the entries would find no node.
const std::uint32_t E = NameHash("e"), A = NameHash("a"), F = NameHash("f");

} // namespace

TEST(ALEWriter, EmptyDocumentFile) {
    const Bytes b = SaveALEToBytes(TEffectLibrary{});
    // Five tree nodes of 44 bytes: the top "\", and a folder with a leaf of the same name for each
    // of the two libraries.
    EXPECT_EQ(U32At(b, 12), 5u * 44);
    // The names take 1 + 11 + 18 = 30 characters, and two more bytes for each of the three make
    // 36. Folder and leaf share one stored name.
    EXPECT_EQ(U32At(b, 32), 36u); // "\", "ALEffectLib", "AlchemyNodeLibrary", a zero each, and one more each
    const std::size_t data = U32At(b, 36);
    // Each empty block is a 4-byte version and a 4-byte count, 16 bytes for both. The assertion
    // stops the test before the reads below could run past the end.
    ASSERT_EQ(b.size(), data + 16);
    ByteReader r(std::span<const std::uint8_t>(b).subspan(data));
    EXPECT_EQ(r.F32(), 1.1f); // effect library first
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.F32(), 1.1f);
    EXPECT_EQ(r.U32(), 0u);
    TUTFFile utf;
    ASSERT_TRUE(utf.LoadFromBytes(b, "empty.ale"));
    PTreeNode top = utf.Root()->FirstChild;
    EXPECT_EQ(top->FirstChild->NodeData.Name, "ALEffectLib");
    EXPECT_EQ(top->FirstChild->Next->NodeData.Name, "AlchemyNodeLibrary");
}

TEST(ALEWriter, EffectRecordWithRootEmitterAndAppearance) {
    TEffectLibrary doc;
    TLoadIssues issues;
    ASSERT_TRUE(ReadNodeLibrary(doc, ThreeNodes(), issues));
    TEffect fx;
    fx.Name = "fx";
    EnsureRootInstance(fx);
    // The casts hold because the node decides the kind of instance: node 0 is an emitter and node
    // 1 an appearance.
    auto* emitter = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes[0].get()));
    auto* appearance = static_cast<TAppearanceData*>(AddInstance(fx, doc.Nodes[1].get()));
    SetParent(fx, FindRootInstance(fx), emitter);
    SetParent(fx, emitter, appearance);
    // The tree and the links are separate: SetParent gives the appearance entry its parent 2,
    // while this pointer gives the pair {2, 3}.
    emitter->Appearance = appearance;
    doc.Effects.push_back(std::move(fx));
    EXPECT_EQ(WriteEffectLibrary(doc),
              EffectBlock({{1, 0xEE223B51, 0x8000, 1}, {0, E, 1, 2}, {0, A, 2, 3}}, {{2, 3}}));
}

TEST(ALEReader, ResolvesTreeAndLinks) {
    // The node library is stored second but read first, so instances find their nodes.
    Loaded r(ThreeNodes(),
             EffectBlock({{1, 0xEE223B51, 0x8000, 1}, {0, E, 1, 2}, {0, A, 2, 3}, {0, F, 0x8000, 4}},
                         {{2, 3}, {3, 4}, {3, 4}}));
    ASSERT_TRUE(r.result.Ok);
    EXPECT_TRUE(r.result.Issues.empty());
    auto& fx = r.Fx();
    EXPECT_EQ(fx.InstanceCount(), 4u);
    TEmitterData* emitter = fx.Emitters.begin()->get();
    TAppearanceData* appearance = fx.Appearances.begin()->get();
    EXPECT_EQ(emitter->Appearance, appearance);
    // The link 3 -> 4 is stored twice but adds the field once, and raises no issue.
    ASSERT_EQ(appearance->Fields.size(), 1u);
    EXPECT_EQ(appearance->Fields[0]->Id, 4);
    EXPECT_EQ(appearance->TreeNode->Parent, emitter->TreeNode.get());
    EXPECT_EQ(fx.Tree->FirstChild->Data, FindRootInstance(fx)); // the root leads the top level
    // The root and field 4, whose parent is 0x8000; the field is not moved below the root when the
    // file has one.
    EXPECT_EQ(fx.Tree->ChildCount, 2);
}

TEST(ALEReader, EffectWithoutRootGetsOne) {
    Loaded r(ThreeNodes(), EffectBlock({{0, E, 0x8000, 2}, {0, A, 2, 3}}, {}));
    auto& fx = r.Fx();
    TNodeListData* root = FindRootInstance(fx);
    ASSERT_NE(root, nullptr);
    // Ids 2, 3 and the largest signed 32-bit value are now taken, so counting up from the highest
    // id would overflow; the next new instance gets 1 instead.
    EXPECT_EQ(root->Id, 0x7FFFFFFF);
    EXPECT_EQ(fx.Tree->ChildCount, 1);
    // The emitter was stored at the top level and now hangs below the added root.
    EXPECT_EQ(fx.Emitters.begin()->get()->TreeNode->Parent, root->TreeNode.get());
    // A new instance still gets an id no other instance has.
    EXPECT_EQ(AddInstance(fx, r.doc.Nodes[2].get())->Id, 1);
}

TEST(ALEReader, VersionWithoutHeader) {
    // Skipping 16 bytes here regardless would swallow the entry count and the first entry's flags,
    // hash and parent.
    Loaded r(ThreeNodes(), EffectBlock({{1, 0xEE223B51, 0x8000, 1}, {0, E, 1, 2}}, {}, 1.0f));
    ASSERT_EQ(r.doc.Effects.size(), 1u);
    EXPECT_EQ(r.Fx().InstanceCount(), 2u);
    // The document keeps the version it was read with, and saving goes by it.
    EXPECT_EQ(r.doc.EffectLibraryVersion, 1.0f);
    // Written back without a header too.
    TEffectLibrary again;
    ASSERT_TRUE(LoadALEFromBytes(SaveALEToBytes(r.doc), "again.ale", again).Ok);
    EXPECT_EQ(again.Effects.at(0).InstanceCount(), 2u);
}

TEST(ALEReader, BadLinksAndParentsAreReportedAndSkipped) {
    Loaded r(ThreeNodes(),
             EffectBlock(
                 {{1, 0xEE223B51, 0x8000, 1}, {0, E, 1, 2}, {0, A, 77, 3}, {0, F, 1, 4}, {0, 0xABCDEF, 1, 5}},
                 {{3, 2}, {2, 4}, {2, 99}, {2, 5}}));
    ASSERT_TRUE(r.result.Ok);
    auto& fx = r.Fx();
    // None of the four links may take effect: 3 -> 2 runs from an appearance to an emitter, 2 -> 4
    // from an emitter straight to a field, 99 is no instance, and 5 has no node.
    EXPECT_EQ(fx.Emitters.begin()->get()->Appearance, nullptr);
    EXPECT_TRUE(fx.Appearances.begin()->get()->Fields.empty());
    // Parent 77 matches nothing: the instance stays at the top level.
    EXPECT_EQ(fx.Appearances.begin()->get()->TreeNode->Parent, fx.Tree.get());
    EXPECT_TRUE(r.Reported("parent id 77"));
    EXPECT_TRUE(r.Reported("link 3 -> 2"));
    EXPECT_TRUE(r.Reported("link 2 -> 99"));
    EXPECT_TRUE(r.Reported("node hash 0x00ABCDEF"));
    // An instance whose hash matches no node is kept, with a null node, rather than dropped.
    EXPECT_EQ(FindInstance(fx, 5)->Node, nullptr);
}

TEST(ALEReader, ParentLoopDoesNotCutInstancesOff) {
    // Instances 2 and 3 name each other as parent. Linked up as stored, they would form a ring
    // that nothing joins to the tree, and the walk below would count the root alone.
    Loaded r(ThreeNodes(), EffectBlock({{1, 0xEE223B51, 0x8000, 1}, {0, E, 3, 2}, {0, A, 2, 3}}, {}));
    auto& fx = r.Fx();
    // Every instance is still reachable from the tree root.
    int reachable = 0;
    // A generic lambda cannot name itself, so it is passed to itself as the first argument.
    auto count = [&](auto&& self, TEffectTreeNode* n) -> void {
        for (TEffectTreeNode* c = n->FirstChild; c; c = c->Next) {
            ++reachable;
            self(self, c);
        }
    };
    count(count, fx.Tree.get());
    EXPECT_EQ(reachable, 3);
    EXPECT_TRUE(r.Reported("lies below it"));
}

TEST(ALEReader, LinkCountLargerThanTheBytesKeepsCompleteLinks) {
    // The block declares 4 links, but 17 bytes follow the count: two whole pairs of 8 and one byte
    // over. The reader has to go by the bytes present, not by the count.
    Bytes block = EffectBlock({{1, 0xEE223B51, 0x8000, 1}, {0, E, 1, 2}, {0, A, 1, 3}, {0, F, 1, 4}},
                              {{2, 3}, {3, 4}}, 1.1f, 4);
    block.push_back(7); // a stray byte of a third link
    Loaded r(ThreeNodes(), block);
    ASSERT_TRUE(r.result.Ok);
    EXPECT_EQ(r.Fx().InstanceCount(), 4u);
    EXPECT_NE(r.Fx().Emitters.begin()->get()->Appearance, nullptr);
    EXPECT_EQ(r.Fx().Appearances.begin()->get()->Fields.size(), 1u);
    EXPECT_TRUE(r.Reported("declares 4 links but holds only 2"));
}

TEST(LoadALE, FailureLeavesTheDocumentUntouched) {
    TempDir dir;
    TEffectLibrary doc;
    // A marker: all cases load into this same document, so a load that clears or fills it before
    // failing shows up at once.
    doc.Effects.emplace_back().Name = "precious";

    auto writeFile = [&](const std::string& name, const Bytes& bytes) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before LoadALE opens it.
        std::ofstream(dir.Path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return dir.Path / name;
    };
    // The effect library folder has no leaf with data, while the node library is complete (eight
    // zero bytes: version 0, no nodes), so the error must name the effect library.
    TUTFFile noLeaf;
    PTreeNode top = noLeaf.AddChild(noLeaf.Root(), "\\");
    noLeaf.AddChild(top, "ALEffectLib");
    noLeaf.SetData(noLeaf.AddChild(noLeaf.AddChild(top, "AlchemyNodeLibrary"), "AlchemyNodeLibrary"),
                   {0, 0, 0, 0, 0, 0, 0, 0});
    // A well-formed container with neither library; the error names the node library, the first
    // one needed.
    TUTFFile texture;
    texture.SetData(
        texture.AddChild(texture.AddChild(texture.AddChild(texture.Root(), "\\"), "Texture library"), "x"),
        {1});

    const struct {
        std::filesystem::path file;
        const char* words;
    } cases[] = {
        {writeFile("text.ale", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}), "not a UTF file"},
        {writeFile("noleaf.ale", noLeaf.SaveToBytes()), "\"ALEffectLib\""},
        {writeFile("texture.ale", texture.SaveToBytes()), "\"AlchemyNodeLibrary\""},
        {dir.Path / "missing.ale", "missing.ale"},
    };
    for (const auto& c : cases) {
        TALELoadResult r = LoadALE(c.file, doc);
        EXPECT_FALSE(r.Ok) << c.file;
        EXPECT_NE(r.Error.find(c.words), std::string::npos) << r.Error;
        ASSERT_EQ(doc.Effects.size(), 1u);
        EXPECT_EQ(doc.Effects[0].Name, "precious");
    }
}

TEST(SaveALE, FailureLeavesTheOldFileIntact) {
    TempDir dir;
    const auto target = dir.Path / "effect.ale";
    TEffectLibrary doc;
    SaveALE(target, doc);
    const Bytes before = ReadWholeFile(target);

    auto node = std::make_unique<TFxCubeEmitter>();
    // More points than the format can hold for one key, so the writer throws. The old file must
    // survive this byte for byte.
    node->Cube.Width.Keys[0].Points.resize(70000);
    doc.Nodes.push_back(std::move(node));
    EXPECT_THROW(SaveALE(target, doc), TWriteLimitError);
    EXPECT_EQ(ReadWholeFile(target), before);
    EXPECT_THROW(SaveALE(dir.Path / "no-such-folder" / "x.ale", TEffectLibrary{}), TFileError);
    // No temporary files are left behind.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.Path), std::filesystem::directory_iterator()),
        1);
}

TEST(ALEFileDeepTree, AChainHundredsOfThousandsDeepLoadsAndSavesUnchanged) {
    // Every instance below the one before: reading, writing and copying must not recurse or walk up
    // the tree for each instance.
    constexpr std::int32_t kDepth = 150'000;
    TEffectLibrary doc;
    doc.Nodes.push_back(std::make_unique<TFxNode>());
    doc.Nodes.back()->Basic.Name = "link";
    TEffect& e = doc.Effects.emplace_back();
    e.Name = "deep";
    // The root has id 1, so the chain starts at 2. HangChain passes over 32768, which makes the
    // last id 150,002, or kDepth + 2, instead of 150,001.
    HangChain(e, doc.Nodes[0].get(), kDepth, 2);

    const std::vector<std::uint8_t> bytes = SaveALEToBytes(doc);
    TEffectLibrary loaded;
    const TALELoadResult result = LoadALEFromBytes(bytes, "deep.ale", loaded);
    ASSERT_TRUE(result.Ok);
    EXPECT_TRUE(result.Issues.empty());
    ASSERT_EQ(loaded.Effects.size(), 1u);
    // The deepest instance still hangs kDepth levels below the root.
    const TNodeListData* deepest = FindInstance(loaded.Effects[0], kDepth + 2);
    ASSERT_NE(deepest, nullptr);
    std::int32_t depth = 0;
    for (const TEffectTreeNode* n = deepest->TreeNode.get(); n->Parent != nullptr; n = n->Parent) ++depth;
    // The steps lead up through the chain to the root instance, and one more to the tree's own
    // root, which is no instance.
    EXPECT_EQ(depth, kDepth + 1);
    EXPECT_EQ(WriteEffectLibrary(loaded),
              WriteEffectLibrary(doc)); // the container carries the time of saving
}

TEST(ALEFileDeepTree, AnInstanceNumbered32768KeepsItsChildrenOrTheSaveSaysWhy) {
    // The parent field reads 0x8000 as the top level.
    TEffectLibrary doc;
    doc.Nodes.push_back(std::make_unique<TFxNode>());
    doc.Nodes.back()->Basic.Name = "n";
    TEffect& e = doc.Effects.emplace_back();
    e.Name = "fx";
    EnsureRootInstance(e);
    // The id is 32768 itself, so a child's parent field would read as the top level and the child
    // would lose its place. Saving has to refuse this.
    TNodeListData* parent = CreateInstance(e, doc.Nodes[0].get(), kTopLevelParentId);
    TNodeListData* child = CreateInstance(e, doc.Nodes[0].get(), 40000);
    ASSERT_TRUE(SetParent(e, parent, child));
    try {
        SaveALEToBytes(doc);
        FAIL() << "saved a tree the file cannot hold";
    } catch (const TWriteLimitError& error) {
        EXPECT_NE(std::string(error.what()).find("instance 32768 has children"), std::string::npos)
            << error.what();
    }
    // Ids 1, 32768 and 40000 become 1, 2 and 3, so the child is now 3 and its parent 2, which the
    // file can express.
    CloseIdGaps(e);
    TEffectLibrary loaded;
    ASSERT_TRUE(LoadALEFromBytes(SaveALEToBytes(doc), "fx.ale", loaded).Ok);
    EXPECT_EQ(FindInstance(loaded.Effects[0], 3)->TreeNode->Parent->Data->Id, 2);
}

TEST(ALERoundTrip, DamagedTreesTheReaderAcceptsComeBackAsTheyWereRead) {
    // Load, save and load again must give the document the first load gave, with nothing reported
    // the second time but what the damage itself still shows.
    const std::uint32_t R = 0xEE223B51, top = 0x8000;
    // With a repeated id, a parent or link such as 5 could mean either instance; the saved file
    // must lead the reader to the same choice again.
    const struct {
        const char* Name;
        std::vector<Entry> Entries;
        std::vector<std::pair<int, int>> Links;
    } cases[] = {
        {"repeated id, field before emitter",
         {{1, R, top, 1}, {0, F, 1, 5}, {0, E, 1, 5}, {0, A, 5, 6}},
         {{5, 6}}},
        {"repeated id, appearance first",
         {{1, R, top, 1}, {0, A, 1, 2}, {0, E, 1, 2}, {0, F, 2, 3}},
         {{2, 3}}},
        {"two instances in a loop", {{1, R, top, 1}, {0, E, 3, 2}, {0, A, 2, 3}}, {{2, 3}}},
        {"below itself", {{1, R, top, 1}, {0, E, 2, 2}, {0, A, 2, 3}}, {{2, 3}}},
        {"unknown parent", {{1, R, top, 1}, {0, E, 9, 2}, {0, A, 2, 3}}, {{2, 3}}},
        {"no root", {{0, E, top, 2}, {0, A, 2, 3}}, {{2, 3}}},
        {"node missing", {{1, R, top, 1}, {0, 0x1234, 1, 2}, {0, A, 2, 3}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Loaded first(ThreeNodes(), EffectBlock(c.Entries, c.Links));
        ASSERT_TRUE(first.result.Ok);
        TEffectLibrary again;
        ASSERT_TRUE(LoadALEFromBytes(SaveALEToBytes(first.doc), "again.ale", again).Ok);
        // Comparing the JSON covers the whole document at once, so a repair that changes on the
        // second load shows wherever it happens.
        EXPECT_EQ(DocumentToJson(again), DocumentToJson(first.doc));
    }
}
