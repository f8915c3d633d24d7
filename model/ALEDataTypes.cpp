#include "ALEDataTypes.h"

#include "PortableMath.h"

#include <algorithm>
#include <cmath>

namespace sparkloom {

std::atomic<float> GameControlledParameter{0.0f};

const std::array<const char*, 9> kTransformComponentNames = {
    "Translation X", "Translation Y", "Translation Z", "Rotation X", "Rotation Y",
    "Rotation Z",    "Scale X",       "Scale Y",       "Scale Z"};

const char* InterpolationCaption(TInterpolation value) {
    static const char* const captions[] = {"None", "Linear", "Ease In", "Ease Out", "Ease In and Out",
                                           "???",  "???"};
    auto i = static_cast<unsigned>(value);
    return i < 7 ? captions[i] : "???";
}

const char* LoopCaption(TLoop value) {
    switch (static_cast<std::uint16_t>(value)) {
    case 0x00:
        return "None";
    case 0x10:
        return "Reset";
    case 0x20:
        return "Oscillate";
    case 0x30:
        return "Continue";
    default:
        return "???";
    }
}

namespace {

// Index of the last element whose Time is <= t, or 0 when none is. Every element is looked at:
// real files hold keys out of time order, and a later element wins over an earlier one.
template <class Items> std::size_t LastAtOrBefore(const Items& items, float t) {
    std::size_t d = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].Time <= t) d = i;
    return d;
}

TColor3 Blend(const TColor3& a, const TColor3& b, float c) {
    return {(1 - c) * a.R + c * b.R, (1 - c) * a.G + c * b.G, (1 - c) * a.B + c * b.B};
}
float Blend(float a, float b, float c) {
    return (1 - c) * a + c * b;
}

// Outer level shared by all three animation kinds: choose the key by the game parameter (key 0,
// unlooked, when G is not above 0) and blend with the key stored after it, whatever that key's time.
// The blend is not clamped, so G below the chosen key's time extrapolates.
template <class Result, class Keys> Result EvaluateOuter(const Keys& keys, float p, float g, Result none) {
    if (keys.empty()) return none;
    std::size_t k = 0;
    if (g > 0) k = LastAtOrBefore(keys, g);
    if (k + 1 >= keys.size()) return keys[k].Evaluate(p);
    float c = (g - keys[k].Time) / (keys[k + 1].Time - keys[k].Time);
    return Blend(keys[k].Evaluate(p), keys[k + 1].Evaluate(p), c);
}

// Inner level of float and colour keys: linear between the chosen value and the one stored after
// it, extrapolating when p lies below the chosen value's time.
template <class Result, class Values, class Get>
Result EvaluateInner(const Values& values, float p, Get get, Result none) {
    if (values.empty()) return none;
    if (values.size() == 1) return get(values[0]);
    std::size_t d = LastAtOrBefore(values, p);
    if (d + 1 == values.size()) return get(values[d]);
    float f = (p - values[d].Time) / (values[d + 1].Time - values[d].Time);
    return Blend(get(values[d]), get(values[d + 1]), f);
}

} // namespace

// ---- Keys ----

int TFloatKey::AddValue(float time, float value) {
    Values.push_back({time, value});
    return static_cast<int>(Values.size()) - 1;
}

float TFloatKey::Evaluate(float p) const {
    return EvaluateInner(
        Values, p, [](const TTimeValue1s& v) { return v.Value; }, 0.0f);
}

int TColorKey::AddValue(float time, float r, float g, float b) {
    Values.push_back({time, {r, g, b}});
    return static_cast<int>(Values.size()) - 1;
}

TColor3 TColorKey::Evaluate(float p) const {
    auto color = [](const TTimeValue3f& v) { return TColor3{v.Value[0], v.Value[1], v.Value[2]}; };
    return EvaluateInner(Values, p, color, TColor3{});
}

void TCurveKey::UpdateLength() {
    Length = 0;
    for (const auto& pt : Points) Length = std::max(Length, pt.Time);
}

