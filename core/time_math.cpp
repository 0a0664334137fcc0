/*
 * Compares frame rates and converts frame numbers between them, absorbing small floating-point
 * errors.
 */
#include "core/time_math.h"

#include <cmath>

namespace {

constexpr double kFrameBias = 1e-7;
constexpr double kSnapLimit = 1.1e-7;

}  // namespace

bool SameFrameRateZP(double a, double b) { return std::fabs(a - b) <= kFrameRateTolerance; }

double BiasFrameZP(double value) {
  const double biased = value + kFrameBias;
  const double whole = std::floor(biased);
  // 2.99999999 becomes 3.00000009, whose fraction 9e-8 is within the limit, so the result is 3.
  return biased - whole <= kSnapLimit ? whole : biased;
}

double ReexpressFrameZP(double value, double fromRate, double toRate) {
  // Written as a negation so that a NaN rate is caught too.
  if (!(fromRate > 0.0))
    return value;
  return BiasFrameZP(toRate * value / fromRate);
}

double FramesToSecondsZP(double value, double rate) { return rate == 0.0 ? 0.0 : value / rate; }
