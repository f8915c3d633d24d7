// The undo history's entries share the nodes and effects an edit left as it was: bit for bit the same,
// so that undo and redo give back exactly the documents they were taken from, and an entry costs what
// its edit changed.

#include "ALEStore.h"
#include "ParticleSystem.h"
#include "EffectEditing.h"
#include "EffectLibraryBlock.h"
#include "NodeLibraryBlock.h"
#include "SharedDocument.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace sparkloom;

namespace {

// 100 basic appearances "n0" .. "n99" and ten effects, effect k using nodes 10k .. 10k + 1 (an emitter
// node "em<k>" of its own feeding the appearance 10k, a field the appearance 10k + 1).
TEffectLibrary Document() {
    TEffectLibrary doc;
    for (int i = 0; i < 100; ++i) {
        auto node = std::make_unique<TFxBasicAppearance>();
        node->Basic.Name = "n" + std::to_string(i);
        node->BasicApp.Size.Keys[0].AddValue(0.5f, static_cast<float>(i));
        doc.Nodes.push_back(std::move(node));
    }
    for (int k = 0; k < 10; ++k) {
        auto emitter = std::make_unique<TFxConeEmitter>();
        emitter->Basic.Name = "em" + std::to_string(k);
        doc.Nodes.push_back(std::move(emitter));
        TEffect& fx = doc.Effects.emplace_back();
        fx.Name = "fx" + std::to_string(k);
        EnsureRootInstance(fx);
        auto* e = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes.back().get()));
        e->Appearance = static_cast<TAppearanceData*>(AddInstance(fx, doc.Nodes[static_cast<std::size_t>(10 * k)].get()));
        AddInstance(fx, doc.Nodes[static_cast<std::size_t>(10 * k + 1)].get());
    }
    return doc;
}

TFxBasicAppearance& Appearance(TEffectLibrary& doc, std::size_t i) {
    return dynamic_cast<TFxBasicAppearance&>(*doc.Nodes[i]);
}

// What a file of the document holds, without the file's time stamps: the node and effect libraries
// as they are written, every value bit for bit.
std::vector<std::uint8_t> Bytes(const TEffectLibrary& doc) {
    std::vector<std::uint8_t> bytes = WriteNodeLibrary(doc);
    const std::vector<std::uint8_t> effects = WriteEffectLibrary(doc);
    bytes.insert(bytes.end(), effects.begin(), effects.end());
    return bytes;
}

float WithBits(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

} // namespace

