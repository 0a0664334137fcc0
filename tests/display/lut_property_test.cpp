// Sweeps over a grid of parameter sets, degenerate ones included (equal pairs, film gamma 0,
// softclip at white, NaN), and over imported curves of every depth and length. Every table
// entry and record result must lie in 0 .. M whatever the set, for every table class of the
// display and for LUT-file tables whose M lies below their type's maximum; sensible sets must
// give non-decreasing tables, and float records must agree with a table at its sample points.
// Run under the sanitizers, it also finds undefined conversions of NaN or huge values to
// integers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "display/bit_depth_lut.h"
#include "tests/display/lut_test_support.h"
#include "tests/support/non_finite.h"

namespace {

using Lut8 = SingleBasicLUT<unsigned char, unsigned char, 256>;
using Lut10 = SingleBasicLUT<unsigned short, unsigned char, 1024>;
using Lut12 = SingleBasicLUT<unsigned short, unsigned char, 4096>;
using Lut16 = SingleBasic4kLUT<unsigned short, unsigned char, 65536>;
using LutFloat = SingleBasic4kLUT<float, unsigned char, 1>;
using FileLut = SingleBasicLUT<unsigned short, unsigned short, 65536>;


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
      return ::testing::AssertionFailure() << "entry " << i << " above M " << lut.outputMaximum;
    if (monotone && i > 0 && lut.table[i] < lut.table[i - 1])
      return ::testing::AssertionFailure() << "entry " << i << " decreases";
  }
  return ::testing::AssertionSuccess();
}

std::unique_ptr<FileLut> MakeFileLut(int32_t maxIndex, int32_t outputMaximum) {
  auto file = std::make_unique<FileLut>();
  file->maxIndex = maxIndex;
  file->outputMaximum = outputMaximum;
  return file;
}

// Every table class of the display, and LUT-file tables with an output maximum below their
// type's (where only the stores keep entries down) and of 1 (where rounding turns into
// truncation).
struct Tables {
  std::unique_ptr<Lut8> lut8 = std::make_unique<Lut8>();
  std::unique_ptr<Lut10> lut10 = std::make_unique<Lut10>();
  std::unique_ptr<Lut12> lut12 = std::make_unique<Lut12>();
  std::unique_ptr<Lut16> lut16 = std::make_unique<Lut16>();
  std::unique_ptr<LutFloat> lutFloat = std::make_unique<LutFloat>();
  std::unique_ptr<FileLut> file = MakeFileLut(1023, 1000);
  std::unique_ptr<FileLut> unit = MakeFileLut(1023, 1);

  void Build(const BitDepthParams& params, int32_t channel) {
    lut8->Build(params, channel, 0.0);
    lut10->Build(params, channel, 0.0);
    file->Build(params, channel, 0.0);
    unit->Build(params, channel, 0.0);
    lut12->Build(params, channel, 0.0);
    lut16->Build(params, channel, 0.0);
    lutFloat->Build(params, channel, 0.0);
  }
  ::testing::AssertionResult Check(bool monotone) const {
    struct Named {
      const char* name;
      ::testing::AssertionResult result;
    };
    const Named results[] = {{"8-bit", CheckTable(*lut8, monotone)},
                             {"10-bit", CheckTable(*lut10, monotone)},
                             {"12-bit", CheckTable(*lut12, monotone)},
                             {"16-bit", CheckTable(*lut16, monotone)},
                             {"float 4k", CheckTable(*lutFloat, monotone)},
                             {"file", CheckTable(*file, monotone)},
                             {"file M 1", CheckTable(*unit, monotone)}};
    for (const Named& named : results)
      if (!named.result) return ::testing::AssertionFailure() << named.name << ": "
                                                              << named.result.message();
    return ::testing::AssertionSuccess();
  }
};

