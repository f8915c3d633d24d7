#pragma once
// Documents built in code for the particle system tests, a texture library writer, a recording
// texture uploader, and readers of published render buffers.

#include "ParticleSystem.h"
#include "TextureLibraryInfo.h"
#include "UTFReader.h"

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sparkloom::systest {

inline constexpr float kForever = std::numeric_limits<float>::infinity();

/// Appends a node of class T with the given name to the document.
template <class T> T* AddNode(TEffectLibrary& doc, const std::string& name) {
    auto node = std::make_unique<T>();
    node->Basic.Name = name;
    T* raw = node.get();
    doc.Nodes.push_back(std::move(node));
    return raw;
}

/// An emitter that never expires, emitting `initial` particles at once and then `frequency` per second.
template <class T> T* AddEmitter(TEffectLibrary& doc, const std::string& name, int initial, float frequency) {
    T* e = AddNode<T>(doc, name);
    e->Basic.Lifespan = kForever;
    e->Emitter.InitialParticles = initial;
    e->Emitter.Frequency.Init(frequency);
    return e;
}

/// A basic appearance (or subclass) drawing texture `texture`.
template <class T = TFxBasicAppearance>
T* AddAppearance(TEffectLibrary& doc, const std::string& name, const std::string& texture = {}) {
    T* a = AddNode<T>(doc, name);
    a->BasicApp.TexName = texture;
    return a;
}

/// Appends an effect with its root instance; returns its index (references into the list move).
inline int AddEffect(TEffectLibrary& doc, const std::string& name) {
    doc.Effects.emplace_back();
    doc.Effects.back().Name = name;
    EnsureRootInstance(doc.Effects.back());
    return static_cast<int>(doc.Effects.size()) - 1;
}

/// An instance of node hung below the effect's root instance.
inline TNodeListData* AddBelowRoot(TEffect& effect, TFxNode* node) {
    TNodeListData* i = AddInstance(effect, node);
    SetParent(effect, FindRootInstance(effect), i);
    return i;
}

/// An emitter instance feeding an appearance instance, both below the root.
inline TEmitterData* Link(TEffect& effect, TFxNode* emitter, TFxNode* appearance) {
    auto* ei = static_cast<TEmitterData*>(AddBelowRoot(effect, emitter));
    auto* ai = static_cast<TAppearanceData*>(AddBelowRoot(effect, appearance));
    ei->Appearance = ai;
    return ei;
}

/// A curve that holds `before` up to `until` seconds, then falls to `after` by `until + ramp`.
inline TCurveAnimation StepCurve(float before, float until, float after, float ramp) {
    TCurveAnimation c(before);
    c.Keys[0].Points = {{0, {before, 0, 0}}, {until, {before, 0, 0}}, {until + ramp, {after, 0, 0}}};
    c.Keys[0].UpdateLength();
    c.Invalidate();
    return c;
}

/// Every record of one render kind in a published buffer, entries in order.
inline std::vector<TRenderData> Records(const TRenderBuffer& buffer, int kind) {
    std::vector<TRenderData> out;
    for (const auto& entry : buffer) {
        const auto& k = entry.Kinds[static_cast<std::size_t>(kind)];
        for (std::uint32_t i = 0; i < k.Count; ++i) out.push_back(k.Record(i));
    }
    return out;
}

inline std::size_t RecordCount(const TRenderBuffer& buffer) {
    std::size_t n = 0;
    for (const auto& entry : buffer)
        for (const auto& k : entry.Kinds) n += k.Count;
    return n;
}

/// The buffer slot drawing texture t, or null.
inline const TSortedParticleRenderBuffer* SlotFor(const TRenderBuffer& buffer, const TParticleTexture* t) {
    for (const auto& entry : buffer)
        if (entry.Texture == t) return &entry;
    return nullptr;
}

inline bool AllFinite(const TRenderData& r) {
    float f[32];
    std::memcpy(f, &r, sizeof f);
    for (float x : f)
        if (!std::isfinite(x)) return false;
    return true;
}

/// A preview effect of a document, queued to start at the next iteration.
struct Preview {
    TParticleSystem System;
    TExecutedEffect* Effect;
    explicit Preview(const TEffectLibrary& doc, int index = 0, std::uint32_t seed = 7) : System(seed) {
        Effect = System.CreatePreviewEffect();
        System.SetPreviewEffect(Effect, doc, index);
        System.QueueStart(Effect);
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) System.RunIteration();
    }
    const TRenderBuffer& Published() const { return System.LastPublished(); }
};

/// Records what the simulation asks of the graphics side; texture names count up from 1.
class RecordingUploader : public ITextureUploader {
public:
    std::uint32_t CreateTexture(std::span<const std::uint8_t> bytes, bool flip) override {
        Created.emplace_back(bytes.begin(), bytes.end());
        Flipped.push_back(flip);
        return static_cast<std::uint32_t>(Created.size());
    }
    void DeleteTexture(std::uint32_t name) override { Deleted.push_back(name); }

    std::vector<std::string> Created; // the image bytes of every texture made
    std::vector<bool> Flipped;
    std::vector<std::uint32_t> Deleted;
};

inline std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

/// A .txm texture library under construction.
class TxmBuilder {
public:
    TxmBuilder() { library_ = utf_.AddChild(utf_.AddChild(utf_.Root(), "\\"), kTextureLibraryEntry); }

    PTreeNode Entry(const std::string& name) { return utf_.AddChild(library_, name); }
    void Leaf(PTreeNode parent, const std::string& name, std::vector<std::uint8_t> data) {
        utf_.SetData(utf_.AddChild(parent, name), std::move(data));
    }
    /// A plain texture whose image leaf holds `image`.
    TxmBuilder& Plain(const std::string& name, const std::string& image, const char* leaf = "MIPS") {
        Leaf(Entry(name), leaf, Bytes(image));
        return *this;
    }
    /// An animated texture: FPS, frame count, frame records (U0, V0, U1, V1 each) and the atlas.
    TxmBuilder& Animated(const std::string& name, float fps, std::uint32_t frames,
                         const std::vector<std::array<float, 4>>& rects, const std::string& atlas) {
        PTreeNode e = Entry(name);
        Leaf(e, "FPS", Raw(fps));
        Leaf(e, "Frame count", Raw(frames));
        std::vector<std::uint8_t> records;
        for (const auto& r : rects) {
            const auto lead = Raw(std::uint32_t{0});
            records.insert(records.end(), lead.begin(), lead.end());
            for (float v : r) {
                const auto b = Raw(v);
                records.insert(records.end(), b.begin(), b.end());
            }
        }
        Leaf(e, "Frame rects", std::move(records));
        Leaf(Entry(name + "_0"), "MIPS", Bytes(atlas));
        return *this;
    }
    std::filesystem::path Save(const std::filesystem::path& file) {
        utf_.SaveToFile(file);
        return file;
    }

    template <class T> static std::vector<std::uint8_t> Raw(T v) {
        std::vector<std::uint8_t> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v); // the format is little-endian, as is every build target
        return b;
    }

private:
    TUTFFile utf_;
    PTreeNode library_ = nullptr;
};

} // namespace sparkloom::systest
