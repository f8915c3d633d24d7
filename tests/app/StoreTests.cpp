#include "ALEFile.h"
#include "ALEStore.h"
#include "DeepChain.h"
#include "JsonInterchange.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator tells what it holds; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace sparkloom;

namespace {

// A document with an emitter feeding an appearance acted on by a field.
TEffectLibrary Sample() {
    TEffectLibrary doc;
    auto emitter = std::make_unique<TFxConeEmitter>();
    emitter->Basic.Name = "e";
    auto app = std::make_unique<TFxBasicAppearance>();
    app->Basic.Name = "a";
    auto field = std::make_unique<TFxGravityField>();
    field->Basic.Name = "f";
    doc.Nodes.push_back(std::move(emitter));
    doc.Nodes.push_back(std::move(app));
    doc.Nodes.push_back(std::move(field));
    TEffect& fx = doc.Effects.emplace_back();
    fx.Name = "fx";
    EnsureRootInstance(fx);
    auto* e = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes[0].get()));
    auto* a = static_cast<TAppearanceData*>(AddInstance(fx, doc.Nodes[1].get()));
    e->Appearance = a;
    AddFieldLink(a, AddInstance(fx, doc.Nodes[2].get()));
    return doc;
}

TFxBasicAppearance& App(TALEStore& store) { return dynamic_cast<TFxBasicAppearance&>(*store.Document.Nodes[1]); }

} // namespace

TEST(Store, HistoryThroughCommitsUndoAndRedo) {
    TALEStore store;
    int restores = 0;
    store.BeforeRestore = [&] { ++restores; };
    store.Reset(Sample());
    EXPECT_EQ(store.HistoryCount(), 1u);
    EXPECT_FALSE(store.CanUndo());
    EXPECT_FALSE(store.CanRedo());
    const std::string original = DocumentToJson(store.Document);

    App(store).BasicApp.Size.Init(7);
    store.Commit();
    const std::string edited = DocumentToJson(store.Document);
    EXPECT_TRUE(store.CanUndo());
    EXPECT_FALSE(store.CanRedo());

    store.Undo();
    EXPECT_EQ(DocumentToJson(store.Document), original);
    EXPECT_FALSE(store.CanUndo());
    EXPECT_TRUE(store.CanRedo());
    store.Redo();
    EXPECT_EQ(DocumentToJson(store.Document), edited); // properties, instances and links exactly
    EXPECT_EQ(restores, 2);

    // At the ends nothing changes.
    store.Redo();
    EXPECT_EQ(restores, 2);
    EXPECT_EQ(store.HistoryCount(), 2u);
}

TEST(Store, CommitAfterUndoDropsTheRedoEntries) {
    TALEStore store;
    store.Reset(Sample());
    store.Commit();
    store.Commit();
    store.Commit();
    store.Undo();
    store.Undo();
    store.Commit();
    EXPECT_EQ(store.HistoryCount(), 3u);
    EXPECT_FALSE(store.CanRedo());
}

TEST(Store, TheSavedStateFollowsCommitsUndoRedoAndSaves) {
    TALEStore store;
    EXPECT_FALSE(store.Modified());
    store.Reset(Sample());
    EXPECT_FALSE(store.Modified()); // opened as it is on disk
    const std::uint64_t opened = store.Version();
    store.Commit();
    EXPECT_TRUE(store.Modified());
    EXPECT_NE(store.Version(), opened);
    store.Undo();
    EXPECT_FALSE(store.Modified()); // back at the saved entry
    EXPECT_EQ(store.Version(), opened);
    store.Redo();
    EXPECT_TRUE(store.Modified());
    store.MarkSaved();
    EXPECT_FALSE(store.Modified());
    store.Undo();
    EXPECT_TRUE(store.Modified()); // the saved entry is the newer one now
    store.Commit();                // drops it: nothing brings the saved state back
    store.Undo();
    EXPECT_TRUE(store.Modified());

    store.Reset(Sample(), false); // a recovered document
    EXPECT_TRUE(store.Modified());
    store.Reset(Sample());
    EXPECT_FALSE(store.Modified());
    EXPECT_GT(store.Version(), opened); // versions are never reused, across resets too
}

TEST(Store, UndoOfANodeDeletionRestoresNodeAndUses) {
    TALEStore store;
    store.Reset(Sample());
    const std::string before = DocumentToJson(store.Document);
    RemoveNodeInstances(store.Document.Effects[0], store.Document.Nodes[1].get());
    store.Document.Nodes.erase(store.Document.Nodes.begin() + 1);
    store.Commit();
    EXPECT_EQ(store.Document.Effects[0].Appearances.Count(), 0u);
    store.Undo();
    EXPECT_EQ(DocumentToJson(store.Document), before);
    // The restored instances point at the restored node objects of the live document.
    const TEffect& fx = store.Document.Effects[0];
    EXPECT_EQ(fx.Appearances.begin()->get()->Node, store.Document.Nodes[1].get());
    EXPECT_EQ(fx.Emitters.begin()->get()->Appearance, fx.Appearances.begin()->get());
}

