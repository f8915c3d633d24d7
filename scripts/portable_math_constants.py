#!/usr/bin/env python3
"""Computes and checks the constants of model/PortableMath.cpp with Python's decimal module only.

Prints, as C++ hexadecimal literals:
  - pi/2 as a double and the double nearest the rest (a double-double), pi/4 and 2/pi rounded;
  - pi/2 cut into two 33-bit pieces and a rounded tail, for the reduction of moderate arguments;
  - the bits of 2/pi after the point in 64-bit words, for the exact reduction of large arguments;
and measures, on a fine grid with decimal arithmetic, how far the polynomial and rational kernels in
PortableMath.cpp are from the functions they stand for (each must stay below its stated bound).

    python3 scripts/portable_math_constants.py
"""
from decimal import Decimal as D, getcontext
import math

getcontext().prec = 420  # about 1390 bits: the 2/pi table needs 1280 and the rest far fewer


def arctan_of_inverse(n):
    x = D(1) / n
    x2, term, total, k = x * x, x, x, 1
    while True:
        term *= -x2
        k += 2
        step = term / k
        if abs(step) < D(10) ** -410:
            return total
        total += step


PI = 16 * arctan_of_inverse(5) - 4 * arctan_of_inverse(239)  # Machin's formula
PIO2 = PI / 2


def nearest_double(v):
    """The double nearest to the decimal v (ties to even), exactly."""
    if v == 0:
        return 0.0
    sign = -1 if v < 0 else 1
    v = abs(v)
    e = 0
    while v >= 2:
        v /= 2
        e += 1
    while v < 1:
        v *= 2
        e -= 1
    scaled = v * 2**52
    m = int(scaled)
    rest = scaled - m
    if rest > D("0.5") or (rest == D("0.5") and m % 2 == 1):
        m += 1
    return sign * math.ldexp(m, e - 52)


def truncated(v, bits):
    """v cut (towards zero) to its first `bits` significant bits."""
    e = 0
    a = abs(v)
    while a >= 2:
        a /= 2
        e += 1
    while a < 1:
        a *= 2
        e -= 1
    m = int(a * 2 ** (bits - 1))
    return math.ldexp(m, e - (bits - 1)) * (1 if v > 0 else -1)


def hexlit(x):
    return float.hex(x)


def show(name, x):
    print(f"constexpr double {name} = {hexlit(x)};")


def constants():
    pio2_hi = nearest_double(PIO2)
    show("kPiOver2Hi", pio2_hi)
    show("kPiOver2Lo", nearest_double(PIO2 - D(pio2_hi)))
    show("kPiOver4", nearest_double(PI / 4))
    show("kTwoOverPi", nearest_double(2 / PI))
    part1 = truncated(PIO2, 33)
    part2 = truncated(PIO2 - D(part1), 33)
    show("kPiOver2Part1", part1)
    show("kPiOver2Part2", part2)
    show("kPiOver2Part2Tail", nearest_double(PIO2 - D(part1) - D(part2)))
    f = 2 / PI
    words = []
    for _ in range(20):
        f *= 2**64
        w = int(f)
        words.append(w)
        f -= w
    print("constexpr std::uint64_t kTwoOverPiBits[] = {")
    for i in range(0, len(words), 4):
        print("    " + ", ".join(f"0x{w:016x}" for w in words[i:i + 4]) + ",")
    print("};")


# The functions the kernels stand for, by their series, at 60 digits.
def series_sin(x):
    total, term, k, x2 = x, x, 1, x * x
    while True:
        term = -term * x2 / ((k + 1) * (k + 2))
        k += 2
        if abs(term) < D(10) ** -58:
            return total
        total += term


def series_cos(x):
    total, term, k, x2 = D(1), D(1), 0, x * x
    while True:
        term = -term * x2 / ((k + 1) * (k + 2))
        k += 2
        if abs(term) < D(10) ** -58:
            return total
        total += term


