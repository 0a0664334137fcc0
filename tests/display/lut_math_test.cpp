// The table builds' fast powers and logarithms: the polynomials against long double over dense
// sweeps, the intervals against the library's own results, and whole tables built the fast
// way against the same tables built with a library call per entry, entry for entry, on both
// instruction-set paths.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display/bit_depth_lut.h"
#include "display/lut_math.h"
#include "platform/kw/cpu_support.h"
#include "tests/support/non_finite.h"

namespace {

using namespace bit_depth_lut;


// Runs `check` once on the processor's widest path and once held to the portable one.
template <class Check>
void OnEveryPath(const Check& check) {
  KWCPUSupport& cpu = KWCPUSupport::GetInstance();
  for (const uint32_t mask : {~0u, kKWCPUSSE | kKWCPUSSE2}) {
    const uint32_t previous = cpu.SetFeatureMask(mask);
    SCOPED_TRACE(mask == ~0u ? "widest path" : "portable path");
    check();
    cpu.SetFeatureMask(previous);
  }
}

// Arguments over a span, evenly and at random, and a few lengths that end in a partial word.
std::vector<double> Sweep(double from, double to, int32_t count) {
  std::vector<double> values;
  for (int32_t i = 0; i < count; ++i) values.push_back(from + (to - from) * i / (count - 1));
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> any(from, to);
  for (int32_t i = 0; i < count; ++i) values.push_back(any(random));
  values.push_back(from);
  return values;  // an odd count: the last word is partial on every path
}

TEST(LutMathTest, PolynomialsStayWithinTheirStatedError) {
  OnEveryPath([] {
    const std::vector<double> t = Sweep(-1000.0, 1000.0, 400001);
    std::vector<double> out(t.size());
    FastExp2(t.data(), out.data(), static_cast<int32_t>(t.size()));
    double worst = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
      const long double exact = std::exp2(static_cast<long double>(t[i]));
      worst = std::max(worst, static_cast<double>(std::fabs((out[i] - exact) / exact)));
    }
    EXPECT_LT(worst, 1e-15) << "2^t, relative";

    // Mantissas densely over one octave and exponents over the whole normal range.
    std::vector<double> y = Sweep(0.5, 2.0, 400001);
    std::mt19937_64 random(9);
    for (int32_t i = 0; i < 200000; ++i)
      y.push_back(std::ldexp(1.0 + std::generate_canonical<double, 53>(random),
                             static_cast<int32_t>(random() % 2044) - 1021));
    out.resize(y.size());
    FastLog2(y.data(), out.data(), static_cast<int32_t>(y.size()));
    worst = 0.0;
    for (size_t i = 0; i < y.size(); ++i) {
      const long double exact = std::log2(static_cast<long double>(y[i]));
      const double allowed = 1e-15 + 2e-16 * std::fabs(static_cast<double>(exact));
      worst = std::max(worst, static_cast<double>(std::fabs(out[i] - exact)) / allowed);
    }
    EXPECT_LT(worst, 1.0) << "log2 y, of its allowed error";
  });
}

TEST(LutMathTest, ArgumentsOutsideTheFastPathGiveNaN) {
  OnEveryPath([] {
    const double t[] = {1000.5, -1001.0, INFINITY, -INFINITY, kNaN};
    double out[5];
    FastExp2(t, out, 5);
    for (double v : out) EXPECT_TRUE(std::isnan(v)) << v;
    const double y[] = {0.0, -1.0, 1e-310, INFINITY, kNaN};
    FastLog2(y, out, 5);
    for (double v : out) EXPECT_TRUE(std::isnan(v)) << v;
  });
}

TEST(LutMathTest, IntervalsHoldTheLibrarysResults) {
  OnEveryPath([] {
    const std::vector<double> a = Sweep(-300.0, 300.0, 200001);
    std::vector<double> low(a.size()), high(a.size());
    Exp10Bounds(a.data(), low.data(), high.data(), static_cast<int32_t>(a.size()));
    for (size_t i = 0; i < a.size(); ++i) {
      const double lib = std::pow(10.0, a[i]);
      ASSERT_TRUE(low[i] <= lib && lib <= high[i]) << "10^" << a[i];
    }
    const std::vector<double> y = Sweep(1e-9, 70000.0, 200001);
    low.resize(y.size());
    high.resize(y.size());
    Log10Bounds(y.data(), low.data(), high.data(), static_cast<int32_t>(y.size()));
    for (size_t i = 0; i < y.size(); ++i) {
      const double lib = std::log10(y[i]);
      ASSERT_TRUE(low[i] <= lib && lib <= high[i]) << "log10 " << y[i];
    }
    const std::vector<double> x = Sweep(1e-6, 1.0, 100001);
    low.resize(x.size());
    high.resize(x.size());
    for (const double exponent : {1.0, 1.0 / 2.2, 2.2, 10000.0, 1e-4}) {
      PowBounds(x.data(), exponent, low.data(), high.data(), static_cast<int32_t>(x.size()));
      for (size_t i = 0; i < x.size(); ++i) {
        const double lib = std::pow(x[i], exponent);
        // Powers that underflow leave the fast path (NaN ends).
        if (std::isnan(low[i])) continue;
        ASSERT_TRUE(low[i] <= lib && lib <= high[i]) << x[i] << "^" << exponent;
      }
    }
  });
}