TEST(Store, EditsWithoutCommitJoinTheNextCommit) {
    TALEStore store;
    store.Reset(Sample());
    App(store).BasicApp.TexName = "glow";
    EXPECT_EQ(store.HistoryCount(), 1u);
    store.Commit();
    store.Undo();
    EXPECT_EQ(App(store).BasicApp.TexName, "");
    store.Redo();
    EXPECT_EQ(App(store).BasicApp.TexName, "glow");
}

TEST(Store, NotifiesTheLastSubscriberFirstAndSurvivesSelfUnsubscription) {
    TALEStore store;
    std::string order;
    const char* names[] = {"main", "preview", "library", "effects", "A", "B"};
    for (const char* name : names)
        store.Subscribe(name, [&order, name, &store](TALEStore&) {
            order += std::string(name) + " ";
            // B leaves during its own call and adds a newcomer that hears only the next notification.
            if (std::string(name) == "B") {
                store.Unsubscribe(name);
                store.Subscribe("late", [&order](TALEStore&) { order += "late "; });
            }
        });
    store.Notify();
    EXPECT_EQ(order, "B A effects library preview main ");
    order.clear();
    store.Notify();
    EXPECT_EQ(order, "late A effects library preview main ");

    const std::size_t before = store.SubscriberCount();
    int stranger = 0;
    store.Unsubscribe(&stranger);
    EXPECT_EQ(store.SubscriberCount(), before);
}

TEST(Store, AValueShownUncommittedReachesOnlyTheFollowersAndLeavesTheDocument) {
    TALEStore store;
    store.Reset(Sample());
    const std::string original = DocumentToJson(store.Document);
    const auto version = store.Version();
    int notified = 0;
    std::vector<float> followed;
    store.Subscribe(&notified, [&](TALEStore&) { ++notified; });
    store.FollowUncommitted(&followed, [&](TALEStore& s) { followed.push_back(App(s).BasicApp.Size.Keys[0].Values[0].Value); });

    auto shown = App(store).Clone();
    dynamic_cast<TFxBasicAppearance&>(*shown).BasicApp.Size.Keys[0].Values[0].Value = 7;
    store.ShowUncommitted(App(store), *shown);
    store.ShowCommitted();
    EXPECT_EQ(followed, (std::vector<float>{7, App(store).BasicApp.Size.Keys[0].Values[0].Value}));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(DocumentToJson(store.Document), original);
    EXPECT_EQ(store.Version(), version);
    EXPECT_EQ(store.HistoryCount(), 1u);
    EXPECT_FALSE(store.Modified());

    store.Unsubscribe(&followed); // leaves both lists
    store.ShowCommitted();
    EXPECT_EQ(followed.size(), 2u);
}

TEST(Store, ResetForgetsHistoryAndPreviewedEffect) {
    TALEStore store;
    int calls = 0;
    store.Subscribe(&calls, [&](TALEStore&) { ++calls; });
    store.Reset(Sample());
    store.PreviewedEffect = 0;
    EXPECT_NE(store.PreviewedEffectOrNull(), nullptr);
    store.Commit();
    store.Reset(TEffectLibrary{});
    EXPECT_EQ(store.HistoryCount(), 1u);
    EXPECT_EQ(store.PreviewedEffect, -1);
    EXPECT_EQ(store.PreviewedEffectOrNull(), nullptr);
    EXPECT_EQ(calls, 3);
}