float TCurveKey::Evaluate(float p) const {
    if (Points.empty()) return Value;
    if (Points.size() == 1) return Points[0].Value[0];
    float base = 0, q = p;
    const float L = Length;
    const auto loop = static_cast<std::uint16_t>(Loop);
    // A zero period cannot loop: such a key evaluates as if it did not.
    if (L > 0 && loop >= 0x10) {
        const float n = std::floor(q / L);
        const float rest = q - n * L;
        if (loop >= 0x30) {
            q = std::fmod(n, 2.0f) == 0 ? rest : L - rest;
        } else if (loop >= 0x20) {
            base = n * Points.back().Value[0];
            q = rest;
        } else {
            q = rest;
        }
    }
    std::size_t d = LastAtOrBefore(Points, q);
    if (d + 1 == Points.size()) return base + Points[d].Value[0];
    if (q < Points[d].Time) q = Points[d].Time;
    float f = (q - Points[d].Time) / (Points[d + 1].Time - Points[d].Time);
    return base + Blend(Points[d].Value[0], Points[d + 1].Value[0], f);
}

namespace {

// What a key derives from its own data is made afresh for keys taken from elsewhere, which may
// have been edited in place without it.
template <class Keys> void KeysTaken(Keys&) {}
void KeysTaken(TCurveAnimation::TKeyList& keys) {
    for (auto& key : keys) key.UpdateLength();
}

} // namespace

// ---- Animations ----

template <class Key, class Result, class Cache>
TKeyedAnimation<Key, Result, Cache>&
TKeyedAnimation<Key, Result, Cache>::operator=(const TKeyedAnimation& other) {
    Interpolation = other.Interpolation;
    Keys = other.Keys;
    KeysTaken(Keys);
    Invalidate();
    return *this;
}

template <class Key, class Result, class Cache>
TKeyedAnimation<Key, Result, Cache>&
TKeyedAnimation<Key, Result, Cache>::operator=(TKeyedAnimation&& other) noexcept {
    Interpolation = other.Interpolation;
    Keys = std::move(other.Keys);
    KeysTaken(Keys);
    Invalidate();
    return *this;
}

template <class Key, class Result, class Cache>
Result TKeyedAnimation<Key, Result, Cache>::ValueAt(float p, float g) const {
    return EvaluateOuter(Keys, p, g, Result{});
}

template <class Key, class Result, class Cache> void TKeyedAnimation<Key, Result, Cache>::Start(Key first) {
    Interpolation = kDefaultInterpolation;
    // Every node's defaults start this way: the key goes straight into the room inside the list.
    Keys.clear();
    Keys.push_back(std::move(first));
    Invalidate();
}

template <class Key, class Result, class Cache> int TKeyedAnimation<Key, Result, Cache>::Append(Key key) {
    Keys.push_back(std::move(key));
    Invalidate();
    return static_cast<int>(Keys.size()) - 1;
}

template class TKeyedAnimation<TFloatKey, float>;
template class TKeyedAnimation<TColorKey, TColor3>;
template class TKeyedAnimation<TCurveKey, float, TCountedValueCache>;

// ---- Matrices ----