// Builds one table of every power and logarithm kind both ways and says where they differ.
template <class Out>
::testing::AssertionResult SameBothWays(int32_t maxIndex, int32_t outputMaximum,
                                        const Params& p) {
  std::vector<Out> fast(static_cast<size_t>(maxIndex) + 1, 7), exact(fast.size(), 9);
  const Target<Out> fastTarget{fast.data(), maxIndex, outputMaximum};
  const Target<Out> exactTarget{exact.data(), maxIndex, outputMaximum};
  const char* names[] = {"gamma", "log to linear", "linear to log"};
  for (int32_t kind = 0; kind < 3; ++kind) {
    if (kind == 0) {
      BuildGamma(fastTarget, p);
      BuildGamma(exactTarget, p, true);
    } else if (kind == 1) {
      BuildLogToLin(fastTarget, p);
      BuildLogToLin(exactTarget, p, true);
    } else {
      BuildLinToLog(fastTarget, p);
      BuildLinToLog(exactTarget, p, true);
    }
    for (int32_t i = 0; i <= maxIndex; ++i)
      if (fast[i] != exact[i])
        return ::testing::AssertionFailure()
               << names[kind] << " entry " << i << " of " << maxIndex << ", M " << outputMaximum
               << ": " << int(fast[i]) << " instead of " << int(exact[i]) << " (black "
               << p.black << " white " << p.white << " shadow " << p.shadow << " highlight "
               << p.highlight << " softclip " << p.softclip << " gamma " << p.gammaCorrection
               << " film " << p.filmGamma << ")";
  }
  return ::testing::AssertionSuccess();
}

TEST(LutMathTest, TablesBuiltFastEqualTablesBuiltWithACallPerEntry) {
  // Sensible sets, degenerate ones (equal ends, zero film gamma, NaN) and extreme ones whose
  // exponents leave the fast path (a film gamma of 0.01, a gamma of 1e-4).
  const double blacks[] = {0.0, 95.0 / 1023.0, kNaN};
  const double whites[] = {95.0 / 1023.0, 685.0 / 1023.0, 1.0};
  const double shadows[] = {0.0, 205.0 / 1023.0, -0.5};
  const double highlights[] = {1.0, 818.0 / 1023.0, 0.0};
  const double softclips[] = {0.0, 0.05, kNaN};
  const double gammas[] = {1.0, 2.2, 1e-4};
  const double films[] = {0.6, 0.01, 0.0};
  OnEveryPath([&] {
    for (double black : blacks)
      for (double white : whites)
        for (double shadow : shadows)
          for (double highlight : highlights)
            for (double softclip : softclips)
              for (double gamma : gammas)
                for (double film : films) {
                  const Params p{black, white, shadow, highlight, gamma, film, softclip};
                  ASSERT_TRUE(SameBothWays<uint8_t>(255, 255, p));
                  ASSERT_TRUE(SameBothWays<uint8_t>(4095, 255, p));
                  ASSERT_TRUE(SameBothWays<uint16_t>(1023, 1000, p));
                  ASSERT_TRUE(SameBothWays<uint16_t>(1023, 1, p));
                }
  });
  // Powers that land exactly on a half between two outputs, where the fast value's interval
  // straddles the rounding step and only the library's value tells the tie (to even): four
  // entries of power between black and white, so that x is 0, 1/4, 1/2 and 3/4 exactly, and
  // an odd output span (255).
  for (const double gamma : {1.0, 0.5})
    OnEveryPath([&] {
      ASSERT_TRUE(SameBothWays<uint8_t>(
          255, 255, Params{100.0 / 255.0, 104.0 / 255.0, 0.0, 1.0, gamma, 0.6, 0.0}));
    });
  // The LUT editor's 16-bit tables, over a few sets each way.
  const Params defaults{95.0 / 1023.0, 685.0 / 1023.0, 0.0, 1.0, 1.0, 0.6, 0.0};
  for (const Params& p : {defaults,
                          Params{0.05, 0.9, 0.02, 0.95, 2.2, 0.6, 0.03},
                          Params{0.0, 1.0, 0.0, 1.0, 0.45, 1.7, 0.2},
                          Params{0.3, 0.31, 0.1, 0.9, 1.0, 0.05, 0.0}})
    OnEveryPath([&] { ASSERT_TRUE(SameBothWays<uint16_t>(65535, 65535, p)); });
}

}  // namespace
