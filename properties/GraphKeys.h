#pragma once
// The values of the keys a graph edits, alike for float keys (time, value) and curve keys (time,
// value, in and out tangent): where they are, how one is added, how many a key keeps, how far its
// curve parameter matters, and which outer key the game parameter selects.

#include "ALEDataTypes.h"

#include <cstddef>
#include <variant>
#include <vector>

namespace sparkloom {

using TGraphAnimation = std::variant<TFloatAnimation, TCurveAnimation>;

inline TFloatValues& PointsOf(TFloatKey& key) { return key.Values; }
inline const TFloatValues& PointsOf(const TFloatKey& key) { return key.Values; }
inline std::vector<TTimeValue3f>& PointsOf(TCurveKey& key) { return key.Points; }
inline const std::vector<TTimeValue3f>& PointsOf(const TCurveKey& key) { return key.Points; }

inline float ValueOf(const TTimeValue1s& point) { return point.Value; }
inline float ValueOf(const TTimeValue3f& point) { return point.Value[0]; }
inline void SetValueOf(TTimeValue1s& point, float value) { point.Value = value; }
inline void SetValueOf(TTimeValue3f& point, float value) { point.Value[0] = value; }

/// What a key derives from its points follows them.
inline void PointsChanged(TFloatKey&) {}
inline void PointsChanged(TCurveKey& key) { key.UpdateLength(); }

/// A float key keeps at least one value (its editor never deletes the last); a curve key without
/// points holds its constant value.
inline std::size_t FewestPoints(const TFloatKey&) { return 1; }
inline std::size_t FewestPoints(const TCurveKey&) { return 0; }

/// Where the curve parameter matters: from 0 to the latest value, or two periods of a looping key.
float EndOf(const TFloatKey& key);
float EndOf(const TCurveKey& key);

/// Adds a value (a point without tangents) at time with the value the key gives there, so the curve
/// looks as before; it goes before the first value that lies later. Returns its index.
int AddGraphPoint(TFloatKey& key, float time);
int AddGraphPoint(TCurveKey& key, float time);

/// The outer key the evaluation starts from at game parameter g: key 0 unless g is above 0, then
/// the last key stored at or before g.
template <class TAnimation> int OuterKeyAt(const TAnimation& animation, float g) {
    int k = 0;
    if (g > 0)
        for (std::size_t i = 0; i < animation.Keys.size(); ++i)
            if (animation.Keys[i].Time <= g) k = static_cast<int>(i);
    return k;
}
int KeyAtGameParameter(const TGraphAnimation& animation, float g);

} // namespace sparkloom