TMatrix3 Identity3() {
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

TMatrix3 Multiply3(const TMatrix3& a, const TMatrix3& b) {
    TMatrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

TMatrix3 RotationMatrix(float ax, float ay, float az) {
    bool started = false;
    TMatrix3 result = Identity3();
    auto apply = [&](const TMatrix3& m) {
        result = started ? Multiply3(result, m) : m;
        started = true;
    };
    if (ax != 0) {
        float c = Cos(ax), s = Sin(ax);
        apply({{{1, 0, 0}, {0, c, s}, {0, -s, c}}});
    }
    if (ay != 0) {
        float c = Cos(ay), s = Sin(ay);
        apply({{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}});
    }
    if (az != 0) {
        float c = Cos(az), s = Sin(az);
        apply({{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}});
    }
    return result;
}

TMatrix4 To4(const TMatrix3& m) {
    TMatrix4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.M[i][j] = m[i][j];
    return r;
}

TMatrix3 To3(const TMatrix4& m) {
    TMatrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m.M[i][j];
    return r;
}

TMatrix4 Identity4() {
    TMatrix4 r;
    for (int i = 0; i < 4; ++i) r.M[i][i] = 1;
    r.IsIdentity = true;
    return r;
}

TMatrix4 Multiply4(const TMatrix4& a, const TMatrix4& b) {
    TMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.M[i][j] =
                a.M[i][0] * b.M[0][j] + a.M[i][1] * b.M[1][j] + a.M[i][2] * b.M[2][j] + a.M[i][3] * b.M[3][j];
    r.IsIdentity = false;
    return r;
}

float Length3(const std::array<float, 3>& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

std::array<float, 3> Scale3(const std::array<float, 3>& v, float s) {
    return {v[0] * s, v[1] * s, v[2] * s};
}

// ---- Transform ----

TTransformAnimation& TTransformAnimation::operator=(const TTransformAnimation& other) {
    Components = other.Components;
    Enabled = other.Enabled;
    Invalidate();
    return *this;
}

TTransformAnimation& TTransformAnimation::operator=(TTransformAnimation&& other) noexcept {
    for (std::size_t i = 0; i < Components.size(); ++i) Components[i] = std::move(other.Components[i]);
    Enabled = other.Enabled;
    Invalidate();
    return *this;
}

void TTransformAnimation::Init() {
    for (int i = 0; i < 9; ++i) Components[i].Init(i >= ScaleX ? 1.0f : 0.0f);
    Enabled = false;
    Invalidate();
}

void TTransformAnimation::Invalidate() const {
    // The components keep caches of their own, which an in-place edit makes stale as well.
    for (const auto& c : Components) c.Invalidate();
    Cached.Invalidate();
    Cached.Result = Identity4();
}

bool TTransformAnimation::CacheHolds(float t, float g) const {
    if (!Cached.Holds(t, g)) return false;
    for (int i = 0; i < 9; ++i)
        if (Components[i].CurrentRevision() != ComposedRevisions[i]) return false;
    return true;
}

namespace {

// Rotation, then translation added, then the diagonal scaled; component(i) gives component i's value.
template <class Component> TMatrix4 ComposeTransform(Component component) {
    constexpr double kDegToRad = 0.017453292519943295;
    const float rx = static_cast<float>(component(RotationX) * kDegToRad);
    const float ry = static_cast<float>(component(RotationY) * kDegToRad);
    const float rz = static_cast<float>(component(RotationZ) * kDegToRad);
    TMatrix4 m = Identity4();
    if (rx != 0 || ry != 0 || rz != 0) {
        m = To4(RotationMatrix(rx, ry, rz));
        m.M[3][3] = 1;
        m.IsIdentity = false;
    }
    for (int i = 0; i < 3; ++i) {
        float v = component(TranslationX + i);
        if (v != 0) {
            m.M[3][i] += v;
            m.IsIdentity = false;
        }
    }
    for (int i = 0; i < 3; ++i) {
        float s = component(ScaleX + i);
        if (s != 1) {
            m.M[i][i] *= s;
            m.IsIdentity = false;
        }
    }
    return m;
}

} // namespace

const TMatrix4& TTransformAnimation::GetMatrix(float t) const {
    const float g = CurrentGameParameter();
    if (CacheHolds(t, g)) return Cached.Result;
    const TMatrix4 m = ComposeTransform([&](int i) { return Components[i].GetValue(t); });
    for (int i = 0; i < 9; ++i) ComposedRevisions[i] = Components[i].CurrentRevision();
    return Cached.Keep(t, g, m);
}

TMatrix4 TTransformAnimation::MatrixAt(float t, float g) const {
    return ComposeTransform([&](int i) { return Components[i].ValueAt(t, g); });
}

} // namespace sparkloom
