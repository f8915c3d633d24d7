// The project's own sine, cosine and arc cosine: exact results for chosen hard arguments, the special
// values, the same bits on every platform (a fingerprint of many results), and accuracy against the C
// library's functions where that library is glibc.

#include "PortableMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace sparkloom {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

std::uint64_t Bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

/// Doubles as integers in the order of their values: neighbours differ by one (-0 and 0 coincide).
std::int64_t Ordered(double x) {
    const auto i = std::bit_cast<std::int64_t>(x);
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
}
[[maybe_unused]] std::int64_t UlpsApart(double a, double b) {
    const std::int64_t d = Ordered(a) - Ordered(b);
    return d < 0 ? -d : d;
}

/// Pseudo-random bits that are the same on every platform (xorshift64*).
class TBits {
public:
    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545f4914f6cdd1dull;
    }
    /// Uniform in [-limit, limit) for a power-of-two limit; exact.
    double Signed(double limit) { return (static_cast<double>(Next() >> 11) * 0x1p-52 - 1) * limit; }

private:
    std::uint64_t state_ = 0x9e3779b97f4a7c15ull;
};

/// Arguments of sine and cosine: small, moderate, any finite double, and within a few ulps of
/// multiples of pi/2 (where the reduction loses the most bits).
std::vector<double> TrigArguments() {
    TBits bits;
    std::vector<double> xs;
    for (int i = 0; i < 4000; ++i) xs.push_back(bits.Signed(1));
    for (int i = 0; i < 4000; ++i) xs.push_back(bits.Signed(64));
    for (int i = 0; i < 4000; ++i) xs.push_back(bits.Signed(0x1p21));
    for (int i = 0; i < 4000; ++i) {
        const std::uint64_t b = bits.Next();
        if (((b >> 52) & 0x7ff) != 0x7ff) xs.push_back(std::bit_cast<double>(b));
    }
    for (int i = 0; i < 4000; ++i) {
        const std::uint64_t b = bits.Next();
        const double k = static_cast<double>(b % 3000000) - 1500000;
        if (k == 0) continue;
        const double x = k * 0x1.921fb54442d18p+0;
        xs.push_back(std::bit_cast<double>(Bits(x) + (b >> 60) - 8));
    }
    return xs;
}

/// Arguments of arc cosine: all of [-1, 1], near +-1, near +-1/2 and near 0.
std::vector<double> AcosArguments() {
    TBits bits;
    std::vector<double> xs;
    for (int i = 0; i < 8000; ++i) xs.push_back(bits.Signed(1));
    for (int i = 0; i < 2000; ++i) {
        const double d = std::bit_cast<double>(Bits(1.0) - 1 - (bits.Next() >> 40)); // below 1
        xs.push_back(i % 2 == 0 ? d : -d);
    }
    for (int i = 0; i < 2000; ++i) xs.push_back(0.5 + bits.Signed(0x1p-10));
    for (int i = 0; i < 2000; ++i) xs.push_back(-0.5 + bits.Signed(0x1p-10));
    for (int i = 0; i < 2000; ++i) xs.push_back(bits.Signed(0x1p-30));
    return xs;
}

struct TTrigCase {
    double X, Sin, Cos;
};

// Results checked against a multiple-precision evaluation: each is the exact value correctly rounded.
const TTrigCase kTrigCases[] = {
    {0.0, 0.0, 1.0},
    {-0.0, -0.0, 1.0},
    {0x0.0000000000001p-1022, 0x0.0000000000001p-1022, 1.0}, // the smallest subnormal
    {-0x0.0000000000001p-1022, -0x0.0000000000001p-1022, 1.0},
    {0x1p-1022, 0x1p-1022, 1.0},
    {0x1.fffffffffffffp-27, 0x1.fffffffffffffp-27, 0x1.fffffffffffffp-1}, // around the shortcuts
    {0x1p-26, 0x1p-26, 0x1.fffffffffffffp-1},
    {0x1p-27, 0x1p-27, 1.0},
    {1e-8, 1e-8, 1.0},
    {0x1.921fb54442d18p-1, 0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1}, // pi/4 and the next double
    {0x1.921fb54442d19p-1, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bccp-1},
    {0x1.921fb54442d18p+0, 1.0, 0x1.1a62633145c07p-54}, // pi/2, pi, 3 pi/2, 2 pi
    {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -1.0},
    {0x1.2d97c7f3321d2p+2, -1.0, -0x1.a79394c9e8a0ap-53},
    {0x1.921fb54442d18p+2, -0x1.1a62633145c07p-52, 1.0},
    {0x1.921fb6p+0, 0x1.ffffffffffff7p-1, -0x1.777a5cf72ceccp-25}, // float pi/2
    {1.0, 0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1},
    {2.0, 0x1.d18f6ead1b446p-1, -0x1.aa22657537205p-2},
    {3.0, 0x1.210386db6d55bp-3, -0x1.fae04be85e5d2p-1},
    {10.0, -0x1.1689ef5f34f52p-1, -0x1.ad9ac890c6b1fp-1},
    {-100.0, 0x1.03425b78c4db8p-1, 0x1.b981dbf665fdfp-1},
    {355.0, -0x1.f9bd0307d1de3p-16, -0x1.fffffffc18e4cp-1},
    {103993.0, -0x1.40efdf1eb8de7p-16, 0x1.fffffffe6da77p-1},
    {1e6, -0x1.6664b2568d867p-2, 0x1.df9df9906d32cp-1},
    {0x1.fffffffffffffp+19, 0x1.526ccb2de52a8p-2, 0x1.e33ada9352c61p-1}, // both sides of 2^20
    {0x1p20, 0x1.526ccb2fc8656p-2, 0x1.e33ada92fe2aep-1},
    // The doubles nearest 1000000 pi/2, -333333 pi/2 and 12345 pi/2.
    {0x1.7f7ec53a8d491p+20, -0x1.eacd7c60e9693p-34, 1.0},
    {-0x1.ff539020c29bcp+18, -1.0, 0x1.2a09e3a3aef2ep-36},
    {0x1.2efdec30a2e8ap+14, 1.0, 0x1.7a454a054c327p-40},
    {1e22, -0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1},
    {-1e22, 0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1},
    {1e300, -0x1.a2c16b010e385p-1, -0x1.2699022adc4c1p-1},
    {kMax, 0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1},
    {-kMax, -0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1},
    // 6381956970095103 2^797, the double nearest a multiple of pi/2 relative to its size.
    {0x1.6ac5b262ca1ffp+849, 1.0, -0x1.14ae72e6ba22fp-61},
};