def series_asin(x):
    total, c, power, k, x2 = x, D(1), x, 0, x * x
    while True:
        c = c * (2 * k + 1) / (2 * k + 2)
        k += 1
        power *= x2
        term = c * power / (2 * k + 1)
        if term < D(10) ** -58:
            return total
        total += term


# The coefficients as PortableMath.cpp writes them (published minimax coefficients of the classic
# freely licensed libm, here checked rather than trusted).
SIN = ["-0x1.5555555555549p-3", "0x1.111111110f8a6p-7", "-0x1.a01a019c161d5p-13", "0x1.71de357b1fe7dp-19",
       "-0x1.ae5e68a2b9cebp-26", "0x1.5d93a5acfd57cp-33"]
COS = ["0x1.555555555554cp-5", "-0x1.6c16c16c15177p-10", "0x1.a01a019cb1590p-16", "-0x1.27e4f809c52adp-22",
       "0x1.1ee9ebdb4b1c4p-29", "-0x1.8fae9be8838d4p-37"]
ASIN_P = ["0x1.5555555555555p-3", "-0x1.4d61203eb6f7dp-2", "0x1.9c1550e884455p-3", "-0x1.48228b5688f3bp-5",
          "0x1.9efe07501b288p-11", "0x1.23de10dfdf709p-15"]
ASIN_Q = ["-0x1.33a271c8a2d4bp+1", "0x1.02ae59c598ac8p+1", "-0x1.6066c1b8d0159p-1", "0x1.3b8c5b12e9282p-4"]


def poly(z, coefficients):
    r = D(0)
    for c in reversed(coefficients):
        r = r * z + D(float.fromhex(c))
    return r


def worst(error, lo, hi, points=2000):
    """The largest |error(x)| on a grid of (lo, hi], refined around the worst grid point."""
    lo, hi = D(lo), D(hi)
    step = (hi - lo) / points
    best, where = max((abs(error(lo + step * i)), lo + step * i) for i in range(1, points + 1))
    for _ in range(3):
        a, b = max(lo + step / 1000, where - step), min(hi, where + step)
        step = (b - a) / 50
        best, where = max((best, where), *((abs(error(a + step * i)), a + step * i) for i in range(51)))
    return best, where


def check(name, error, lo, hi, bound_log2):
    e, at = worst(error, lo, hi)
    got = math.log2(e)
    verdict = "ok" if got < bound_log2 else "TOO LARGE"
    print(f"{name}: largest error 2^{got:.2f} at {float(at):.6f} (bound 2^{bound_log2}) {verdict}")
    return got < bound_log2


def checks():
    getcontext().prec = 60
    pio4 = PI / 4
    # sin x = x + x^3 (S1 + S2 x^2 + ... + S6 x^10), relative to sin x.
    ok = check("sin kernel", lambda x: (series_sin(x) - x - x**3 * poly(x * x, SIN)) / series_sin(x), 0,
               pio4, -57.8)
    # cos x = 1 - x^2/2 + x^4 (C1 + C2 x^2 + ... + C6 x^10), absolute (cos x > 0.7 there).
    ok &= check("cos kernel", lambda x: series_cos(x) - (1 - x * x / 2 + x**4 * poly(x * x, COS)), 0, pio4,
                -59.5)

    # asin x = x + x^3 P(x^2) / Q(x^2) for |x| <= 1/2, relative to asin x (acos uses it for x and for
    # sqrt((1 - |x|) / 2), both at most 1/2).
    def asin_error(x):
        z = x * x
        return (series_asin(x) - x - x * z * poly(z, ASIN_P) / (1 + z * poly(z, ASIN_Q))) / series_asin(x)

    ok &= check("asin rational", asin_error, 0, D("0.5"), -58.4)
    return ok


if __name__ == "__main__":
    constants()
    raise SystemExit(0 if checks() else 1)