// Each edit changes exactly what it names: the new entry shares every other node and every effect
// that does not use what changed, and gives back the document byte for byte.
TEST(HistorySharing, AnEntrySharesWhatTheEditLeftAndGivesBackTheDocumentExactly) {
    struct Case {
        const char* Name;
        std::function<void(TEffectLibrary&)> Edit;
        std::vector<std::size_t> NodesCopied;   // by index in the edited document
        std::vector<std::size_t> EffectsCopied; // by index
    };
    const Case cases[] = {
        {"nothing", [](TEffectLibrary&) {}, {}, {}},
        {"a value", [](TEffectLibrary& d) { Appearance(d, 3).Basic.Lifespan = 2; }, {3}, {}},
        {"a node replaced by a copy of itself", [](TEffectLibrary& d) { d.Nodes[3] = d.Nodes[3]->Clone(); }, {}, {}},
        {"0 to -0", [](TEffectLibrary& d) { Appearance(d, 4).BasicApp.Size.Keys[0].Values[0].Value = -0.0f; }, {4}, {}},
        {"another NaN",
         [](TEffectLibrary& d) {
             Appearance(d, 5).BasicApp.Size.Keys[0].Values[1].Value = WithBits(0x7fc00001);
         },
         {5}, {}},
        // Effects name their nodes: a value changed leaves them, a rename does not.
        {"a node an effect uses", [](TEffectLibrary& d) { Appearance(d, 20).BasicApp.TexName = "x"; }, {20}, {}},
        {"a rename", [](TEffectLibrary& d) { Appearance(d, 31).Basic.Name = "renamed"; }, {31}, {3}},
        {"an unknown property",
         [](TEffectLibrary& d) { Appearance(d, 6).UnknownProperties.push_back({0x0002, 0x1234, {1, 2, 3}}); }, {6}, {}},
        {"a node in front", [](TEffectLibrary& d) {
             auto node = std::make_unique<TFxGravityField>();
             node->Basic.Name = "first";
             d.Nodes.insert(d.Nodes.begin(), std::move(node));
         }, {0}, {}},
        {"a node no effect uses taken away", [](TEffectLibrary& d) { d.Nodes.erase(d.Nodes.begin() + 55); }, {}, {}},
        {"an instance", [](TEffectLibrary& d) { AddInstance(d.Effects[7], d.Nodes[72].get()); }, {}, {7}},
        {"an effect renamed", [](TEffectLibrary& d) { d.Effects[8].Name = "other"; }, {}, {8}},
        // The effect's own structure: what its instances point at and where they hang.
        {"an instance moved in the tree",
         [](TEffectLibrary& d) {
             TEffect& fx = d.Effects[2];
             ASSERT_TRUE(MoveInTree(fx, *fx.Emitters.begin()->get(), fx.Appearances.begin()->get()));
         },
         {}, {2}},
        {"an appearance released",
         [](TEffectLibrary& d) { ReleaseAppearance(d.Effects[2], *d.Effects[2].Emitters.begin()->get()); }, {}, {2}},
        {"an instance's id", [](TEffectLibrary& d) { d.Effects[2].Emitters.begin()->get()->Id = 40; }, {}, {2}},
        {"a field linked",
         [](TEffectLibrary& d) {
             TEffect& fx = d.Effects[2];
             ASSERT_TRUE(AddFieldLink(fx.Appearances.begin()->get(), std::next(fx.Appearances.begin())->get()));
         },
         {}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TEffectLibrary doc = Document();
        const TSharedDocument before(doc, nullptr);
        const std::vector<std::uint8_t> original = Bytes(doc);
        c.Edit(doc);
        const TSharedDocument after(doc, &before);
        const std::vector<std::uint8_t> edited = Bytes(doc);

        // A node counts as shared when the entry before holds the very object, at whatever index.
        std::vector<std::size_t> nodesCopied, effectsCopied;
        for (std::size_t i = 0; i < after.NodeCount(); ++i) {
            bool shared = false;
            for (std::size_t j = 0; j < before.NodeCount() && !shared; ++j) shared = &after.NodeAt(i) == &before.NodeAt(j);
            if (!shared) nodesCopied.push_back(i);
        }
        for (std::size_t i = 0; i < after.EffectCount(); ++i)
            if (i >= before.EffectCount() || &after.EffectAt(i) != &before.EffectAt(i)) effectsCopied.push_back(i);
        EXPECT_EQ(nodesCopied, c.NodesCopied);
        EXPECT_EQ(effectsCopied, c.EffectsCopied);
        // The change the entry reports: every index whose node or effect is not the one there before.
        std::vector<std::size_t> nodesChanged;
        for (std::size_t i = 0; i < after.NodeCount(); ++i)
            if (i >= before.NodeCount() || &after.NodeAt(i) != &before.NodeAt(i)) nodesChanged.push_back(i);
        EXPECT_EQ(after.Change().Nodes, nodesChanged);
        EXPECT_EQ(after.Change().Effects, effectsCopied);
        EXPECT_FALSE(after.Change().CrcMap);

        TEffectLibrary back;
        before.CopyTo(back);
        EXPECT_EQ(Bytes(back), original);
        after.CopyTo(back);
        EXPECT_EQ(Bytes(back), edited);
    }
}

TEST(HistorySharing, WhatEntriesShareIsCountedOnceAndFreedWithTheLastOfThem) {
    TEffectLibrary doc = Document();
    auto first = std::make_unique<TSharedDocument>(doc, nullptr);
    Appearance(doc, 42).BasicApp.TexName = "changed";
    auto second = std::make_unique<TSharedDocument>(doc, first.get());
    // The second entry costs the node, its chunk and the arrays of chunks: a small part of the whole.
    EXPECT_LT(second->AddedMemory() * 10, first->AddedMemory());
    EXPECT_GE(second->AddedMemory(), NodeMemory(*doc.Nodes[42]));
    const std::size_t total = first->AddedMemory() + second->AddedMemory();
    // Dropping the first frees what only it holds; the second then holds the rest alone.
    const std::size_t firstOwn = first->OwnMemory();
    EXPECT_LT(firstOwn, total - first->AddedMemory() + NodeMemory(*doc.Nodes[42]) * 2);
    first.reset();
    EXPECT_EQ(firstOwn + second->OwnMemory(), total);
}

// The store keeps its history in such entries: edits, undo and redo in any order give back exactly
// the document each version showed.
TEST(HistorySharing, UndoAndRedoGiveBackEveryVersionByteForByte) {
    TALEStore store;
    store.Reset(Document());
    std::vector<std::vector<std::uint8_t>> versions{Bytes(store.Document)};
    const std::function<void(TEffectLibrary&)> edits[] = {
        [](TEffectLibrary& d) { Appearance(d, 1).Basic.Lifespan = 3; },
        [](TEffectLibrary& d) { Appearance(d, 1).Basic.Lifespan = -0.0f; },
        [](TEffectLibrary& d) { Appearance(d, 1).Basic.Lifespan = 0.0f; },
        [](TEffectLibrary& d) { Appearance(d, 10).Basic.Name = "n10b"; },
        [](TEffectLibrary& d) { d.Nodes.erase(d.Nodes.begin() + 2); },
        [](TEffectLibrary& d) { RemoveInstanceWithLinks(d.Effects[0], FindInstance(d.Effects[0], 3)); },
        [](TEffectLibrary& d) { d.Effects.erase(d.Effects.begin() + 4); },
    };
    for (const auto& edit : edits) {
        edit(store.Document);
        store.Commit();
        versions.push_back(Bytes(store.Document));
    }
    for (std::size_t v = versions.size() - 1; v > 0; --v) {
        store.Undo();
        EXPECT_EQ(Bytes(store.Document), versions[v - 1]) << "undone to version " << v - 1;
    }
    for (std::size_t v = 1; v < versions.size(); ++v) {
        store.Redo();
        EXPECT_EQ(Bytes(store.Document), versions[v]) << "redone to version " << v;
    }
    // An edit after undoing starts from the entry undone to, and drops the entries after it.
    store.Undo();
    store.Undo();
    Appearance(store.Document, 0).BasicApp.TexName = "branch";
    store.Commit();
    const std::vector<std::uint8_t> branch = Bytes(store.Document);
    store.Undo();
    EXPECT_EQ(Bytes(store.Document), versions[versions.size() - 3]);
    store.Redo();
    EXPECT_EQ(Bytes(store.Document), branch);
    EXPECT_FALSE(store.CanRedo());
}

// The playing preview keeps a copy of the document that a commit brings up to date by what it changed;
// whatever came in between (a drag shown and taken back, undo, a rename, nodes added or taken away)
// makes it take the whole document instead. After every step the copy is the document, byte for byte.
TEST(HistorySharing, ThePreviewsCopyFollowsEveryCommitUndoAndDrag) {
    TALEStore store;
    store.Reset(Document());
    TParticleSystem simulation(1);
    simulation.SetPreviewEffect(simulation.CreatePreviewEffect(), store.Document, 0);
    // Told as the editor tells the preview, as a subscriber and as a follower of drags.
    int changes = 0;
    const auto tell = [&](TALEStore& s) {
        changes += s.CommitChange() != nullptr;
        simulation.UpdateDocument(s.Document, s.ShowingUncommitted() ? 0 : s.Version(), s.CommitChange());
    };
    store.Subscribe(&simulation, tell);
    store.FollowUncommitted(&simulation, tell);
    auto commit = [&](const std::function<void(TEffectLibrary&)>& edit) {
        edit(store.Document);
        store.Commit();
    };
    auto drag = [&](std::size_t node, float lifespan) {
        const std::unique_ptr<TFxNode> shown = store.Document.Nodes[node]->Clone();
        shown->Basic.Lifespan = lifespan;
        store.ShowUncommitted(*store.Document.Nodes[node], *shown);
    };
    const std::function<void()> steps[] = {
        [&] { commit([](TEffectLibrary& d) { Appearance(d, 1).Basic.Lifespan = 3; }); },
        [&] { commit([](TEffectLibrary& d) { Appearance(d, 2).BasicApp.Size.Keys[0].AddValue(0.7f, 9); }); },
        // Shown while dragged, not committed: the next commit of another node must take it back.
        [&] { drag(4, 77); },
        [&] { commit([](TEffectLibrary& d) { Appearance(d, 5).Basic.Lifespan = 5; }); },
        [&] { drag(6, 66); },
        [&] { store.ShowCommitted(); },
        [&] { commit([](TEffectLibrary& d) { Appearance(d, 6).Basic.Lifespan = 6; }); },
        [&] { store.Undo(); },
        [&] { commit([](TEffectLibrary& d) { Appearance(d, 7).Basic.Lifespan = 7; }); },
        [&] { store.Undo(); },
        [&] { store.Redo(); },
        [&] { commit([](TEffectLibrary& d) { Appearance(d, 8).Basic.Lifespan = 8; }); },
        [&] { commit([](TEffectLibrary& d) { Appearance(d, 20).Basic.Name = "renamed"; }); },
        [&] { commit([](TEffectLibrary& d) { Appearance(d, 21).Basic.Lifespan = 21; }); },
        [&] { commit([](TEffectLibrary& d) { AddInstance(d.Effects[3], d.Nodes[33].get()); }); },
        [&] { commit([](TEffectLibrary& d) { d.Effects.erase(d.Effects.begin() + 1); }); },
        [&] { commit([](TEffectLibrary& d) { Appearance(d, 22).Basic.Lifespan = 22; }); },
        [&] {
            commit([](TEffectLibrary& d) {
                auto node = std::make_unique<TFxBasicAppearance>();
                node->Basic.Name = "added";
                d.Nodes.push_back(std::move(node));
            });
        },
        [&] { commit([](TEffectLibrary& d) { d.Nodes.erase(d.Nodes.begin() + 55); }); }, // used by no effect
        [&] { commit([](TEffectLibrary& d) { Appearance(d, 9).Basic.Lifespan = 9; }); },
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const std::uint64_t version = store.Version();
        steps[i]();
        // While a drag is shown the copy holds its values; the document is already back.
        if (i == 2 || i == 4) {
            EXPECT_EQ(store.Version(), version);
            EXPECT_EQ(simulation.DocumentCopy().Nodes[i == 2 ? 4 : 6]->Basic.Lifespan, i == 2 ? 77.0f : 66.0f);
            continue;
        }
        ASSERT_EQ(Bytes(simulation.DocumentCopy()), Bytes(store.Document)) << "after step " << i;
    }
    EXPECT_EQ(changes, 14); // the commits' notifications carried what they changed
}
