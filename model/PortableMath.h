#pragma once
// Sine, cosine and arc cosine computed by this project's own code, so that a seeded simulation gives the
// very same bits on every platform: the C libraries' versions differ in their last bits from one
// system to the next. Only IEEE additions, subtractions, multiplications, divisions and square roots
// are used (the build forbids fusing a multiply and an add), so each result is the same everywhere.
//
// The double versions are within 1 unit in the last place of the exact result for every argument
// (the largest errors found are 0.77 ulp for sine and cosine and 0.70 ulp for arc cosine; most
// results are the correctly rounded ones); the float versions round the double result to float.
// NaN for NaN and for infinities; Sin(-0) is -0; Acos outside [-1, 1] is NaN.

namespace sparkloom {

double Sin(double x);
double Cos(double x);
double Acos(double x);

inline float Sin(float x) {
    return static_cast<float>(Sin(static_cast<double>(x)));
}
inline float Cos(float x) {
    return static_cast<float>(Cos(static_cast<double>(x)));
}
inline float Acos(float x) {
    return static_cast<float>(Acos(static_cast<double>(x)));
}

} // namespace sparkloom