TEST(PortableMath, SineAndCosineOfHardArgumentsAreExact) {
    for (const TTrigCase& c : kTrigCases) {
        EXPECT_EQ(Bits(Sin(c.X)), Bits(c.Sin)) << std::hexfloat << "sin " << c.X << " = " << Sin(c.X);
        EXPECT_EQ(Bits(Cos(c.X)), Bits(c.Cos)) << std::hexfloat << "cos " << c.X << " = " << Cos(c.X);
    }
}

TEST(PortableMath, ArcCosineOfHardArgumentsIsExact) {
    const struct {
        double X, Acos;
    } cases[] = {
        {1.0, 0.0},
        {-1.0, 0x1.921fb54442d18p+1},
        {0.0, 0x1.921fb54442d18p+0},
        {-0.0, 0x1.921fb54442d18p+0},
        {0x1p-57, 0x1.921fb54442d18p+0},
        {-0x1p-56, 0x1.921fb54442d18p+0},
        {0.5, 0x1.0c152382d7366p+0}, // around the change of formula at 1/2
        {-0.5, 0x1.0c152382d7366p+1},
        {0x1.fffffffffffffp-2, 0x1.0c152382d7366p+0},
        {-0x1.fffffffffffffp-2, 0x1.0c152382d7365p+1},
        {0x1.0000000000001p-1, 0x1.0c152382d7365p+0},
        {0x1.fffffffffffffp-1, 0x1p-26}, // the doubles next to +-1
        {-0x1.fffffffffffffp-1, 0x1.921fb52442d18p+1},
        {0.1, 0x1.787b22ce3f590p+0},
        {-0.1, 0x1.abc447ba464a1p+0},
        {0.7, 0x1.973e83f5d5c9bp-1},
        // The exact value is 0.464 ulp above 0x1.2c501446cd5f1p+1: this result is its other neighbour.
        {-0.7, 0x1.2c501446cd5f2p+1},
        {0x1.6a09e667f3bcdp-1, 0x1.921fb54442d18p-1},
        {-0x1.6a09e667f3bcdp-1, 0x1.2d97c7f3321d2p+1},
        {-0.99, 0x1.8001be1bc011bp+1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bits(Acos(c.X)), Bits(c.Acos)) << std::hexfloat << "acos " << c.X << " = " << Acos(c.X);
}

TEST(PortableMath, SpecialValues) {
    for (double x : {kNaN, -kNaN, kInf, -kInf}) {
        EXPECT_TRUE(std::isnan(Sin(x))) << x;
        EXPECT_TRUE(std::isnan(Cos(x))) << x;
    }
    const double justAboveOne = 0x1.0000000000001p+0;
    for (double x : {kNaN, kInf, -kInf, justAboveOne, -justAboveOne, 2.0, -kMax})
        EXPECT_TRUE(std::isnan(Acos(x))) << x;
    EXPECT_TRUE(std::signbit(Sin(-0.0)));
    EXPECT_FALSE(std::signbit(Sin(0.0)));
    // The float versions are the double results rounded to float.
    EXPECT_TRUE(std::signbit(Sin(-0.0f)));
    EXPECT_TRUE(std::isnan(Sin(std::numeric_limits<float>::infinity())));
    EXPECT_TRUE(std::isnan(Acos(1.5f)));
    EXPECT_EQ(Cos(0.0f), 1.0f);
    EXPECT_EQ(Acos(-1.0f), 0x1.921fb6p+1f);
    EXPECT_EQ(Sin(0x1.921fb6p+0f), 1.0f);
}

std::uint64_t Fnv1a(std::uint64_t h, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        h ^= (value >> (8 * i)) & 0xff;
        h *= 1099511628211ull;
    }
    return h;
}

