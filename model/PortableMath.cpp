#include "PortableMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// Sine and cosine reduce their argument to r = x - n pi/2 with |r| <= pi/4 and evaluate a polynomial for
// sin r or cos r, chosen and signed by n mod 4. Arguments below 2^20 are reduced by subtracting n pi/2
// with pi/2 cut into pieces whose products with n are exact (Cody and Waite); the few whose rest is so
// small that this loses accuracy, and all larger arguments, are reduced exactly: the argument's
// integer significand times the bits of 2/pi that matter, in integer arithmetic (Payne and Hanek).
// Arc cosine uses a rational approximation of arcsine on [0, 1/2] and, beyond 1/2, the identity
// acos x = 2 asin(sqrt((1 - x) / 2)).
//
// scripts/portable_math_constants.py computes every constant below from pi and checks the error
// bounds of the polynomial and rational kernels, whose coefficients are the well-known published
// minimax coefficients.

namespace sparkloom {

namespace {

constexpr double kPiOver2Hi = 0x1.921fb54442d18p+0; // pi/2 = kPiOver2Hi + kPiOver2Lo + O(2^-107)
constexpr double kPiOver2Lo = 0x1.1a62633145c07p-54;
constexpr double kPiOver4 = 0x1.921fb54442d18p-1; // rounded down
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 = Part1 + Part2 + Part2Tail + O(2^-122); Part1 and Part2 hold 33 significant bits, so their
// products with any integer below 2^20 are exact.
constexpr double kPiOver2Part1 = 0x1.921fb54400000p+0;
constexpr double kPiOver2Part2 = 0x1.0b4611a600000p-34;
constexpr double kPiOver2Part2Tail = 0x1.3198a2e037073p-69;
// Arguments from here on are always reduced exactly.
constexpr double kModerateLimit = 0x1p20;
// A reduced argument below this after the moderate reduction may have lost too many bits to rounding
// (its absolute error is below 2^-96); it is reduced again exactly.
constexpr double kSmallestTrustedRest = 0x1p-27;

// The bits of 2/pi after the point, most significant first: enough for the largest double's exponent
// (bits up to 1160 are read).
constexpr std::uint64_t kTwoOverPiBits[] = {
    0xa2f9836e4e441529, 0xfc2757d1f534ddc0, 0xdb6295993c439041, 0xfe5163abdebbc561, 0xb7246e3a424dd2e0,
    0x06492eea09d1921c, 0xfe1deb1cb129a73e, 0xe88235f52ebb4484, 0xe99c7026b45f7e41, 0x3991d639835339f4,
    0x9c845f8bbdf9283b, 0x1ff897ffde05980f, 0xef2f118b5a0a6d1f, 0x6d367ecf27cb09b7, 0x4f463f669e5fea2d,
    0x7527bac7ebe5f17b, 0x3d0739f78a5292ea, 0x6bfb5fb11f8d5d08, 0x56033046fc7b6bab, 0xf0cfbc209af4361d,
};

// sin x = x + x^3 (S1 + S2 x^2 + ... + S6 x^10) within 2^-57.8 relative on [-pi/4, pi/4].
constexpr double kS1 = -0x1.5555555555549p-3;
constexpr double kS2 = 0x1.111111110f8a6p-7;
constexpr double kS3 = -0x1.a01a019c161d5p-13;
constexpr double kS4 = 0x1.71de357b1fe7dp-19;
constexpr double kS5 = -0x1.ae5e68a2b9cebp-26;
constexpr double kS6 = 0x1.5d93a5acfd57cp-33;

// cos x = 1 - x^2/2 + x^4 (C1 + C2 x^2 + ... + C6 x^10) within 2^-59.5 on [-pi/4, pi/4].
constexpr double kC1 = 0x1.555555555554cp-5;
constexpr double kC2 = -0x1.6c16c16c15177p-10;
constexpr double kC3 = 0x1.a01a019cb1590p-16;
constexpr double kC4 = -0x1.27e4f809c52adp-22;
constexpr double kC5 = 0x1.1ee9ebdb4b1c4p-29;
constexpr double kC6 = -0x1.8fae9be8838d4p-37;

// asin x = x + x^3 P(x^2) / Q(x^2) within 2^-58.4 relative on [-1/2, 1/2], with
// P(z) = P0 + P1 z + ... + P5 z^5 and Q(z) = 1 + Q1 z + ... + Q4 z^4.
constexpr double kP0 = 0x1.5555555555555p-3;
constexpr double kP1 = -0x1.4d61203eb6f7dp-2;
constexpr double kP2 = 0x1.9c1550e884455p-3;
constexpr double kP3 = -0x1.48228b5688f3bp-5;
constexpr double kP4 = 0x1.9efe07501b288p-11;
constexpr double kP5 = 0x1.23de10dfdf709p-15;
constexpr double kQ1 = -0x1.33a271c8a2d4bp+1;
constexpr double kQ2 = 0x1.02ae59c598ac8p+1;
constexpr double kQ3 = -0x1.6066c1b8d0159p-1;
constexpr double kQ4 = 0x1.3b8c5b12e9282p-4;

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// 2^k for a normal result (-1022 <= k <= 1023).
double PowerOfTwo(int k) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

/// a * b as p + e exactly (Dekker's product with Veltkamp's split; no overflow for |a|, |b| < 2^995).
void ExactProduct(double a, double b, double& p, double& e) {
    constexpr double kSplitter = 0x1p27 + 1;
    const double ta = kSplitter * a, tb = kSplitter * b;
    const double ah = ta - (ta - a), al = a - ah;
    const double bh = tb - (tb - b), bl = b - bh;
    p = a * b;
    e = (((ah * bh - p) + ah * bl) + al * bh) + al * bl;
}

/// a + b as s + e exactly, whatever their magnitudes (Knuth's sum).
void ExactSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

/// sin(x + y) for |x + y| about pi/4 at most, y below an ulp of x.
double SinKernel(double x, double y) {
    const double z = x * x, v = z * x;
    const double r = kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)));
    // sin(x + y) ~ sin x + y cos x ~ x + v S1 + v z r + y - y z/2.
    return x - ((z * (0.5 * y - v * r) - y) - v * kS1);
}

