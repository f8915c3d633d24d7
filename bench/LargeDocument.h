#pragma once
// A generated document the size of a large mod's effect library, for benchmarks.

#include "ALELibrary.h"

#include <string>

namespace sparkloom {

// 2,000 nodes of every class with a few animated keys, and 500 effects of eight instances each (or as
// many as asked for).
inline TEffectLibrary LargeDocument(int nodes = 2000, int effects = 500) {
    TEffectLibrary doc;
    const auto& types = NodeTypeNames();
    for (int i = 0; i < nodes; ++i) {
        auto node = CreateNode(types[static_cast<std::size_t>(i) % types.size()]);
        node->Basic.Name = "node_" + std::to_string(i);
        node->Basic.Transform.Enabled = i % 3 == 0;
        if (auto* app = dynamic_cast<TFxBasicAppearance*>(node.get()))
            for (int k = 0; k < 4; ++k) app->BasicApp.Size.Keys[0].AddValue(k * 0.25f, 1.0f + k);
        doc.Nodes.push_back(std::move(node));
    }
    auto byFamily = [&](TNodeFamily family, int i) {
        for (std::size_t k = 0;; ++k) {
            TFxNode* n = doc.Nodes[(static_cast<std::size_t>(i) * 7 + k) % doc.Nodes.size()].get();
            if (n->Family() == family) return n;
        }
    };
    for (int e = 0; e < effects; ++e) {
        TEffect& fx = doc.Effects.emplace_back();
        fx.Name = "effect_" + std::to_string(e);
        EnsureRootInstance(fx);
        for (int k = 0; k < 3; ++k) {
            auto* emitter =
                static_cast<TEmitterData*>(AddInstance(fx, byFamily(TNodeFamily::Emitter, e + k)));
            auto* app =
                static_cast<TAppearanceData*>(AddInstance(fx, byFamily(TNodeFamily::Appearance, e + k)));
            emitter->Appearance = app;
            SetParent(fx, emitter, app);
        }
        TNodeListData* field = AddInstance(fx, byFamily(TNodeFamily::Field, e));
        AddFieldLink(fx.Appearances.begin()->get(), field);
    }
    return doc;
}

} // namespace sparkloom