// The same arguments give the same bits on every platform: this fingerprint of about 34,000 results
// (double and float) must not change from one system or compiler to another.
TEST(PortableMath, ResultsAreTheSameBitsEverywhere) {
    std::uint64_t h = 14695981039346656037ull;
    for (double x : TrigArguments()) {
        h = Fnv1a(h, Bits(Sin(x)));
        h = Fnv1a(h, Bits(Cos(x)));
        const auto f = static_cast<float>(x);
        h = Fnv1a(h, std::bit_cast<std::uint32_t>(Sin(f)));
        h = Fnv1a(h, std::bit_cast<std::uint32_t>(Cos(f)));
    }
    for (double x : AcosArguments()) {
        h = Fnv1a(h, Bits(Acos(x)));
        h = Fnv1a(h, std::bit_cast<std::uint32_t>(Acos(static_cast<float>(x))));
    }
    EXPECT_EQ(h, 0xd024dcb3108407bfull) << std::hex << h;
}

#if defined(__GLIBC__)

/// |v - reference| in units in the last place of a double at the reference.
double UlpError(double v, long double reference) {
    int exponent = 0;
    std::frexp(reference, &exponent);
    const long double ulp = std::ldexp(1.0L, std::max(exponent - 53, -1074));
    return static_cast<double>(std::fabs((static_cast<long double>(v) - reference) / ulp));
}

struct TAccuracy {
    double WorstError = 0; // against glibc's long double function (accurate to 2^-11 ulp of a double)
    double WorstAt = 0;
    std::int64_t FurthestFromGlibc = 0; // in ulps, against glibc's double function
    int Differing = 0;
    int Count = 0;
};

template <class Ours, class Double, class Long>
TAccuracy Measure(const std::vector<double>& xs, Ours ours, Double glibc, Long reference) {
    TAccuracy a;
    for (double x : xs) {
        const double v = ours(x);
        const double error = UlpError(v, reference(static_cast<long double>(x)));
        if (error > a.WorstError) a.WorstError = error, a.WorstAt = x;
        const std::int64_t apart = UlpsApart(v, glibc(x));
        a.FurthestFromGlibc = std::max(a.FurthestFromGlibc, apart);
        if (apart != 0) ++a.Differing;
        ++a.Count;
    }
    return a;
}

void ExpectAccurate(const char* name, const TAccuracy& a, double bound) {
    EXPECT_LT(a.WorstError, bound) << name << ": " << a.WorstError << " ulp at " << std::hexfloat
                                   << a.WorstAt;
    EXPECT_LE(a.FurthestFromGlibc, 1) << name;
    // glibc's results are nearly always the correctly rounded ones; ours are in all but a few percent.
    EXPECT_LT(a.Differing, a.Count / 25) << name << ": " << a.Differing << " of " << a.Count << " differ";
}

TEST(PortableMath, WithinOneUlpOfGlibcAndMostlyEqual) {
    const std::vector<double> trig = TrigArguments();
    ExpectAccurate("sin",
                   Measure(
                       trig, [](double x) { return Sin(x); }, [](double x) { return std::sin(x); },
                       [](long double x) { return std::sin(x); }),
                   0.8);
    ExpectAccurate("cos",
                   Measure(
                       trig, [](double x) { return Cos(x); }, [](double x) { return std::cos(x); },
                       [](long double x) { return std::cos(x); }),
                   0.8);
    ExpectAccurate("acos",
                   Measure(
                       AcosArguments(), [](double x) { return Acos(x); },
                       [](double x) { return std::acos(x); }, [](long double x) { return std::acos(x); }),
                   0.75);
}

// glibc's float functions are off by one ulp for a few percent of arguments; ours, the double results
// rounded to float, are the correctly rounded ones.
TEST(PortableMath, FloatResultsAreCorrectlyRounded) {
    TBits bits;
    for (int i = 0; i < 30000; ++i) {
        const auto x = static_cast<float>(bits.Signed(8));
        const auto y = static_cast<float>(bits.Signed(1));
        const long double lx = x, ly = y;
        const struct {
            float Ours, Exact, Glibc;
        } results[] = {{Sin(x), static_cast<float>(std::sin(lx)), std::sin(x)},
                       {Cos(x), static_cast<float>(std::cos(lx)), std::cos(x)},
                       {Acos(y), static_cast<float>(std::acos(ly)), std::acos(y)}};
        for (const auto& r : results) {
            EXPECT_EQ(r.Ours, r.Exact) << std::hexfloat << x << " " << y;
            const auto apart = std::bit_cast<std::int32_t>(r.Ours) - std::bit_cast<std::int32_t>(r.Glibc);
            EXPECT_LE(std::abs(apart), 1) << std::hexfloat << x << " " << y;
        }
    }
}

#endif // glibc: elsewhere the fingerprint above holds the results to the same bits

} // namespace
} // namespace sparkloom
