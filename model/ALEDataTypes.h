#pragma once
// Animated values of node properties: two-level keyframed floats, colours, curves and
// transforms, their evaluation, and the small matrix helpers that transforms use.

#include "InlineVector.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace sparkloom {

/// Interpolation mode: stored, edited and written back, never read by evaluation.
enum class TInterpolation : std::uint8_t { None = 0, Linear = 1, EaseIn = 2, EaseOut = 3, EaseInOut = 4 };
/// Loop mode of a curve key; evaluation compares the whole word against 0x30, 0x20, 0x10.
enum class TLoop : std::uint16_t { None = 0x00, Reset = 0x10, Oscillate = 0x20, Continue = 0x30 };

constexpr TInterpolation kDefaultInterpolation = TInterpolation::EaseInOut;

const char* InterpolationCaption(TInterpolation value);
const char* LoopCaption(TLoop value);

/// The game-controlled parameter selecting between the outer keys of every animated value.
/// Written by the user interface, read by every evaluation on any thread.
extern std::atomic<float> GameControlledParameter;
inline float CurrentGameParameter() {
    return GameControlledParameter.load(std::memory_order_relaxed);
}

/// Whether an evaluation cache made at parameter pair (lastP, lastG) answers (p, g): only the very
/// same bits do, so -0 and 0 or two different NaNs never share a result.
inline bool SameParameters(float lastP, float lastG, float p, float g) {
    return std::bit_cast<std::uint32_t>(lastP) == std::bit_cast<std::uint32_t>(p) &&
           std::bit_cast<std::uint32_t>(lastG) == std::bit_cast<std::uint32_t>(g);
}

/// Blend factors (source, destination) and other integer pairs.
struct TIntegerPair {
    std::int32_t First = 0;
    std::int32_t Second = 0;
    bool operator==(const TIntegerPair&) const = default;
};

struct TTimeValue1s {
    float Time = 0;
    float Value = 0;
    bool operator==(const TTimeValue1s&) const = default;
};

/// Colour value (red, green, blue) or curve point (value, in tangent, out tangent).
struct TTimeValue3f {
    float Time = 0;
    std::array<float, 3> Value{};
    bool operator==(const TTimeValue3f&) const = default;
};

/// A float key's values and a colour key's colours: nearly every key holds one, kept inside it.
using TFloatValues = TInlineVector<TTimeValue1s, 1>;
using TColorValues = TInlineVector<TTimeValue3f, 1>;

struct TColor3 {
    float R = 1, G = 1, B = 1;
    bool operator==(const TColor3&) const = default;
};

/// The last value an animation gave and the parameter pair it was asked at. Only the very same
/// bits answer from it (see SameParameters).
template <class T> struct TValueCache {
    float Parameter = 0;
    float GameParameter = 0;
    T Result{};
    bool Valid = false;

    bool Holds(float p, float g) const { return Valid && SameParameters(Parameter, GameParameter, p, g); }
    const T& Keep(float p, float g, const T& result) {
        Result = result;
        Parameter = p;
        GameParameter = g;
        Valid = true;
        return Result;
    }
    void Invalidate() { Valid = false; }
};

/// A curve's cache also counts its invalidations, so that a transform can tell that a component
/// changed since it composed its matrix.
struct TCountedValueCache : TValueCache<float> {
    std::uint32_t Revision = 0;
    void Invalidate() {
        Valid = false;
        ++Revision;
    }
};

/// What the three keyframed animations share: the interpolation mode, the outer keys on the game
/// parameter, and the cache of the last value. Copying or moving takes the keys and invalidates the
/// cache, which is never copied.
template <class Key, class Result, class Cache = TValueCache<Result>> class TKeyedAnimation {
public:
    using TKeyValue = Key;
    /// The keys; nearly every animation holds one, kept inside it.
    using TKeyList = TInlineVector<Key, 1>;

    TKeyedAnimation() = default;
    TKeyedAnimation(const TKeyedAnimation& other) { *this = other; }
    TKeyedAnimation& operator=(const TKeyedAnimation& other);
    /// Moving hands the keys over instead of copying them (a file read fills every animation).
    TKeyedAnimation(TKeyedAnimation&& other) noexcept { *this = std::move(other); }
    TKeyedAnimation& operator=(TKeyedAnimation&& other) noexcept;
    bool operator==(const TKeyedAnimation& o) const {
        return Interpolation == o.Interpolation && Keys == o.Keys;
    }

    /// The value at curve parameter p and the current game-controlled parameter. The cached case is
    /// inline: particles born together ask for the same value many times a step.
    Result GetValue(float p) const {
        const float g = CurrentGameParameter();
        if (Cached.Holds(p, g)) return Cached.Result;
        return Cached.Keep(p, g, ValueAt(p, g));
    }
    /// The value at curve parameter p and game parameter g, as GetValue gives it while the game
    /// parameter is g; computed afresh, the cache neither consulted nor changed.
    Result ValueAt(float p, float g) const;
    /// Call after editing Keys in place.
    void Invalidate() const { Cached.Invalidate(); }

    TInterpolation Interpolation = kDefaultInterpolation;
    TKeyList Keys;

protected:
    /// Makes first the only key, with the default interpolation.
    void Start(Key first);
    /// Appends a key and returns its index.
    int Append(Key key);

    mutable Cache Cached;
};

/// An outer key of a float animation: values on the caller's parameter.
struct TFloatKey {
    float Time = 0;
    TInterpolation Interpolation = kDefaultInterpolation;
    TFloatValues Values;
    int AddValue(float time, float value);
    float Evaluate(float p) const;
    bool operator==(const TFloatKey&) const = default;
};

