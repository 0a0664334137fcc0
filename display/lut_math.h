#pragma once

#include <cstdint>

// Powers and logarithms for whole runs of table entries at once, without a library call per
// entry: a table build evaluates one of them for each of up to 65,536 entries, and the call
// per entry (pow, log10) is most of the build's time.
//
// The table builders must give the same entries as the library's functions would, so these do
// not answer a value but an interval that holds the library's result: a builder rounds both
// ends, and where they round alike that is the library's entry too (the rounding and clamps
// after the function are monotone); where they differ, which happens only within about 1e-11
// of a rounding step, it calls the library for that entry. An argument the fast path does not
// cover (out of range, zero, negative, not finite) gives NaN ends, which never round alike.
//
// The polynomials are good to a few units in the last place (the unit test measures them over
// dense sweeps against long double); the intervals are wider than that by a factor of at least
// 100, so that the library's own error (under 2 units in the last place) lies inside as well.
namespace bit_depth_lut {

// The relative half-width of Exp10Bounds' and PowBounds' intervals per unit of their
// exponent's magnitude, and the floor under it; LogBounds' absolute half-width per unit of
// the logarithm's magnitude, with the same floor.
inline constexpr double kBoundPerUnit = 1e-12;

// 2^t for |t| <= 1000 (else NaN), good to 1e-15 relative.
void FastExp2(const double* t, double* out, int32_t count);
// log2(y) for normal positive finite y (else NaN), good to 1e-15 + 2e-16 × |log2 y| absolute.
void FastLog2(const double* y, double* out, int32_t count);

// Intervals [low, high] holding std::pow(10.0, a[i]).
void Exp10Bounds(const double* a, double* low, double* high, int32_t count);
// Intervals holding std::log10(y[i]).
void Log10Bounds(const double* y, double* low, double* high, int32_t count);
// Intervals holding std::pow(x[i], exponent).
void PowBounds(const double* x, double exponent, double* low, double* high, int32_t count);

}  // namespace bit_depth_lut
