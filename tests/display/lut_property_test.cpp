// A sweep over a grid of parameter sets, degenerate ones included (equal pairs, film gamma 0,
// softclip at white, NaN). Every table entry and record result must lie in 0 .. M whatever
// the set; sensible sets must give non-decreasing tables, and float records must agree with
// a table at its sample points. Run under the sanitizers, it also finds undefined
// conversions of NaN or huge values to integers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "display/bit_depth_lut.h"
#include "tests/display/lut_test_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Black, white, shadow and highlight lie on sample points of a 1024-entry table, so that the
// records' comparisons and the table's rounded indexes meet.
constexpr double P(double code) { return code / 1023.0; }

struct Set {
  double black, white, shadow, highlight, softclip, gamma, film;

  bool Sensible() const {
    const double values[] = {black, white, shadow, highlight, softclip, gamma, film};
    for (double v : values)
      if (!std::isfinite(v)) return false;
    return black < white && shadow < highlight && gamma > 0.0 && film > 0.0 &&
           softclip >= 0.0 && softclip < white;
  }
  std::string Text() const {
    return "black " + std::to_string(black) + " white " + std::to_string(white) + " shadow " +
           std::to_string(shadow) + " highlight " + std::to_string(highlight) + " softclip " +
           std::to_string(softclip) + " gamma " + std::to_string(gamma) + " film " +
           std::to_string(film);
  }
};

template <class Lut>
::testing::AssertionResult CheckTable(const Lut& lut, bool monotone) {
  for (int32_t i = 0; i <= lut.maxIndex; ++i) {
    if (lut.table[i] > lut.outputMaximum)
      return ::testing::AssertionFailure() << "entry " << i << " above M";
    if (monotone && i > 0 && lut.table[i] < lut.table[i - 1])
      return ::testing::AssertionFailure() << "entry " << i << " decreases";
  }
  return ::testing::AssertionSuccess();
}

TEST(LutPropertyTest, EveryTableAndRecordStaysDefinedOverTheGrid) {
  const double blacks[] = {0.0, P(95), P(685), kNaN};
  const double whites[] = {P(95), P(685), 1.0, kNaN};
  const double shadows[] = {0.0, P(205), -P(512), kNaN};
  const double highlights[] = {1.0, P(818), P(205), 0.0};
  const double softclips[] = {0.0, 0.05, -1.0 /* = white */, kNaN};
  const double gammas[] = {1.0, 2.2, 0.0, kNaN};
  const double films[] = {0.6, 0.0, 1.5, kNaN};

  BitDepthParams params(nullptr);
  auto lut8 = std::make_unique<SingleBasicLUT<unsigned char, unsigned char, 256>>();
  auto lut10 = std::make_unique<SingleBasicLUT<unsigned short, unsigned char, 1024>>();
  auto file = std::make_unique<SingleBasicLUT<unsigned short, unsigned short, 65536>>();
  file->maxIndex = 1023;
  file->outputMaximum = 1000;
  FloatGammaLut<0> gammaRecord;
  FloatLogToLinLut<0> logRecord;
  FloatLinToLogLut<0> linRecord;

  int32_t sets = 0;
  int32_t sensible = 0;
  for (double black : blacks)
    for (double white : whites)
      for (double shadow : shadows)
        for (double highlight : highlights)
          for (double softclipChoice : softclips)
            for (double gamma : gammas)
              for (double film : films) {
                const double softclip = softclipChoice == -1.0 ? white : softclipChoice;
                const Set set{black, white, shadow, highlight, softclip, gamma, film};
                const bool monotone = set.Sensible();
                SetColour(params, 1, black, white, shadow, highlight, softclip, gamma, film);
                ++sets;
                sensible += monotone ? 1 : 0;
                for (int32_t kind = 1; kind <= 3; ++kind) {
                  params.SetLutKind(kind);
                  lut8->Build(params, 1, 0.0);
                  lut10->Build(params, 1, 0.0);
                  file->Build(params, 1, 0.0);
                  ASSERT_TRUE(CheckTable(*lut8, monotone)) << kind << " " << set.Text();
                  ASSERT_TRUE(CheckTable(*lut10, monotone)) << kind << " " << set.Text();
                  ASSERT_TRUE(CheckTable(*file, monotone)) << kind << " " << set.Text();

                  for (int32_t i = 0; i <= 1023; ++i) {
                    const float v = static_cast<float>(i) / 1023.0f;
                    int32_t result = 0;
                    bool compare = monotone;
                    if (kind == 3) {
                      gammaRecord.Setup(params, 1, 0.0);
                      result = gammaRecord.Evaluate(v);
                    } else if (kind == 1) {
                      if (i == 0) logRecord.Setup(params, 1, 0.0);
                      result = logRecord.Evaluate(v);
                    } else {
                      if (i == 0) linRecord.Setup(params, 1, 0.0);
                      result = linRecord.Evaluate(v);
                      // Tables repeat their last value from highlight on; records give M.
                      // The foot of the log curve rests on offset = K − R in single
                      // precision; once 10^((black − white) × gamma × 2.046 / film) falls
                      // below float resolution the offset is rounding noise that differs
                      // between a table (R in codes) and a record (R in fractions).
                      const double reach = (white - black) * gamma * 2.046 / film;
                      compare = compare && v < highlight && reach < 5.0;
                    }
                    ASSERT_LE(result, 255);
                    if (compare) {
                      ASSERT_LE(std::abs(result - lut10->table[i]), 1)
                          << "kind " << kind << " index " << i << " record " << result
                          << " table " << int(lut10->table[i]) << " " << set.Text();
                    }
                  }
                }
              }
  EXPECT_EQ(sets, 4 * 4 * 4 * 4 * 4 * 4 * 4);
  EXPECT_GT(sensible, 50);
}

}  // namespace
