// A property edit made in a property window reaches the effect playing in the preview.
#include "ALEStore.h"
#include "AnimationEditors.h"
#include "NodePropertiesContainerForm.h"
#include "NodePropertiesForm.h"
#include "PreviewForm.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

using namespace sparkloom;

namespace {

// The store's notification hands its document to the preview, and an appearance key typed in the
// properties form must then reach the effect already playing. Sizes in the simulation's render
// buffer show the arrival: 2 before the edit, 8 after it.
TEST(PropertyWindow, AnEditReachesThePlayingEffect) {
    TEffectLibrary doc;
    auto emitter = std::make_unique<TFxConeEmitter>();
    emitter->Basic.Name = "e";
    // An infinite lifespan keeps the emitter from running out while the test polls, so the effect
    // can still be expected to run at the end.
    emitter->Basic.Lifespan = std::numeric_limits<float>::infinity();
    emitter->Emitter.InitialParticles = 3;
    auto app = std::make_unique<TFxBasicAppearance>();
    app->Basic.Name = "a";
    doc.Nodes.push_back(std::move(emitter));
    doc.Nodes.push_back(std::move(app));
    TEffect& fx = doc.Effects.emplace_back();
    fx.Name = "fx";
    EnsureRootInstance(fx);
    auto* e = static_cast<TEmitterData*>(AddInstance(fx, doc.Nodes[0].get()));
    e->Appearance = static_cast<TAppearanceData*>(AddInstance(fx, doc.Nodes[1].get()));

    TALEStore store;
    store.Reset(std::move(doc));
    TPreviewForm preview;
    preview.ShowError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    // The handler holds preview by reference, so store may notify only while preview exists.
    store.Subscribe(&preview, [&](TALEStore& s) { preview.DocumentChanged(s.Document, s.PreviewedEffect); });
    preview.resize(640, 480);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    store.PreviewedEffect = 0;
    store.Notify();
    preview.PlayButtonClick();
    auto drawnWithSize = [&](float size) {
        // Polls up to 300 times with 10 ms pauses, at least 3 seconds before giving up, and
        // handles events in between. Exact comparison works because 2 and 8 are exact floats.
        for (int i = 0; i < 300; ++i) {
            QApplication::processEvents();
            const auto& buffer = preview.Simulation().Buffer(preview.Simulation().AcquireReadBuffer());
            for (const auto& entry : buffer)
                for (std::uint32_t k = 0; k < entry.Kinds[0].Count; ++k)
                    if (entry.Kinds[0].Record(k).Size == size) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    ASSERT_TRUE(drawnWithSize(2.0f));

    TNodePropertiesContainerForm container;
    container.resize(500, 800);
    container.show();
    TNodePropertiesForm* window = OpenNodeProperties(store, container, 1);
    // The editor is picked by position, so the cast and the check below stop the test if another
    // type of editor stands there.
    auto* size = dynamic_cast<TFloatAnimationEdit*>(window->Panels[1]->Editors[10]);
    ASSERT_NE(size, nullptr);
    auto* key = static_cast<TFloatAnimationKeyEdit*>(size->List->Items[0]);
    auto* row = static_cast<TFloatAnimationKeyValueEdit*>(key->List->Items[0]);
    // Ctrl+A selects the old text so that the 4 replaces it rather than joining it.
    QTest::keyClick(row->Edits[1], Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(row->Edits[1], "4");
    QTest::keyClick(row->Edits[1], Qt::Key_Return);
    EXPECT_EQ(store.HistoryCount(), 2u);
    EXPECT_TRUE(drawnWithSize(8.0f));
    EXPECT_TRUE(preview.Simulation().IsRunning(preview.Effect()));
    preview.StopPreview();
}

} // namespace