/// cos(x + y) for |x + y| about pi/4 at most, y below an ulp of x.
double CosKernel(double x, double y) {
    const double z = x * x, zz = z * z;
    const double r = z * (kC1 + z * (kC2 + z * kC3)) + zz * zz * (kC4 + z * (kC5 + z * kC6));
    // cos(x + y) ~ cos x - x y = 1 - z/2 + z r - x y. 1 - z/2 is rounded to w, and the rounding error
    // (1 - w) - z/2, exact since w is within a factor two of 1, goes into the small terms.
    const double halfZ = 0.5 * z, w = 1 - halfZ;
    return w + (((1 - w) - halfZ) + (z * r - x * y));
}

/// P(z) / Q(z) times z: asin x = x + x R(x^2).
double AsinRational(double z) {
    const double p = z * (kP0 + z * (kP1 + z * (kP2 + z * (kP3 + z * (kP4 + z * kP5)))));
    const double q = 1 + z * (kQ1 + z * (kQ2 + z * (kQ3 + z * kQ4)));
    return p / q;
}

/// x - n pi/2 = Hi + Lo with |Hi + Lo| <= pi/4 (slightly more after the moderate reduction).
struct TReduced {
    int Quadrant; // n mod 4
    double Hi, Lo;
};

/// 64 bits of 2/pi from bit k after the point on (bit 0 weighs 1/2).
std::uint64_t TwoOverPiWindow(int k) {
    const int word = k >> 6, shift = k & 63;
    if (shift == 0) return kTwoOverPiBits[word];
    return (kTwoOverPiBits[word] << shift) | (kTwoOverPiBits[word + 1] >> (64 - shift));
}

