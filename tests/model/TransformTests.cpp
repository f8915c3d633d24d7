// Composition of transform animations into matrices, and the matrix helpers behind it.

#include "ALEDataTypes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace sparkloom {
namespace {

class TransformTest : public ::testing::Test {
protected:
    void SetUp() override { GameControlledParameter = 0.0f; }
    void TearDown() override { GameControlledParameter = 0.0f; }
};

constexpr float kTolerance = 1e-6f;

std::array<float, 4> Apply(const TMatrix4& m, std::array<float, 4> v) {
    std::array<float, 4> r{};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) r[j] += v[i] * m.M[i][j];
    return r;
}

void ExpectNear3(const TMatrix3& actual, const TMatrix3& expected) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(actual[i][j], expected[i][j], kTolerance) << "[" << i << "][" << j << "]";
        }
}

TTransformAnimation WithConstants(std::initializer_list<std::pair<TTransformComponent, float>> values) {
    TTransformAnimation t;
    for (auto [component, v] : values) t.Components[component].Init(v);
    t.Enabled = true;
    return t;
}

TEST_F(TransformTest, DefaultTransformIsTheFlaggedIdentity) {
    const TTransformAnimation t;
    for (float time : {0.0f, 2.5f}) {
        EXPECT_EQ(t.GetMatrix(time), Identity4());
    }
}

TEST_F(TransformTest, ScaleXDoublesXCoordinates) {
    const TMatrix4 m = WithConstants({{ScaleX, 2}}).GetMatrix(0);
    EXPECT_FALSE(m.IsIdentity);
    const auto p = Apply(m, {1, 3, -4, 1});
    EXPECT_EQ(p, (std::array<float, 4>{2, 3, -4, 1}));
}

TEST_F(TransformTest, ScaleActsOnlyOnTheDiagonalOfARotation) {
    const TMatrix4 rotated = WithConstants({{RotationZ, 90}}).GetMatrix(0);
    const TMatrix4 both = WithConstants({{RotationZ, 90}, {ScaleX, 2}}).GetMatrix(0);
    EXPECT_NEAR(rotated.M[0][1], 1, kTolerance); // Rz(90): x goes to y
    EXPECT_NEAR(rotated.M[1][0], -1, kTolerance);
    EXPECT_EQ(rotated.M[3][3], 1);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float expected = (i == 0 && j == 0) ? 2 * rotated.M[0][0] : rotated.M[i][j];
            EXPECT_EQ(both.M[i][j], expected) << "[" << i << "][" << j << "]";
        }
    EXPECT_NEAR(both.M[0][0], 0, kTolerance);
    // The rotated x axis keeps its length: the scale did not stretch it.
    const auto x = Apply(both, {1, 0, 0, 0});
    EXPECT_NEAR(std::hypot(x[0], x[1], x[2]), 1, kTolerance);
}