// One record of each float kind for an output maximum.
struct Records {
  explicit Records(int32_t m) {
    gamma.outputMaximum = m;
    logToLin.outputMaximum = m;
    linToLog.outputMaximum = m;
  }
  void Setup(const BitDepthParams& params) {
    gamma.Setup(params, 1, 0.0);
    logToLin.Setup(params, 1, 0.0);
    linToLog.Setup(params, 1, 0.0);
  }
  int32_t Evaluate(int32_t kind, float v) const {
    if (kind == BitDepthParams::kGamma) return gamma.Evaluate(v);
    if (kind == BitDepthParams::kLogToLin) return logToLin.Evaluate(v);
    return linToLog.Evaluate(v);
  }
  FloatGammaLut<0> gamma;
  FloatLogToLinLut<0> logToLin;
  FloatLinToLogLut<0> linToLog;
};

TEST(LutPropertyTest, EveryTableAndRecordStaysDefinedOverTheGrid) {
  const double blacks[] = {0.0, P(95), P(685), kNaN};
  const double whites[] = {P(95), P(685), 1.0, kNaN};
  const double shadows[] = {0.0, P(205), -P(512), kNaN};
  const double highlights[] = {1.0, P(818), P(205), 0.0};
  const double softclips[] = {0.0, 0.05, -1.0 /* = white */, kNaN};
  const double gammas[] = {1.0, 2.2, 0.0, kNaN};
  const double films[] = {0.6, 0.0, 1.5, kNaN};
  // Float components off the sample points: out of range, not finite, and between codes.
  const float extras[] = {-0.25f, 1.5f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), 0.3337f, 0.9999f};

  BitDepthParams params(nullptr);
  Tables tables;
  // The display's records (M = 255) and records whose M lies below a byte's maximum.
  Records display(255);
  Records small(100);
  Records unit(1);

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
                display.Setup(params);
                small.Setup(params);
                unit.Setup(params);
                for (int32_t kind = 1; kind <= 3; ++kind) {
                  params.SetLutKind(kind);
                  tables.Build(params, 1);
                  ASSERT_TRUE(tables.Check(monotone)) << kind << " " << set.Text();

                  for (int32_t i = 0; i <= 1023; ++i) {
                    const float v = static_cast<float>(i) / 1023.0f;
                    const int32_t result = display.Evaluate(kind, v);
                    bool compare = monotone;
                    if (kind == BitDepthParams::kLinToLog) {
                      // Tables repeat their last value from highlight on; records give M.
                      // The foot of the log curve rests on offset = K − R in single
                      // precision; once 10^((black − white) × gamma × 2.046 / film) falls
                      // below float resolution the offset is rounding noise that differs
                      // between a table (R in codes) and a record (R in fractions).
                      const double reach = (white - black) * gamma * 2.046 / film;
                      compare = compare && v < highlight && reach < 5.0;
                    }
                    if (compare) {
                      ASSERT_LE(std::abs(result - tables.lut10->table[i]), 1)
                          << "kind " << kind << " index " << i << " record " << result
                          << " table " << int(tables.lut10->table[i]) << " " << set.Text();
                    }
                    if (i % 8 != 0) continue;
                    ASSERT_LE(small.Evaluate(kind, v), 100)
                        << "kind " << kind << " at " << v << " " << set.Text();
                    ASSERT_LE(unit.Evaluate(kind, v), 1)
                        << "kind " << kind << " at " << v << " " << set.Text();
                  }
                  for (float v : extras) {
                    ASSERT_LE(small.Evaluate(kind, v), 100)
                        << "kind " << kind << " at " << v << " " << set.Text();
                    ASSERT_LE(unit.Evaluate(kind, v), 1)
                        << "kind " << kind << " at " << v << " " << set.Text();
                  }
                }
              }
  EXPECT_EQ(sets, 4 * 4 * 4 * 4 * 4 * 4 * 4);
  EXPECT_GT(sensible, 50);
}