/// The exact reduction of a finite ax >= pi/4.
TReduced ReduceExactly(double ax) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(ax);
    // ax = m 2^e with an integer m < 2^53 (ax is normal).
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int e = static_cast<int>(bits >> 52) - 1075;
    // ax 2/pi = sum over bits k of 2/pi of m 2^(e - k - 1): the terms of bits k <= e - 3 are multiples
    // of 4, which change neither the quadrant nor the rest. A window of 192 bits from the first bit
    // that matters leaves out less than m 2^(e - first - 192) <= 2^-137, against a rest never below
    // about 2^-61 for a double.
    const int first = e > 2 ? e - 2 : 0;
    const int fractionBits = first + 192 - e; // m W = ax 2/pi 2^fractionBits
    std::uint32_t window[6];                  // least significant first
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t w = TwoOverPiWindow(first + 64 * i);
        window[5 - 2 * i] = static_cast<std::uint32_t>(w >> 32);
        window[4 - 2 * i] = static_cast<std::uint32_t>(w);
    }
    const std::uint32_t mLimbs[2] = {static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)};
    std::uint32_t product[8] = {};
    for (int j = 0; j < 2; ++j) {
        std::uint64_t carry = 0;
        for (int i = 0; i < 6; ++i) {
            const std::uint64_t t = std::uint64_t{window[i]} * mLimbs[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        product[6 + j] = static_cast<std::uint32_t>(carry);
    }
    std::uint64_t q[4];
    for (int i = 0; i < 4; ++i) q[i] = product[2 * i] | (std::uint64_t{product[2 * i + 1]} << 32);
    auto bitAt = [&q](int k) { return static_cast<int>((q[k >> 6] >> (k & 63)) & 1); };
    auto keepFraction = [&q, fractionBits] {
        for (int i = 0; i < 4; ++i) {
            const int low = 64 * i;
            if (low >= fractionBits)
                q[i] = 0;
            else if (fractionBits - low < 64)
                q[i] &= (std::uint64_t{1} << (fractionBits - low)) - 1;
        }
    };
    int quadrant = bitAt(fractionBits) + 2 * bitAt(fractionBits + 1);
    const bool roundUp = bitAt(fractionBits - 1) != 0;
    keepFraction();
    if (roundUp) {
        // The nearest multiple is the next one: the rest is -(1 - fraction), whose size is the
        // two's complement of the fraction on fractionBits bits.
        ++quadrant;
        std::uint64_t carry = 1;
        for (int i = 0; i < 4; ++i) {
            const std::uint64_t v = ~q[i] + carry;
            carry = carry != 0 && v == 0 ? 1 : 0;
            q[i] = v;
        }
        keepFraction();
    }
    int top = -1;
    for (int i = 3; i >= 0 && top < 0; --i)
        if (q[i] != 0) top = 64 * i + 63 - std::countl_zero(q[i]);
    if (top < 0) return {quadrant & 3, 0, 0}; // not for any double: pi is irrational
    // The leading 128 bits of the rest's size: shift the number left until bit `top` is bit 255.
    const int shift = 255 - top, wordShift = shift >> 6, bitShift = shift & 63;
    auto shifted = [&](int i) {
        const int from = i - wordShift;
        std::uint64_t v = from >= 0 ? q[from] << bitShift : 0;
        if (bitShift != 0 && from >= 1) v |= q[from - 1] >> (64 - bitShift);
        return v;
    };
    const std::uint64_t a = shifted(3), b = shifted(2);
    // size = (a 2^192 + b 2^128 + ...) 2^-(shift + fractionBits), in quarter turns.
    const double high = static_cast<double>(static_cast<std::int64_t>(a >> 11)); // exact
    const double low = static_cast<double>(static_cast<std::int64_t>(((a & 0x7ff) << 52) | (b >> 12)));
    const double fh = high * PowerOfTwo(203 - shift - fractionBits);
    const double fl = low * PowerOfTwo(140 - shift - fractionBits);
    // Times pi/2, in double-double arithmetic.
    double p, pe;
    ExactProduct(fh, kPiOver2Hi, p, pe);
    pe += fh * kPiOver2Lo + fl * kPiOver2Hi;
    const double hi = p + pe, lo = (p - hi) + pe;
    return roundUp ? TReduced{quadrant & 3, -hi, -lo} : TReduced{quadrant & 3, hi, lo};
}

/// The reduction of a finite ax > pi/4.
TReduced Reduce(double ax) {
    if (ax < kModerateLimit) {
        const int n = static_cast<int>(ax * kTwoOverPi + 0.5); // nearest, or next to it at a tie
        const double fn = n;
        const double r = ax - fn * kPiOver2Part1; // both terms exact, the difference too (Sterbenz)
        double s, e;
        ExactSum(r, -(fn * kPiOver2Part2), s, e);
        const double c = e - fn * kPiOver2Part2Tail;
        const double hi = s + c, lo = (s - hi) + c;
        if (hi >= kSmallestTrustedRest || hi <= -kSmallestTrustedRest) return {n & 3, hi, lo};
    }
    return ReduceExactly(ax);
}

} // namespace

