#include "ALEStore.h"
#include "JsonInterchange.h"

#include <gtest/gtest.h>

#include <string>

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
    TALEStore store;
    store.Reset(Sample());
    const std::size_t one = store.HistoryMemory();
    ASSERT_GT(one, 0u);
    // A document with a thousand keys more takes at least their values' bytes more.
    TEffectLibrary bigger = Sample();
    auto& alpha = dynamic_cast<TFxBasicAppearance&>(*bigger.Nodes[1]).BasicApp.Alpha;
    for (int i = 0; i < 1000; ++i) alpha.Keys.push_back({static_cast<float>(i), TInterpolation::Linear, {{0, 1}, {1, 2}}});
    EXPECT_GT(DocumentMemory(bigger), one + 1000 * 2 * sizeof(TTimeValue1s));

    // Room for three snapshots: the fourth commit drops the first, the fifth the second.
    store.SetHistoryLimit(3 * one + one / 2);
    for (int i = 1; i <= 4; ++i) {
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

    // A limit below one snapshot keeps the current one alone, the document untouched.
    store.SetHistoryLimit(1);
    EXPECT_EQ(store.HistoryCount(), 1u);
    EXPECT_FALSE(store.CanUndo());
    EXPECT_EQ(App(store).BasicApp.TexName, "t4");
    App(store).BasicApp.TexName = "t5";
    store.Commit();
    EXPECT_EQ(store.HistoryCount(), 1u);
    EXPECT_EQ(App(store).BasicApp.TexName, "t5");
    EXPECT_EQ(TALEStore::kDefaultHistoryLimit, std::size_t{512} << 20);
}
