/*
 * Points are added and measured here for both key types: one template does the insertion, and
 * overloads supply what differs between a float key and a curve key.
 */
#include "GraphKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sparkloom {

namespace {

TTimeValue1s MakePoint(const TFloatKey&, float time, float value) { return {time, value}; }
TTimeValue3f MakePoint(const TCurveKey&, float time, float value) { return {time, {value, 0, 0}}; }

template <class TKey> int AddPoint(TKey& key, float time) {
    // Read before the insertion, because the new point would itself take part in the evaluation.
    const float value = key.Evaluate(time);
    auto& points = PointsOf(key);
    // Strictly later, so a point at an occupied time goes behind it: times 0, 0.5, 1 and a new 0.5
    // give index 2.
    const auto at = std::find_if(points.begin(), points.end(), [time](const auto& p) { return p.Time > time; });
    const auto inserted = points.insert(at, MakePoint(key, time, value));
    PointsChanged(key);
    return static_cast<int>(inserted - points.begin());
}

} // namespace

float EndOf(const TFloatKey& key) {
    float end = 0;
    for (const auto& v : key.Values)
        if (std::isfinite(v.Time)) end = std::max(end, v.Time);
    return end;
}

float EndOf(const TCurveKey& key) {
    // Loop codes from Reset upwards count as looping, so Length 1.5 gives 3.
    const bool loops = static_cast<std::uint16_t>(key.Loop) >= static_cast<std::uint16_t>(TLoop::Reset);
    const float end = std::isfinite(key.Length) ? key.Length : 0;
    return loops ? 2 * end : end;
}

int AddGraphPoint(TFloatKey& key, float time) {
    return AddPoint(key, time);
}

int AddGraphPoint(TCurveKey& key, float time) {
    return AddPoint(key, time);
}

int KeyAtGameParameter(const TGraphAnimation& animation, float g) {
    return std::visit([g](const auto& a) { return OuterKeyAt(a, g); }, animation);
}

} // namespace sparkloom