// Kind 0 reads the imported curve instead of the seven values: curves of every depth, short
// and long, rising and falling, whose 16-bit values overshoot a smaller output depth.
TEST(LutPropertyTest, CurveTablesStayInRangeForEveryDepthAndLength) {
  const int32_t depths[] = {32, 40, 48, 64, 128};
  const int32_t lengths[] = {1, 4, 256, 4096, 65536};
  BitDepthParams params(nullptr);
  params.SetLutKind(BitDepthParams::kCurve);
  Tables tables;

  // No curve at all: the identity.
  tables.Build(params, 2);
  ASSERT_TRUE(tables.Check(true));

  for (int32_t length : lengths)
    for (bool rising : {true, false}) {
      std::vector<uint16_t> values(static_cast<size_t>(length));
      for (int32_t j = 0; j < length; ++j) {
        const int32_t step = length > 1 ? j : 1;
        const double fraction = static_cast<double>(step) / std::max(1, length - 1);
        const auto value = static_cast<uint16_t>(std::lround(65535.0 * fraction));
        values[static_cast<size_t>(rising ? j : length - 1 - j)] = value;
      }
      // Only channel 0 has a curve: channel 2 reads it.
      params.SetCurve(0, std::make_unique<LutCurve>(values.data(), length));
      for (int32_t in : depths)
        for (int32_t out : depths) {
          params.SetCurveInDepth(in, 0.0);
          params.SetCurveOutDepth(out, 0.0);
          tables.Build(params, 2);
          ASSERT_TRUE(tables.Check(rising))
              << "length " << length << (rising ? " rising" : " falling") << " depths " << in
              << " " << out;
        }
    }
}

// Where M is at most 1 the rounded steps truncate: an entry reaches 1 only where the exact
// value does, never from the middle of the range on.
TEST(LutPropertyTest, AnOutputOfAtMostOneTruncatesInsteadOfRounding) {
  BitDepthParams params(nullptr);
  auto unit = MakeFileLut(1023, 1);
  auto onlyTheLastIsOne = [&](const char* what) {
    for (int32_t i = 0; i < 1023; ++i)
      ASSERT_EQ(unit->table[i], 0) << what << " entry " << i;
    EXPECT_EQ(unit->table[1023], 1) << what;
  };

  // Kind 0 without a curve: the identity, i / 1023.
  params.SetLutKind(BitDepthParams::kCurve);
  unit->Build(params, 0, 0.0);
  onlyTheLastIsOne("identity");

  // An 8-bit ramp curve: 1 only where the curve reads its maximum.
  std::vector<uint16_t> ramp(256);
  for (int32_t j = 0; j < 256; ++j) ramp[static_cast<size_t>(j)] = static_cast<uint16_t>(j);
  params.SetCurve(0, std::make_unique<LutCurve>(ramp.data(), 256));
  params.SetCurveInDepth(32, 0.0);
  params.SetCurveOutDepth(32, 0.0);
  unit->Build(params, 0, 0.0);
  for (int32_t i = 0; i <= 1023; ++i) {
    const double read = std::nearbyint(255.0 / 1023.0 * i);
    ASSERT_EQ(unit->table[i], read == 255.0 ? 1 : 0) << "curve entry " << i;
  }

  // Gamma 1 from black 0.5: low = 0.75 × M truncates to 0, and so does the ramp up to white.
  params.SetLutKind(BitDepthParams::kGamma);
  SetColour(params, 0, 0.5, 1.0, 0.75, 1.0, 0.0, 1.0, 0.6);
  unit->Build(params, 0, 0.0);
  onlyTheLastIsOne("gamma");

  // Above 1 the same sets round: the identity is 1 from the middle on.
  auto two = MakeFileLut(1023, 2);
  params.SetLutKind(BitDepthParams::kCurve);
  params.SetCurve(0, nullptr);
  two->Build(params, 0, 0.0);
  EXPECT_EQ(two->table[255], 0);
  EXPECT_EQ(two->table[256], 1);
}

}  // namespace