TEST_F(TransformTest, TranslationGoesToTheFourthRowUnrotated) {
    const TMatrix4 moved =
        WithConstants({{TranslationX, 1}, {TranslationY, 2}, {TranslationZ, 3}}).GetMatrix(0);
    EXPECT_FALSE(moved.IsIdentity);
    EXPECT_EQ(moved.M[3], (std::array<float, 4>{1, 2, 3, 1}));
    EXPECT_EQ(Apply(moved, {5, 5, 5, 1}), (std::array<float, 4>{6, 7, 8, 1}));

    const TMatrix4 both = WithConstants({{RotationY, 90}, {TranslationX, 10}}).GetMatrix(0);
    EXPECT_EQ(both.M[3], (std::array<float, 4>{10, 0, 0, 1}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(both.M[i][3], 0);
    }
}

TEST_F(TransformTest, IdentityFlagIsSetOnlyWhenEveryComponentIsAtItsDefaultValue) {
    struct Case {
        TTransformComponent component;
        float value;
        bool identity;
    };
    const Case cases[] = {
        {TranslationX, 1, false}, {TranslationY, -1, false}, {TranslationZ, 0.5f, false},
        {RotationX, 30, false},   {RotationY, 30, false},    {RotationZ, 30, false},
        {ScaleX, 3, false},       {ScaleY, 0, false},        {ScaleZ, 0.5f, false},
        {TranslationX, 0, true},  {RotationZ, 0, true},      {ScaleY, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << kTransformComponentNames[c.component] << " = " << c.value);
        EXPECT_EQ(WithConstants({{c.component, c.value}}).GetMatrix(0).IsIdentity, c.identity);
    }

    // The flag follows the value at the given time, not the shape of the curve.
    TTransformAnimation t;
    t.Components[TranslationX].Keys[0].Points = {{0, {0, 0, 0}}, {1, {5, 0, 0}}};
    t.Components[TranslationX].Keys[0].UpdateLength();
    t.Components[TranslationX].Invalidate();
    EXPECT_EQ(t.GetMatrix(0), Identity4());
    EXPECT_FALSE(t.GetMatrix(1).IsIdentity);
    EXPECT_EQ(t.GetMatrix(1).M[3][0], 5);
    EXPECT_TRUE(t.GetMatrix(0).IsIdentity);
}

TEST_F(TransformTest, MatrixFollowsTheGameParameterAndInPlaceEdits) {
    TTransformAnimation t;
    auto& tx = t.Components[TranslationX];
    tx.Keys[tx.AddKey(10)].Time = 1; // keys on the game parameter: 0 at G 0, 10 at G 1
    tx.Invalidate();
    EXPECT_TRUE(t.GetMatrix(0.5f).IsIdentity);
    GameControlledParameter = 1.0f;
    EXPECT_EQ(t.GetMatrix(0.5f).M[3][0], 10);
    GameControlledParameter = 0.5f;
    EXPECT_EQ(t.GetMatrix(0.5f).M[3][0], 5);

    // Editing a component's keys and invalidating the transform is reflected at the same time.
    t.Components[ScaleZ].Keys[0].Value = 4;
    t.Invalidate();
    EXPECT_EQ(t.GetMatrix(0.5f).M[2][2], 4);
}

TEST_F(TransformTest, ComponentChangedOnItsOwnIsSeenByTheCachedMatrix) {
    TTransformAnimation t;
    t.Enabled = true;
    EXPECT_TRUE(t.GetMatrix(0.5f).IsIdentity);
    t.Components[TranslationX] = TCurveAnimation(3); // replaced, the transform not told
    EXPECT_EQ(t.GetMatrix(0.5f).M[3][0], 3);

    // Edited in place and invalidated, then evaluated on its own at the same pair first.
    t.Components[ScaleY].Keys[0].Value = 2;
    t.Components[ScaleY].Invalidate();
    EXPECT_EQ(t.Components[ScaleY].GetValue(0.5f), 2);
    EXPECT_EQ(t.GetMatrix(0.5f).M[1][1], 2);
}

// Whatever way a component takes another curve's keys, the composed matrix notices, even when the
// other curve was itself copied from the component before (its count of changes came along).
TEST_F(TransformTest, ComponentAssignedFromAnotherCurveEitherWayIsSeen) {
    TTransformAnimation t;
    t.Enabled = true;
    EXPECT_TRUE(t.GetMatrix(0.5f).IsIdentity);

    const TCurveAnimation three(3);
    t.Components[TranslationX] = three; // copied
    EXPECT_EQ(t.GetMatrix(0.5f).M[3][0], 3);

    TCurveAnimation four(4);
    t.Components[TranslationX] = std::move(four); // moved
    EXPECT_EQ(t.GetMatrix(0.5f).M[3][0], 4);

    TCurveAnimation before = t.Components[TranslationY]; // a copy of the component as it was
    before.Keys[0].Value = 5;                            // edited without being told
    EXPECT_EQ(t.GetMatrix(0.5f).M[3][1], 0);
    t.Components[TranslationY] = before;
    EXPECT_EQ(t.GetMatrix(0.5f).M[3][1], 5);
}

TEST_F(TransformTest, CopyCarriesComponentsAndEnabled) {
    const TTransformAnimation source = WithConstants({{TranslationY, 3}});
    TTransformAnimation copy;
    EXPECT_TRUE(copy.GetMatrix(0).IsIdentity); // fill the destination's cache
    copy = source;
    EXPECT_TRUE(copy.Enabled);
    EXPECT_EQ(copy, source);
    EXPECT_EQ(copy.GetMatrix(0).M[3][1], 3);
    copy.Components[TranslationY].Keys[0].Value = 8;
    EXPECT_EQ(source.Components[TranslationY].Keys[0].Value, 3);
    EXPECT_NE(copy, source);
}

TEST_F(TransformTest, RotationMatrixMultipliesRxRyRzInThatOrder) {
    const float q = std::numbers::pi_v<float> / 2;
    // Elementary quarter turns: Rx = [[1,0,0],[0,c,s],[0,-s,c]], Ry = [[c,0,-s],[0,1,0],[s,0,c]],
    // Rz = [[c,s,0],[-s,c,0],[0,0,1]].
    ExpectNear3(RotationMatrix(q, 0, 0), {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}});
    ExpectNear3(RotationMatrix(0, q, 0), {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}});
    ExpectNear3(RotationMatrix(0, 0, q), {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}});
    // Rx·Ry, not Ry·Rx (which would be [[0,1,0],[0,0,1],[1,0,0]]).
    ExpectNear3(RotationMatrix(q, q, 0), {{{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}});
    // Ry·Rz and Rx·Ry·Rz.
    ExpectNear3(RotationMatrix(0, q, q), {{{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}});
    ExpectNear3(RotationMatrix(q, q, q), {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}});
    EXPECT_EQ(RotationMatrix(0, 0, 0), Identity3());

    // General angles against the product of the elementary matrices.
    const float ax = 0.3f, ay = -1.1f, az = 2.0f;
    auto rx = RotationMatrix(ax, 0, 0), ry = RotationMatrix(0, ay, 0), rz = RotationMatrix(0, 0, az);
    ExpectNear3(RotationMatrix(ax, ay, az), Multiply3(Multiply3(rx, ry), rz));
}

