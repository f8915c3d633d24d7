// Evaluation, copying and caching of the animated value types.

#include "ALEDataTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace sparkloom {
namespace {

using Pairs = std::vector<std::pair<float, float>>;

class AnimatedValueTest : public ::testing::Test {
protected:
    void SetUp() override { GameControlledParameter = 0.0f; }
    void TearDown() override { GameControlledParameter = 0.0f; }
    static void SetGame(float g) { GameControlledParameter = g; }
};

// One key at Time 0 whose curve runs through the given (time, value) points.
TCurveAnimation Curve(const Pairs& points, std::uint16_t loop, float keyValue = 0) {
    TCurveAnimation c(keyValue);
    auto& key = c.Keys[0];
    key.Loop = static_cast<TLoop>(loop);
    for (auto [t, v] : points) key.Points.push_back({t, {v, 0, 0}});
    key.UpdateLength();
    c.Invalidate();
    return c;
}

// Keys at the given game-parameter times, each holding one constant value.
TFloatAnimation FloatKeys(const Pairs& keys) {
    TFloatAnimation a;
    a.Keys.clear();
    for (auto [time, v] : keys) {
        a.Keys[a.AddKey()].Time = time;
        a.Keys.back().AddValue(0, v);
    }
    a.Invalidate();
    return a;
}

TEST_F(AnimatedValueTest, InitHoldsItsValueForEveryParameterAndGameParameter) {
    const TFloatAnimation f(5);
    const TCurveAnimation c(5);
    const TColorAnimation col(0.25f, 0.5f, 0.75f);
    for (float g : {-3.0f, 0.0f, 0.4f, 1.0f, 1000.0f})
        for (float p : {-100.0f, -1.0f, 0.0f, 0.5f, 2.0f, 1e6f}) {
            SCOPED_TRACE(testing::Message() << "G=" << g << " p=" << p);
            SetGame(g);
            EXPECT_EQ(f.GetValue(p), 5.0f);
            EXPECT_EQ(c.GetValue(p), 5.0f);
            EXPECT_EQ(col.GetValue(p), (TColor3{0.25f, 0.5f, 0.75f}));
        }
}

// The outer level is shared by the three kinds: each case is checked on a float, a curve whose keys
// hold constant Values, and a colour whose components are (v, 2v, -v).
TEST_F(AnimatedValueTest, OuterKeysBlendLinearlyAndExtrapolateBelowTheFirstKey) {
    struct Case {
        Pairs keys; // (game time, value)
        float g;
        float expected;
    };
    const Case cases[] = {
        {{{0, 0}, {1, 10}}, 0.25f, 2.5f},
        {{{0, 0}, {1, 10}}, 1.0f, 10.0f},
        {{{0, 0}, {1, 10}}, 2.0f, 10.0f},   // past the last key: the last key
        {{{0, 0}, {1, 10}}, -1.0f, -10.0f}, // G <= 0 picks key 0 and the blend is not clamped
        {{{0, 0}, {1, 10}}, 0.0f, 0.0f},
        {{{0.5f, 4}, {1, 10}}, 0.25f, 1.0f},       // below the first key's time: extrapolated
        {{{0, 0}, {1, 10}, {3, 30}}, 2.0f, 20.0f}, // second segment
        {{{0, 0}, {1, 10}, {1, 20}}, 1.0f, 20.0f}, // equal times: the later key wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "G=" << c.g << " keys=" << c.keys.size() << " last=" << c.keys.back().first);
        SetGame(c.g);
        EXPECT_FLOAT_EQ(FloatKeys(c.keys).GetValue(0.3f), c.expected);

        TCurveAnimation curve;
        curve.Keys.clear();
        TColorAnimation color;
        color.Keys.clear();
        for (auto [time, v] : c.keys) {
            curve.Keys[curve.AddKey(v)].Time = time;
            color.Keys[color.AddKey()].Time = time;
            color.Keys.back().AddValue(0, v, 2 * v, -v);
        }
        EXPECT_FLOAT_EQ(curve.GetValue(0.3f), c.expected);
        const TColor3 rgb = color.GetValue(0.3f);
        EXPECT_FLOAT_EQ(rgb.R, c.expected);
        EXPECT_FLOAT_EQ(rgb.G, 2 * c.expected);
        EXPECT_FLOAT_EQ(rgb.B, -c.expected);
    }
}

// Real files hold keys out of time order. The chosen key is the last one stored whose time is at
// or below G (key 0 when none is, and always key 0 when G is not above 0), and it blends with the
// key stored after it, wherever that one lies in time.
TEST_F(AnimatedValueTest, OuterKeysOutOfTimeOrderChooseTheLastKeyAtOrBeforeG) {
    struct Case {
        const char* what;
        Pairs keys; // (game time, value) in stored order
        float g;
        float expected;
    };
    const Case cases[] = {
        {"later key at an earlier time is chosen and is the last", {{8, 8}, {1, 1}}, 2.0f, 1.0f},
        {"past both keys the later stored key holds", {{8, 8}, {1, 1}}, 9.0f, 1.0f},
        {"none at or below G: key 0 blends with key 1", {{8, 8}, {1, 1}}, 0.5f, 0.5f},
        {"a key stored after a later time", {{0, 0}, {5, 50}, {2, 20}}, 3.0f, 20.0f},
        {"blend with the next stored key", {{0, 0}, {5, 100}, {2, 20}, {4, 0}}, 3.0f, 10.0f},
        {"before the out-of-order key", {{0, 0}, {5, 100}, {2, 20}, {4, 0}}, 1.0f, 20.0f},
        {"tie across the order: the later key wins", {{1, 10}, {3, 30}, {1, 5}}, 1.0f, 5.0f},
        {"the tied later key also wins above its time", {{1, 10}, {3, 30}, {1, 5}}, 2.0f, 5.0f},
        // Negative key times: G <= 0 takes key 0 without looking, so the blend runs on.
        {"negative times, G between them", {{-2, 0}, {-1, 10}}, -1.5f, 5.0f},
        {"negative times, G above both but not above 0", {{-2, 0}, {-1, 10}}, -0.5f, 15.0f},
        {"negative times, G = 0 extrapolates", {{-2, 0}, {-1, 10}}, 0.0f, 20.0f},
        {"negative times, G below both", {{-2, 0}, {-1, 10}}, -3.0f, -10.0f},
        {"negative times, G above 0 takes the last", {{-2, 0}, {-1, 10}}, 0.5f, 10.0f},
        {"negative times out of order, G <= 0", {{-1, 10}, {-2, 0}}, -1.5f, 5.0f},
        {"negative times out of order, G = 0", {{-1, 10}, {-2, 0}}, 0.0f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetGame(c.g);
        EXPECT_FLOAT_EQ(FloatKeys(c.keys).GetValue(0.3f), c.expected);

        TCurveAnimation curve;
        curve.Keys.clear();
        TColorAnimation color;
        color.Keys.clear();
        for (auto [time, v] : c.keys) {
            curve.Keys[curve.AddKey(v)].Time = time;
            color.Keys[color.AddKey()].Time = time;
            color.Keys.back().AddValue(0, v, 2 * v, -v);
        }
        EXPECT_FLOAT_EQ(curve.GetValue(0.3f), c.expected);
        const TColor3 rgb = color.GetValue(0.3f);
        EXPECT_FLOAT_EQ(rgb.R, c.expected);
        EXPECT_FLOAT_EQ(rgb.G, 2 * c.expected);
        EXPECT_FLOAT_EQ(rgb.B, -c.expected);
    }
}

// The same choice inside a key: float and colour values and curve points out of time order. Curves
// clamp below their first stored point where floats extrapolate, hence two expectations.
TEST_F(AnimatedValueTest, ValuesAndPointsOutOfTimeOrderChooseTheLastOneAtOrBeforeP) {
    struct Case {
        const char* what;
        Pairs values; // (time, value) in stored order
        float p;
        float expectedFloat;
        float expectedCurve;
    };
    const Case cases[] = {
        {"later value at an earlier time is the last", {{0, 0}, {2, 20}, {1, 0}}, 1.5f, 0.0f, 0.0f},
        {"before the out-of-order value", {{0, 0}, {2, 20}, {1, 0}}, 0.5f, 5.0f, 5.0f},
        {"blend with the next stored value", {{0, 0}, {4, 40}, {1, 10}, {3, 0}}, 2.0f, 5.0f, 5.0f},
        {"descending: the second is the last", {{2, 20}, {1, 10}}, 1.5f, 10.0f, 10.0f},
        {"descending, below both", {{2, 20}, {1, 10}}, 0.0f, 0.0f, 20.0f},
        {"negative times, between them", {{-2, 0}, {-1, 10}}, -1.5f, 5.0f, 5.0f},
        {"negative times, above both", {{-2, 0}, {-1, 10}}, -0.5f, 10.0f, 10.0f},
        {"negative times out of order", {{-1, 10}, {-2, 0}}, -1.5f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFloatAnimation f;
        f.Keys[0].Values.clear();
        TColorAnimation col;
        col.Keys[0].Values.clear();
        for (auto [t, v] : c.values) {
            f.Keys[0].AddValue(t, v);
            col.Keys[0].AddValue(t, v, -v, 0.5f * v);
        }
        f.Invalidate();
        col.Invalidate();
        EXPECT_FLOAT_EQ(f.GetValue(c.p), c.expectedFloat);
        const TColor3 rgb = col.GetValue(c.p);
        EXPECT_FLOAT_EQ(rgb.R, c.expectedFloat);
        EXPECT_FLOAT_EQ(rgb.G, -c.expectedFloat);
        EXPECT_FLOAT_EQ(rgb.B, 0.5f * c.expectedFloat);
        EXPECT_FLOAT_EQ(Curve(c.values, 0).GetValue(c.p), c.expectedCurve);
    }
    // A looping curve wraps by its largest point time, then chooses the same way.
    EXPECT_FLOAT_EQ(Curve({{0, 0}, {2, 20}, {1, 10}}, 0x10).GetValue(3.5f), 10.0f);
}

TEST_F(AnimatedValueTest, FloatAndColorValuesInsideAKeyInterpolateAndExtrapolate) {
    struct Case {
        Pairs values;
        float p;
        float expected;
    };
    const Case cases[] = {
        {{{0, 0}, {1, 10}}, 0.5f, 5.0f},
        {{{0, 0}, {1, 10}}, 2.0f, 10.0f},
        {{{0, 0}, {1, 10}}, -1.0f, -10.0f},
        {{{0, 0}, {1, 10}}, 1.0f, 10.0f},
        {{{0, 0}, {1, 10}, {2, 0}}, 1.5f, 5.0f},
        {{{0, 0}, {1, 10}, {2, 0}}, 1.0f, 10.0f},
        {{{1, 7}}, -5.0f, 7.0f}, // one value holds everywhere
        {{{1, 7}}, 5.0f, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "p=" << c.p << " values=" << c.values.size());
        TFloatAnimation f;
        f.Keys[0].Values.clear();
        TColorAnimation col;
        col.Keys[0].Values.clear();
        for (auto [t, v] : c.values) {
            f.Keys[0].AddValue(t, v);
            col.Keys[0].AddValue(t, v, -v, 0.5f * v);
        }
        f.Invalidate();
        col.Invalidate();
        EXPECT_FLOAT_EQ(f.GetValue(c.p), c.expected);
        const TColor3 rgb = col.GetValue(c.p);
        EXPECT_FLOAT_EQ(rgb.R, c.expected);
        EXPECT_FLOAT_EQ(rgb.G, -c.expected);
        EXPECT_FLOAT_EQ(rgb.B, 0.5f * c.expected);
    }
}

TEST_F(AnimatedValueTest, CurveKeyLoopsClampsAndHolds) {
    const Pairs ramp = {{0, 0}, {1, 10}};
    struct Case {
        const char* what;
        Pairs points;
        std::uint16_t loop;
        float p;
        float expected;
    };
    const Case cases[] = {
        {"reset wraps", ramp, 0x10, 1.25f, 2.5f},
        {"reset wraps negative", ramp, 0x10, -0.75f, 2.5f},
        {"oscillate adds last value per period", ramp, 0x20, 1.25f, 12.5f},
        {"oscillate three periods", ramp, 0x20, 3.5f, 35.0f},
        {"oscillate below zero subtracts", ramp, 0x20, -0.75f, -7.5f},
        {"continue odd period runs backward", ramp, 0x30, 1.25f, 7.5f},
        {"continue even period runs forward", ramp, 0x30, 2.25f, 2.5f},
        {"continue period -1 is odd", ramp, 0x30, -0.75f, 7.5f},
        {"0x33 mirrors like 0x30", ramp, 0x33, 1.25f, 7.5f},
        {"0x25 falls in the 0x20 band", ramp, 0x25, 1.25f, 12.5f},
        {"0x15 falls in the 0x10 band", ramp, 0x15, 1.25f, 2.5f},
        {"0x0F does not loop", ramp, 0x0F, 1.25f, 10.0f},
        {"no loop clamps before the first point", ramp, 0, -1.0f, 0.0f},
        {"no loop holds after the last point", ramp, 0, 5.0f, 10.0f},
        {"no loop interpolates", ramp, 0, 0.5f, 5.0f},
        {"period is the last point time", {{0, 0}, {2, 20}}, 0x10, 2.5f, 5.0f},
        {"clamp at a first point after 0", {{1, 10}, {2, 20}}, 0, 0.0f, 10.0f},
        {"wrapped below a first point after 0 clamps", {{1, 10}, {2, 20}}, 0x10, 2.5f, 10.0f},
        {"second segment", {{0, 0}, {1, 10}, {3, 0}}, 0, 2.0f, 5.0f},
        {"zero period does not loop", {{-1, 5}, {0, 7}}, 0x20, 5.0f, 7.0f},
        {"zero period still interpolates", {{-1, 5}, {0, 7}}, 0x10, -0.5f, 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(Curve(c.points, c.loop).GetValue(c.p), c.expected);
    }
}

TEST_F(AnimatedValueTest, CurveKeyWithoutPointsGivesItsValueAndWithOnePointThePointValue) {
    for (float p : {-2.0f, 0.0f, 0.5f, 3.0f}) {
        EXPECT_EQ(Curve({}, 0x10, 3).GetValue(p), 3.0f);
        EXPECT_EQ(Curve({{0.5f, 8}}, 0x20, 3).GetValue(p), 8.0f);
    }
}

TEST_F(AnimatedValueTest, CopiedLoopingCurveKeyKeepsItsPeriod) {
    TCurveAnimation source = Curve({{0, 0}, {2, 20}}, 0x10);
    source.Keys[0].Length = 0; // a stale Length must not travel: copies recompute it

    TCurveAnimation assigned(42);
    EXPECT_EQ(assigned.GetValue(2.5f), 42.0f); // fills the destination's cache
    assigned = source;
    const TCurveAnimation constructed(source);
    const TCurveAnimation* const copies[] = {&assigned, &constructed};
    for (const TCurveAnimation* copy : copies) {
        EXPECT_EQ(copy->Keys[0].Length, 2.0f);
        EXPECT_FLOAT_EQ(copy->GetValue(2.5f), 5.0f);
        EXPECT_FLOAT_EQ(copy->GetValue(5.0f), 10.0f);
    }
    // The copy owns its points.
    assigned.Keys[0].Points[1].Value[0] = 99;
    EXPECT_EQ(source.Keys[0].Points[1].Value[0], 20.0f);
}

TEST_F(AnimatedValueTest, AssignInvalidatesTheDestinationCache) {
    TFloatAnimation f(1);
    TColorAnimation col(1, 1, 1);
    EXPECT_EQ(f.GetValue(0.5f), 1.0f);
    EXPECT_EQ(col.GetValue(0.5f), (TColor3{1, 1, 1}));
    f = TFloatAnimation(4);
    col = TColorAnimation(0, 0.5f, 0);
    EXPECT_EQ(f.GetValue(0.5f), 4.0f);
    EXPECT_EQ(col.GetValue(0.5f), (TColor3{0, 0.5f, 0}));
}

TEST_F(AnimatedValueTest, CacheAnswersOnlyTheSameParameterPair) {
    // Looping changes a local copy of p; the cache must stay keyed on the caller's p.
    const TCurveAnimation oscillate = Curve({{0, 0}, {1, 10}}, 0x20);
    EXPECT_FLOAT_EQ(oscillate.GetValue(1.25f), 12.5f);
    EXPECT_FLOAT_EQ(oscillate.GetValue(1.25f), 12.5f);
    EXPECT_FLOAT_EQ(oscillate.GetValue(0.25f), 2.5f);
    EXPECT_FLOAT_EQ(oscillate.GetValue(1.25f), 12.5f);

    // Same p, another game parameter: recomputed.
    const TFloatAnimation f = FloatKeys({{0, 0}, {1, 10}});
    EXPECT_EQ(f.GetValue(0.5f), 0.0f);
    EXPECT_EQ(f.GetValue(0.5f), 0.0f);
    SetGame(1);
    EXPECT_EQ(f.GetValue(0.5f), 10.0f);
    SetGame(0.5f);
    EXPECT_FLOAT_EQ(f.GetValue(0.5f), 5.0f);
}

TEST_F(AnimatedValueTest, CacheNeverAnswersForAnotherBitPatternOrBeforeTheFirstEvaluation) {
    // -0 and 0 compare equal but are different parameters: here they give results of different sign.
    TFloatAnimation f;
    f.Keys[0].Values = {{0, -0.0f}, {1, 5}};
    f.Invalidate();
    EXPECT_FALSE(std::signbit(f.GetValue(0.0f)));
    EXPECT_TRUE(std::signbit(f.GetValue(-0.0f)));
    SetGame(-0.0f); // on the game parameter as well
    EXPECT_TRUE(std::signbit(f.GetValue(-0.0f)));
    SetGame(0.0f);
    EXPECT_TRUE(std::signbit(f.GetValue(-0.0f)));

    // A fresh value has computed nothing, whatever pair it is first asked for.
    const float low = -2147483648.0f;
    SetGame(low);
    EXPECT_EQ(TFloatAnimation(5).GetValue(low), 5.0f);
    EXPECT_EQ(TCurveAnimation(5).GetValue(low), 5.0f);
    EXPECT_EQ(TColorAnimation(0.5f, 0.5f, 0.5f).GetValue(low), (TColor3{0.5f, 0.5f, 0.5f}));
}

TEST_F(AnimatedValueTest, EditFollowedByInvalidateIsReflected) {
    TFloatAnimation f(5);
    TColorAnimation col(1, 1, 1);
    TCurveAnimation c = Curve({{0, 0}, {1, 10}}, 0x20);
    EXPECT_EQ(f.GetValue(0.5f), 5.0f);
    EXPECT_EQ(col.GetValue(0.5f).G, 1.0f);
    EXPECT_FLOAT_EQ(c.GetValue(1.5f), 15.0f);

    f.Keys[0].Values[0].Value = 7;
    col.Keys[0].Values[0].Value[1] = 0.25f;
    c.Keys[0].Points[1].Value[0] = 20;
    f.Invalidate();
    col.Invalidate();
    c.Invalidate();
    EXPECT_EQ(f.GetValue(0.5f), 7.0f);
    EXPECT_EQ(col.GetValue(0.5f).G, 0.25f);
    EXPECT_FLOAT_EQ(c.GetValue(1.5f), 30.0f);
}

// The editors' plots ask for values at a game parameter of their own while the preview may run at
// another: ValueAt must answer for its g alone, as GetValue would at that g, and must not disturb
// what GetValue has cached (an edit made in place without Invalidate stays unseen by GetValue).
TEST_F(AnimatedValueTest, ValueAtAnswersForItsGameParameterAndLeavesTheCacheAlone) {
    TFloatAnimation f;
    f.Keys.clear();
    f.Keys[f.AddKey()].Values = {{0, 0}, {1, 10}};
    f.Keys[f.AddKey()] = {1, TInterpolation::Linear, {{0, 100}, {1, 100}}};
    TColorAnimation col;
    col.Keys.clear();
    col.Keys[col.AddKey()].Values = {{0, {0, 0, 0}}, {1, {1, 0.5f, 0}}};
    col.Keys[col.AddKey()] = {2, TInterpolation::Linear, {{0, {0, 1, 1}}}};
    TCurveAnimation c = Curve({{0, 0}, {1, 10}}, 0x30);
    c.Keys[c.AddKey(4)].Time = 1;

    const std::pair<float, float> pairs[] = {{0, 0},  {0.5f, 0}, {0.5f, 0.5f}, {1.5f, 0.25f},
                                             {-1, 3}, {2, -1},   {0.75f, 1},   {0.3f, -0.0f}};
    for (auto [p, g] : pairs) {
        SCOPED_TRACE(testing::Message() << "p=" << p << " G=" << g);
        SetGame(99);
        const float fv = f.ValueAt(p, g);
        const TColor3 cv = col.ValueAt(p, g);
        const float curveValue = c.ValueAt(p, g);
        SetGame(g);
        EXPECT_EQ(fv, f.GetValue(p));
        EXPECT_EQ(cv, col.GetValue(p));
        EXPECT_EQ(curveValue, c.GetValue(p));
    }

    SetGame(0);
    EXPECT_FLOAT_EQ(f.GetValue(0.5f), 5.0f);
    EXPECT_FLOAT_EQ(col.GetValue(0.5f).R, 0.5f);
    EXPECT_FLOAT_EQ(c.GetValue(0.5f), 5.0f);
    f.ValueAt(0.25f, 1);
    col.ValueAt(0.25f, 1);
    c.ValueAt(0.25f, 1);
    f.Keys[0].Values[1].Value = 20;
    col.Keys[0].Values[1].Value[0] = 0.25f;
    c.Keys[0].Points[1].Value[0] = 20;
    EXPECT_FLOAT_EQ(f.GetValue(0.5f), 5.0f);
    EXPECT_FLOAT_EQ(col.GetValue(0.5f).R, 0.5f);
    EXPECT_FLOAT_EQ(c.GetValue(0.5f), 5.0f);
    EXPECT_FLOAT_EQ(f.ValueAt(0.5f, 0), 10.0f);
    EXPECT_FLOAT_EQ(col.ValueAt(0.5f, 0).R, 0.125f);
    EXPECT_FLOAT_EQ(c.ValueAt(0.5f, 0), 10.0f);
}

TEST_F(AnimatedValueTest, InterpolationModesDoNotChangeEvaluation) {
    auto build = [](std::uint8_t mode) {
        const auto m = static_cast<TInterpolation>(mode);
        TFloatAnimation f;
        f.Keys.clear();
        TCurveAnimation c;
        c.Keys.clear();
        for (float time : {0.0f, 1.0f}) {
            auto& fk = f.Keys[f.AddKey()];
            fk.Time = time;
            fk.Interpolation = m;
            fk.AddValue(0, 1 + time);
            fk.AddValue(2, 5 + 3 * time);
            auto& ck = c.Keys[c.AddKey(0)];
            ck.Time = time;
            ck.Loop = TLoop::Reset;
            ck.Points = {{0, {1 + time, 3, -3}}, {2, {5 + 3 * time, -1, 4}}};
            ck.UpdateLength();
        }
        f.Interpolation = c.Interpolation = m;
        f.Invalidate();
        c.Invalidate();
        return std::pair{f, c};
    };
    const auto [fRef, cRef] = build(4);
    for (std::uint8_t mode = 0; mode <= 6; ++mode) {
        const auto [f, c] = build(mode);
        for (float g : {0.0f, 0.3f, 0.8f})
            for (float p : {0.5f, 1.7f, 3.1f}) {
                SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " G=" << g << " p=" << p);
                SetGame(g);
                EXPECT_EQ(f.GetValue(p), fRef.GetValue(p));
                EXPECT_EQ(c.GetValue(p), cRef.GetValue(p));
            }
    }
    SetGame(0.5f);
    EXPECT_FLOAT_EQ(fRef.GetValue(1.0f), 4.0f); // the reference itself is a linear blend
}

TEST_F(AnimatedValueTest, ColorWithoutKeysIsWhite) {
    TColorAnimation col(0.1f, 0.2f, 0.3f);
    col.Keys.clear();
    col.Invalidate();
    for (float g : {0.0f, 2.0f}) {
        SetGame(g);
        EXPECT_EQ(col.GetValue(0.5f), (TColor3{1, 1, 1}));
    }
}

TEST_F(AnimatedValueTest, EqualityComparesKeysButNotCachesOrLength) {
    const TCurveAnimation a = Curve({{0, 0}, {1, 10}}, 0x10);
    TCurveAnimation b = a;
    EXPECT_FLOAT_EQ(b.GetValue(0.5f), 5.0f);
    b.Keys[0].Length = 7;
    EXPECT_EQ(a, b);
    b.Keys[0].Points[0].Value[2] = 1; // an out tangent counts although evaluation ignores it
    EXPECT_NE(a, b);

    TFloatAnimation f(1), g(1);
    EXPECT_EQ(f.GetValue(3.0f), 1.0f);
    EXPECT_EQ(f, g);
    g.Keys[0].Interpolation = TInterpolation::Linear;
    EXPECT_NE(f, g);
}

} // namespace
} // namespace sparkloom