/// An outer key of a colour animation.
struct TColorKey {
    float Time = 0;
    TInterpolation Interpolation = kDefaultInterpolation;
    TColorValues Values;
    int AddValue(float time, float r, float g, float b);
    TColor3 Evaluate(float p) const;
    bool operator==(const TColorKey&) const = default;
};

/// An outer key of a curve animation: looping points, or without points its constant Value.
struct TCurveKey {
    float Time = 0;
    float Value = 0;
    TLoop Loop = TLoop::None;
    std::vector<TTimeValue3f> Points;
    float Length = 0; // derived from Points: largest point Time, at least 0
    void UpdateLength();
    float Evaluate(float p) const;
    bool operator==(const TCurveKey& o) const {
        return Time == o.Time && Value == o.Value && Loop == o.Loop && Points == o.Points;
    }
};

extern template class TKeyedAnimation<TFloatKey, float>;
extern template class TKeyedAnimation<TColorKey, TColor3>;
extern template class TKeyedAnimation<TCurveKey, float, TCountedValueCache>;

/// Keyframed single: outer keys on the game parameter, inner values on the caller's parameter.
class TFloatAnimation : public TKeyedAnimation<TFloatKey, float> {
public:
    explicit TFloatAnimation(float v = 0) { Init(v); }
    void Init(float v) { Start({0, kDefaultInterpolation, {{0, v}}}); }
    int AddKey() { return Append({}); }
};

/// Keyframed colour; components are red, green, blue with 1.0 full intensity.
class TColorAnimation : public TKeyedAnimation<TColorKey, TColor3> {
public:
    explicit TColorAnimation(float r = 1, float g = 1, float b = 1) { Init(r, g, b); }
    void Init(float r, float g, float b) { Start({0, kDefaultInterpolation, {{0, {r, g, b}}}}); }
    int AddKey() { return Append({}); }
};

/// Keyframed curve with looping points; a key without points holds its constant Value.
class TCurveAnimation : public TKeyedAnimation<TCurveKey, float, TCountedValueCache> {
public:
    explicit TCurveAnimation(float v = 0) { Init(v); }
    void Init(float v) { Start({0, v, TLoop::None, {}, 0}); }
    int AddKey(float v) { return Append({0, v, TLoop::None, {}, 0}); }
    /// Changes with every Invalidate, so that a transform can tell that a component changed since it
    /// composed its matrix.
    std::uint32_t CurrentRevision() const { return Cached.Revision; }
};

/// Row-major 3x3 single matrix used with row vectors.
using TMatrix3 = std::array<std::array<float, 3>, 3>;

/// Row-major 4x4 single matrix (row vectors, translation in the fourth row) with an identity flag
/// that lets code skip applying it.
struct TMatrix4 {
    std::array<std::array<float, 4>, 4> M{};
    bool IsIdentity = false;
    bool operator==(const TMatrix4&) const = default;
};

TMatrix3 Identity3();
TMatrix3 RotationMatrix(float ax, float ay, float az);
TMatrix3 Multiply3(const TMatrix3& a, const TMatrix3& b);
/// Upper-left block; the fourth row and column, [3][3] included, are 0.
TMatrix4 To4(const TMatrix3& m);
TMatrix3 To3(const TMatrix4& m);
TMatrix4 Identity4();
/// Full product a x b (a point goes through a first). The result's flag is always cleared, also for
/// two identities: a chain of node transforms that passes an ancestor never counts as the identity.
TMatrix4 Multiply4(const TMatrix4& a, const TMatrix4& b);
float Length3(const std::array<float, 3>& v);
std::array<float, 3> Scale3(const std::array<float, 3>& v, float s);

/// Component indices of a transform animation.
enum TTransformComponent {
    TranslationX,
    TranslationY,
    TranslationZ,
    RotationX,
    RotationY,
    RotationZ,
    ScaleX,
    ScaleY,
    ScaleZ
};
extern const std::array<const char*, 9> kTransformComponentNames;

/// Nine curves (translation, rotation in degrees, scale) composed into one matrix.
class TTransformAnimation {
public:
    TTransformAnimation() { Init(); }
    // The components are taken from other directly, without making default ones first.
    TTransformAnimation(const TTransformAnimation& other) : Components(other.Components), Enabled(other.Enabled) {
        Invalidate();
    }
    TTransformAnimation& operator=(const TTransformAnimation& other);
    /// Moving hands the keys over instead of copying them (a file read fills every animation).
    TTransformAnimation(TTransformAnimation&& other) noexcept
        : Components(std::move(other.Components)), Enabled(other.Enabled) {
        Invalidate();
    }
    TTransformAnimation& operator=(TTransformAnimation&& other) noexcept;
    bool operator==(const TTransformAnimation& o) const {
        return Enabled == o.Enabled && Components == o.Components;
    }

    void Init();
    /// The composed transform at curve parameter t, cached per (t, game parameter) and per revision
    /// of the components, so that a component replaced or edited on its own is seen as well.
    const TMatrix4& GetMatrix(float t) const;
    /// The matrix GetMatrix gives while the game parameter is g, composed afresh without any cache.
    TMatrix4 MatrixAt(float t, float g) const;
    void Invalidate() const;

    std::array<TCurveAnimation, 9> Components;
    bool Enabled = false;

private:
    bool CacheHolds(float t, float g) const;

    mutable TValueCache<TMatrix4> Cached{0, 0, Identity4()};
    mutable std::array<std::uint32_t, 9> ComposedRevisions{};
};

} // namespace sparkloom