double Sin(double x) {
    const double ax = x < 0 ? -x : x;
    if (ax <= kPiOver4) {
        // Below 2^-26, x^3/6 is less than half an ulp of x: sin x rounds to x (keeps -0 and subnormals).
        if (ax < 0x1p-26) return x;
        return SinKernel(x, 0);
    }
    if (!(ax <= kLargest)) return x != x ? x + x : kNaN;
    const TReduced r = Reduce(ax);
    double v = 0;
    switch (r.Quadrant) {
    case 0:
        v = SinKernel(r.Hi, r.Lo);
        break;
    case 1:
        v = CosKernel(r.Hi, r.Lo);
        break;
    case 2:
        v = -SinKernel(r.Hi, r.Lo);
        break;
    default:
        v = -CosKernel(r.Hi, r.Lo);
        break;
    }
    return x < 0 ? -v : v;
}

double Cos(double x) {
    const double ax = x < 0 ? -x : x;
    if (ax <= kPiOver4) {
        // Below 2^-27, x^2/2 is less than half an ulp of 1.
        if (ax < 0x1p-27) return 1;
        return CosKernel(x, 0);
    }
    if (!(ax <= kLargest)) return x != x ? x + x : kNaN;
    const TReduced r = Reduce(ax);
    switch (r.Quadrant) {
    case 0:
        return CosKernel(r.Hi, r.Lo);
    case 1:
        return -SinKernel(r.Hi, r.Lo);
    case 2:
        return -CosKernel(r.Hi, r.Lo);
    default:
        return SinKernel(r.Hi, r.Lo);
    }
}

double Acos(double x) {
    const double ax = x < 0 ? -x : x;
    if (!(ax < 1)) {
        if (ax == 1) return x > 0 ? 0.0 : 2 * kPiOver2Hi; // the double nearest pi
        return x != x ? x + x : kNaN;
    }
    if (ax < 0.5) {
        // acos x = pi/2 - asin x; below 2^-57 asin x is below half an ulp of pi/2. The rounding error
        // of kPiOver2Hi - x (exact, as |x| < kPiOver2Hi) joins the small terms.
        if (ax < 0x1p-57) return kPiOver2Hi;
        const double t = kPiOver2Hi - x, e = (kPiOver2Hi - t) - x;
        return t + (e + (kPiOver2Lo - x * AsinRational(x * x)));
    }
    if (x < 0) {
        // acos x = pi - 2 asin s with s = sqrt((1 + x) / 2) <= 1/2; pi = 2 kPiOver2Hi + 2 kPiOver2Lo.
        // pi - 2 s is rounded to t and its rounding error e kept (exact, as 2 s < pi).
        const double z = (1 + x) * 0.5, s = std::sqrt(z);
        const double w = AsinRational(z) * s - kPiOver2Lo;
        const double t = 2 * kPiOver2Hi - 2 * s, e = (2 * kPiOver2Hi - t) - 2 * s;
        return t + (e - 2 * w);
    }
    // acos x = 2 asin s with s = sqrt((1 - x) / 2) <= 1/2. s is split into sh, its leading 21 bits, and
    // the rest c = (z - sh^2) / (s + sh), so that 2 sh is exact and carries most of the result.
    const double z = (1 - x) * 0.5, s = std::sqrt(z);
    const double sh = std::bit_cast<double>(std::bit_cast<std::uint64_t>(s) & 0xffffffff00000000ull);
    const double c = (z - sh * sh) / (s + sh);
    const double w = AsinRational(z) * s + c;
    return 2 * (sh + w);
}

} // namespace sparkloom