TEST_F(TransformTest, MatrixHelpers) {
    const TMatrix3 a = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}};
    const TMatrix3 b = {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}};
    // Row i of the product is row i of the left factor times the right factor.
    EXPECT_EQ(Multiply3(a, b), (TMatrix3{{{3, 1, 2}, {6, 4, 5}, {10, 7, 8}}}));

    const TMatrix4 m4 = To4(a);
    EXPECT_EQ(m4.M[3][3], 0);
    EXPECT_EQ(m4.M[0][3], 0);
    EXPECT_EQ(m4.M[3][0], 0);
    EXPECT_EQ(To3(m4), a);

    // Products of identities are no longer flagged; a point goes through the left factor first.
    EXPECT_FALSE(Multiply4(Identity4(), Identity4()).IsIdentity);
    TMatrix4 move = Identity4();
    move.M[3][0] = 10;
    TMatrix4 turn = To4(RotationMatrix(0, 0, std::numbers::pi_v<float> / 2));
    turn.M[3][3] = 1;
    const auto p = Apply(Multiply4(move, turn), {0, 0, 0, 1});
    EXPECT_NEAR(p[0], 0, kTolerance);
    EXPECT_NEAR(p[1], 10, kTolerance);

    EXPECT_FLOAT_EQ(Length3({3, 4, 12}), 13);
    EXPECT_EQ(Scale3({1, -2, 3}, 2), (std::array<float, 3>{2, -4, 6}));
}

} // namespace
} // namespace sparkloom
