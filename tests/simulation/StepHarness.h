#pragma once
// Documents built in code and a particle system stepped by hand, for the tests of the per-step
// rules. The thread is never started: every Step() is one synchronous iteration.

#include "ParticleSystem.h"
#include "ParticleUpdate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace sparkloom::test {

inline constexpr float kForever = std::numeric_limits<float>::infinity();

/// Switches a node's transform on with constant components.
inline void SetTransform(TFxNode& node, std::initializer_list<std::pair<TTransformComponent, float>> values) {
    TTransformAnimation& t = node.Basic.Transform;
    for (auto [component, v] : values) t.Components[component].Init(v);
    t.Enabled = true;
    t.Invalidate();
}

/// An emitter instance linked to an appearance instance.
template <class E, class A> struct EmitterFeed {
    E& Emitter;
    A& Appearance;
    TEmitterData* EmitterInstance;
    TAppearanceData* AppearanceInstance;
};

/// A document with an effect "Main" that has its root instance. Nodes get unique names and live
/// for ever; emitters start quiet (no frequency, pressure or initial particles, long-lived
/// particles, cubes of size 0) so that each test states only what it relies on.
class DocumentBuilder {
public:
    DocumentBuilder() { AddEffect("Main"); }

    TEffect& AddEffect(const std::string& name) {
        TEffect& effect = Doc.Effects.emplace_back();
        effect.Name = name;
        EnsureRootInstance(effect);
        return effect;
    }
    TEffect& Effect(std::size_t index = 0) { return Doc.Effects[index]; }
    TNodeListData* Root(std::size_t effect = 0) { return FindRootInstance(Effect(effect)); }

    template <class T> T& Node(const std::string& name) {
        auto node = std::make_unique<T>();
        node->Basic.Name = name;
        node->Basic.Lifespan = kForever;
        if constexpr (std::is_base_of_v<TBasicEmitter, T>) {
            node->Emitter.Frequency.Init(0);
            node->Emitter.Pressure.Init(0);
            node->Emitter.InitLifeSpan.Init(100);
        }
        if constexpr (std::is_same_v<T, TFxCubeEmitter>) {
            node->Cube.Width.Init(0);
            node->Cube.Height.Init(0);
            node->Cube.Depth.Init(0);
        }
        T& ref = *node;
        Doc.Nodes.push_back(std::move(node));
        return ref;
    }

    /// A plain node's instance (it takes part in the transform tree only).
    TNodeListData* AddPlain(const std::string& name, std::size_t effect = 0) {
        return AddInstance(Effect(effect), &Node<TFxNode>(name));
    }

    template <class E = TFxCubeEmitter, class A = TFxBasicAppearance>
    EmitterFeed<E, A> AddFeed(const std::string& prefix = "", std::size_t effect = 0) {
        E& emitter = Node<E>(prefix + "Emitter");
        A& appearance = Node<A>(prefix + "Appearance");
        auto* e = static_cast<TEmitterData*>(AddInstance(Effect(effect), &emitter));
        auto* a = static_cast<TAppearanceData*>(AddInstance(Effect(effect), &appearance));
        e->Appearance = a;
        return {emitter, appearance, e, a};
    }

    /// A field instance acting on the appearance instance.
    TNodeListData* AddField(TFxNode& field, TAppearanceData* appearance, std::size_t effect = 0) {
        TNodeListData* instance = AddInstance(Effect(effect), &field);
        AddFieldLink(appearance, instance);
        return instance;
    }

    void Parent(TNodeListData* parent, TNodeListData* child, std::size_t effect = 0) {
        ASSERT_TRUE(SetParent(Effect(effect), parent, child));
    }

    TEffectLibrary Doc;
};

/// The preview effect of a particle system playing effect `index` of a document.
class SteppedEffect {
public:
    explicit SteppedEffect(const TEffectLibrary& doc, std::uint32_t seed = 1, int index = 0) : System(seed) {
        Fx = System.CreatePreviewEffect();
        System.SetPreviewEffect(Fx, doc, index);
        System.QueueStart(Fx);
    }

    void Step(int count = 1) {
        for (int i = 0; i < count; ++i) System.RunIteration();
    }

    /// The emitter instance whose emitter node has this name (only after the first step).
    TEmitterInstance& Emitter(const std::string& name = "Emitter") {
        for (auto& e : Fx->Emitters)
            if (e.Emitter->Name() == name) return e;
        ADD_FAILURE() << "no emitter instance " << name;
        return Fx->Emitters.front();
    }

    /// Living particles of an emitter instance, oldest first.
    static std::vector<TParticle*> Particles(const TEmitterInstance& e) {
        std::vector<TParticle*> out;
        for (TParticle& p : e.List->Particles.Items) out.push_back(&p);
        return out;
    }
    std::vector<TParticle*> Particles(const std::string& emitter = "Emitter") {
        return Particles(Emitter(emitter));
    }

    /// The element of the running effect's tree whose node has this name.
    TNodeTreeElement* Element(const std::string& name) const { return Find(Fx->NodeTree.get(), name); }
    TBasicNode& Node(const std::string& name) const {
        TNodeTreeElement* e = Element(name);
        EXPECT_TRUE(e != nullptr && e->Basic != nullptr) << name;
        return *e->Basic;
    }

    /// Records in the buffer the last iteration published, all textures and kinds together.
    std::uint32_t PublishedCount() const {
        std::uint32_t n = 0;
        for (const auto& slot : System.LastPublished())
            for (const auto& kind : slot.Kinds) n += kind.Count;
        return n;
    }

    TParticleSystem System;
    TExecutedEffect* Fx = nullptr;

private:
    static TNodeTreeElement* Find(TNodeTreeElement* at, const std::string& name) {
        if (at->Node != nullptr && at->Node->Name() == name) return at;
        for (auto& child : at->Children)
            if (TNodeTreeElement* found = Find(child.get(), name)) return found;
        return nullptr;
    }
};

/// Clears the game-controlled parameter around every test.
class SimulationTest : public ::testing::Test {
protected:
    void SetUp() override { GameControlledParameter = 0.0f; }
    void TearDown() override { GameControlledParameter = 0.0f; }
};

inline TMatrix4 Translation(float x, float y, float z) {
    TMatrix4 m = Identity4();
    m.M[3][0] = x;
    m.M[3][1] = y;
    m.M[3][2] = z;
    m.IsIdentity = false;
    return m;
}

#define EXPECT_VEC3_NEAR(actual, x, y, z, tolerance)                                                         \
    do {                                                                                                     \
        const TVec3 v_ = (actual);                                                                           \
        EXPECT_NEAR(v_.X, (x), (tolerance));                                                                 \
        EXPECT_NEAR(v_.Y, (y), (tolerance));                                                                 \
        EXPECT_NEAR(v_.Z, (z), (tolerance));                                                                 \
    } while (false)

inline TVec3 RenderPosition(const TParticle& p) {
    return WorldPosition(p);
}

} // namespace sparkloom::test