TEST(Store, TheHistoryKeepsItsMemoryLimitByDroppingTheOldestEntries) {
    // A document of many nodes, so that an edit of one costs a small part of the whole.
    TEffectLibrary many = Sample();
    for (int i = 0; i < 200; ++i) {
        auto node = std::make_unique<TFxBasicAppearance>();
        node->Basic.Name = "extra " + std::to_string(i);
        many.Nodes.push_back(std::move(node));
    }
    TALEStore store;
    store.Reset(std::move(many));
    const std::size_t one = store.HistoryMemory();
    ASSERT_GT(one, 0u);
    // A document with a thousand keys more takes at least their values' bytes more.
    TEffectLibrary bigger = Sample();
    auto& alpha = dynamic_cast<TFxBasicAppearance&>(*bigger.Nodes[1]).BasicApp.Alpha;
    for (int i = 0; i < 1000; ++i) alpha.Keys.push_back({static_cast<float>(i), TInterpolation::Linear, {{0, 1}, {1, 2}}});
    EXPECT_GT(DocumentMemory(bigger), DocumentMemory(Sample()) + 1000 * 2 * sizeof(TTimeValue1s));

    // An entry costs what its edit changed: the edited node, not the whole document.
    App(store).BasicApp.TexName = "t1";
    store.Commit();
    const std::size_t edit = store.HistoryMemory() - one;
    EXPECT_LT(edit * 20, one);
    // Room for the document and two edits more: each further commit drops the oldest entry, which frees
    // the node's version only it held.
    store.SetHistoryLimit(one + 2 * edit + edit / 2);
    for (int i = 2; i <= 4; ++i) {
        App(store).BasicApp.TexName = "t" + std::to_string(i);
        store.Commit();
    }
    EXPECT_EQ(store.HistoryCount(), 3u);
    EXPECT_LE(store.HistoryMemory(), store.HistoryLimit());
    int undone = 0;
    while (store.CanUndo()) {
        store.Undo();
        ++undone;
    }
    EXPECT_EQ(undone, 2);
    EXPECT_EQ(App(store).BasicApp.TexName, "t2"); // the oldest kept
    while (store.CanRedo()) store.Redo();
    EXPECT_EQ(App(store).BasicApp.TexName, "t4");

    // A limit below one snapshot keeps the current one alone, the document untouched, and what it
    // holds counted whole.
    store.SetHistoryLimit(1);
    EXPECT_EQ(store.HistoryCount(), 1u);
    EXPECT_FALSE(store.CanUndo());
    EXPECT_EQ(App(store).BasicApp.TexName, "t4");
    EXPECT_GE(store.HistoryMemory(), one);
    App(store).BasicApp.TexName = "t5";
    store.Commit();
    EXPECT_EQ(store.HistoryCount(), 1u);
    EXPECT_EQ(App(store).BasicApp.TexName, "t5");
    EXPECT_EQ(TALEStore::kDefaultHistoryLimit, std::size_t{512} << 20);
}

namespace {

// The heap in use now, as the allocator counts it (with its overhead where it tells it).
std::optional<std::size_t> HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return std::nullopt;
#endif
}

// The bound on the history holds for real memory: the estimate of a snapshot is at least what a
// copy of the document takes from the heap, and not far above it.
TEST(StoreMemory, ASnapshotsEstimateCoversTheHeapItsCopyTakes) {
    if (!HeapInUse()) GTEST_SKIP() << "no heap figures on this system";
    std::vector<std::pair<std::string, TEffectLibrary>> docs;
    const std::filesystem::path corpus = std::filesystem::path(SPARKLOOM_CORPUS_DIR) / "ale";
    if (std::filesystem::exists(corpus))
        for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
            TEffectLibrary doc;
            if (LoadALE(entry.path(), doc).Ok) docs.emplace_back(entry.path().filename().string(), std::move(doc));
        }
    {
        // 500 nodes with 255-key animations.
        TEffectLibrary doc;
        for (int i = 0; i < 500; ++i) {
            auto node = std::make_unique<TFxBasicAppearance>();
            node->Basic.Name = "node with a name longer than the short string " + std::to_string(i);
            node->BasicApp.Alpha.Keys.clear();
            for (int k = 0; k < 255; ++k)
                node->BasicApp.Alpha.Keys.push_back({static_cast<float>(k), TInterpolation::Linear, {{0, 1}, {1, 0}}});
            doc.Nodes.push_back(std::move(node));
        }
        docs.emplace_back("animations", std::move(doc));
    }
    {
        // 20,000 instances: emitters feeding appearances with fields, and a chain.
        TEffectLibrary doc = Sample();
        TEffect& fx = doc.Effects[0];
        for (int i = 0; i < 5'000; ++i) {
            auto* e = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes[0].get()));
            auto* a = static_cast<TAppearanceData*>(AddInstance(fx, doc.Nodes[1].get()));
            e->Appearance = a;
            AddFieldLink(a, AddInstance(fx, doc.Nodes[2].get()));
        }
        test::HangChain(fx, doc.Nodes[2].get(), 5'000, 20'000);
        docs.emplace_back("instances", std::move(doc));
    }
    for (const auto& [name, doc] : docs) {
        SCOPED_TRACE(name);
        {
            // Copying keeps a scratch array between calls: it belongs to no snapshot.
            TEffectLibrary warm;
            CopyDocument(warm, doc);
        }
        const std::size_t before = *HeapInUse();
        auto copy = std::make_unique<TEffectLibrary>();
        CopyDocument(*copy, doc);
        const std::size_t heap = *HeapInUse() - before;
        const std::size_t estimate = DocumentMemory(*copy);
        EXPECT_GE(estimate, heap);
#if !defined(__SANITIZE_ADDRESS__) // the sanitizer counts the bytes asked for, without overhead
        EXPECT_LE(estimate, heap + heap / 4 + 4096);
#endif
    }
}

} // namespace

