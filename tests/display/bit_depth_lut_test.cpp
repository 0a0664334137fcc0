/*
 * Builds integer lookup tables and float records from a BitDepthParams and compares their bytes
 * with values worked out by hand or by a direct formula. A test sets the kind and the colour
 * values in the params, then calls Build on a table or Setup on a record, and reads entries or
 * evaluates floats. Changing the params alone does nothing to a table or record that exists
 * already: it has to be built or set up again. Log records and gamma records skip a set-up whose
 * values have not changed, so the tests plant marker values to see whether work was done. The
 * gamma record is also held against a plain power function over the float range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "display/bit_depth_lut.h"
#include "platform/kwclass/assert_fail.h"
#include "tests/display/lut_test_support.h"
#include "tests/support/non_finite.h"

namespace {

using Lut8 = SingleBasicLUT<unsigned char, unsigned char, 256>;
using Lut10 = SingleBasicLUT<unsigned short, unsigned char, 1024>;
using Lut16 = SingleBasic4kLUT<unsigned short, unsigned char, 65536>;
using LutFloat = SingleBasic4kLUT<float, unsigned char, 1>;
using FileLut = SingleBasicLUT<unsigned short, unsigned short, 65536>;

// Both ends fall exactly on 10-bit codes, 685 and 95, so the Lut10 tests can index them directly.
// On an 8-bit source they fall between codes, at 170.75 and 23.68, which is why the ramp test uses
// 171 and 24.
constexpr double kWhite = 685.0 / 1023.0;
constexpr double kBlack = 95.0 / 1023.0;

template <class Lut>
std::unique_ptr<Lut> Built(BitDepthParams& params, int32_t channel = 0) {
  // The table lives on the heap because its array is a member and can hold up to 65536 entries.
  auto lut = std::make_unique<Lut>();
  lut->Build(params, channel, 0.0);
  return lut;
}

TEST(BitDepthLutTest, GammaDefaultsOnAnEightBitSourceAreAStraightRamp) {
  BitDepthParams params(nullptr);
  auto lut = Built<Lut8>(params);
  EXPECT_EQ(lut->maxIndex, 255);
  EXPECT_EQ(lut->outputMaximum, 255);
  EXPECT_EQ(lut->white, kWhite);
  // Black sits at 23.68 of 255, so code 24 is the last expected at 0; white sits at 170.75, so
  // code 171 is the first at 255.
  for (int i = 0; i <= 24; ++i) EXPECT_EQ(lut->table[i], 0) << i;
  for (int i = 171; i <= 255; ++i) EXPECT_EQ(lut->table[i], 255) << i;
  for (int i = 25; i < 171; ++i) {
    // The ramp climbs 255 over the 147 codes from 24 to 171: code 25 is ideally 1.73 and code 170
    // is 253.27. Half a unit allows for rounding to a byte, and the small extra for floating-point
    // error.
    EXPECT_NEAR(lut->table[i], (i - 24) * 255.0 / 147.0, 0.5 + 1e-4) << i;
    EXPECT_GE(lut->table[i], lut->table[i - 1]);
  }
}

TEST(BitDepthLutTest, LogToLinearHitsShadowAtBlackAndHighlightAtWhite) {
  BitDepthParams params(nullptr);
  params.SetLutKind(BitDepthParams::kLogToLin);
  // Shadow and highlight are scaled by 255: 0.2 gives 51 and 0.8 gives 204. With both at 0.5 the
  // exact value is 127.5, and the expected bytes differ: 127 at the low end and 128 at the high
  // end.
  struct Case {
    double shadow, highlight;
    int atBlack, atWhite;
  } cases[] = {{0.0, 1.0, 0, 255}, {0.2, 0.8, 51, 204}, {0.5, 0.5, 127, 128}};
  for (const Case& c : cases) {
    SetColour(params, 0, kBlack, kWhite, c.shadow, c.highlight, 0.0, 1.0, 0.6);
    auto lut = Built<Lut10>(params);
    EXPECT_EQ(lut->table[95], c.atBlack) << c.shadow;
    EXPECT_EQ(lut->table[0], c.atBlack);
    EXPECT_EQ(lut->table[685], c.atWhite) << c.highlight;
    // Above white the output holds at the highlight; softclip is 0.0 here, so no knee shapes the
    // top.
    for (int i = 686; i <= 1023; ++i) ASSERT_EQ(lut->table[i], c.atWhite) << i;
    for (int i = 1; i <= 1023; ++i) ASSERT_GE(lut->table[i], lut->table[i - 1]) << i;
  }
}

TEST(BitDepthLutTest, ASoftclipAtWhiteIsPulledBelowItPerKind) {
  BitDepthParams params(nullptr);
  // Rebuilds a table with only the softclip changed. The lambda reads params by reference, so it
  // uses the kind set just before the call.
  auto tables = [&](double softclip) {
    SetColour(params, 0, kBlack, kWhite, 0.0, 1.0, softclip, 1.0, 0.6);
    return Built<Lut10>(params);
  };
  params.SetLutKind(BitDepthParams::kLogToLin);
  // Softclip equal to white must give the same 1024 one-byte entries as softclip one 10-bit step
  // lower. The temporary tables live until the end of the full expression, so the pointers stay
  // valid during memcmp.
  EXPECT_EQ(std::memcmp(tables(kWhite)->table, tables(kWhite - 1.0 / 1023)->table, 1024), 0);
  // A softclip above white, 0.9 against about 0.67, is pulled to the same place.
  EXPECT_EQ(tables(0.9)->table[700], tables(kWhite - 1.0 / 1023)->table[700]);
  params.SetLutKind(BitDepthParams::kLinToLog);
  // For this kind the pull is one 8-bit step, 1/255, instead of 1/1023.
  EXPECT_EQ(std::memcmp(tables(kWhite)->table, tables(kWhite - 1.0 / 255)->table, 1024), 0);

  SetColour(params, 0, kBlack, kWhite, 0.0, 1.0, kWhite, 1.0, 0.6);
  FloatLogToLinLut<0> logToLin;
  logToLin.Setup(params, 0, 0.0);
  // The float record pulls by a whole 1.0 where the table pulls by 1/1023. That leaves softclip
  // near -0.33, with the flag off and the knee starting at 1.0.
  EXPECT_DOUBLE_EQ(logToLin.softclip, kWhite - 1.0);
  EXPECT_EQ(logToLin.softclipFlag, 0);
  EXPECT_DOUBLE_EQ(logToLin.kneeStart, 1.0);
  FloatLinToLogLut<0> linToLog;
  linToLog.Setup(params, 0, 0.0);
  // Here table and record agree on 1/255: softclip becomes about 0.6657, and the flag stays on.
  EXPECT_DOUBLE_EQ(linToLog.softclip, kWhite - 1.0 / 255);
  EXPECT_EQ(linToLog.softclipFlag, 1);
}

TEST(BitDepthLutTest, LinearToLogRepeatsTheLastValueFromHighlightOn) {
  BitDepthParams params(nullptr);
  params.SetLutKind(BitDepthParams::kLinToLog);
  SetColour(params, 0, kBlack, kWhite, 0.0, 0.8, 0.0, 1.0, 0.6);
  auto lut = Built<Lut10>(params);
  const int ih = 818;  // round(0.8 × 1023)
  EXPECT_EQ(lut->table[0], 24);  // round(black × 255)
  EXPECT_GT(lut->table[ih - 1], lut->table[400]);
  // Entries from 818 on copy entry 817 instead of being computed, so the top of the table need not
  // reach 255.
  for (int i = ih; i <= 1023; ++i) ASSERT_EQ(lut->table[i], lut->table[ih - 1]) << i;
  for (int i = 1; i <= 1023; ++i) ASSERT_GE(lut->table[i], lut->table[i - 1]) << i;

  FloatLinToLogLut<0> record;
  record.Setup(params, 0, 0.0);
  // The float record differs from the table here: from the highlight on it returns the full 255.
  // Below the highlight the two agree to within one, since entry 512 stands for 0.5005 and not
  // exactly 0.5.
  EXPECT_EQ(record.Evaluate(0.8f), 255);
  EXPECT_EQ(record.Evaluate(0.9f), 255);
  EXPECT_NEAR(record.Evaluate(0.5f), lut->table[512], 1);

  // With highlight at 0 no entry precedes the repeat: the whole table is M.
  SetColour(params, 0, kBlack, kWhite, 0.0, 0.0, 0.0, 1.0, 0.6);
  lut = Built<Lut10>(params);
  for (int i = 0; i <= 1023; ++i) ASSERT_EQ(lut->table[i], 255) << i;
}

TEST(BitDepthLutTest, CurveKindSelectsItsCurve) {
  BitDepthParams params(nullptr);
  params.SetLutKind(BitDepthParams::kCurve);
  // No curve: identity.
  auto lut = Built<Lut10>(params, 2);
  // Without a curve on channel 2 or on channel 0, the 10-bit index is just scaled to 8 bits and
  // rounded.
  for (int i = 0; i <= 1023; ++i) ASSERT_EQ(lut->table[i], std::nearbyint(255.0 / 1023 * i));

  // A channel-0 curve serves all three; an 8-bit inverted curve onto an 8-bit table.
  std::vector<uint16_t> inverted(256);
  // Entry i holds 255 - i, so a table read in the wrong direction or left as an identity ramp
  // fails at once.
  for (int i = 0; i < 256; ++i) inverted[i] = static_cast<uint16_t>(255 - i);
  params.SetCurve(0, std::make_unique<LutCurve>(inverted.data(), 256));
  for (int32_t channel = 0; channel < 3; ++channel) {
    auto table = Built<Lut8>(params, channel);
    for (int i = 0; i <= 255; ++i) ASSERT_EQ(table->table[i], 255 - i) << channel;
  }

  // A curve shorter than its input depth is read up to its last entry, not past it.
  const uint16_t shortCurve[] = {0, 10, 20, 30};
  // Channel 1 now has its own curve, which takes precedence over the one on channel 0.
  params.SetCurve(1, std::make_unique<LutCurve>(shortCurve, 4));
  auto clipped = Built<Lut8>(params, 1);
  EXPECT_EQ(clipped->table[2], 20);
  // The last valid curve index is 3, so inputs 3 to 255 all give its value, 30.
  for (int i = 3; i <= 255; ++i) ASSERT_EQ(clipped->table[i], 30) << i;

  // A two-entry table reads the curve at the source maximum of its class.
  std::vector<uint16_t> ramp(65536);
  // The ramp stores its own index, so an unscaled table entry tells which curve position was read.
  for (int i = 0; i < 65536; ++i) ramp[i] = static_cast<uint16_t>(i);
  params.SetCurve(0, std::make_unique<LutCurve>(ramp.data(), 65536));
  params.SetCurveInDepth(64, 0.0);
  params.SetCurveOutDepth(64, 0.0);
  auto file = std::make_unique<FileLut>();
  // Build reads maxIndex and outputMaximum, so both are set before the call. The same object is
  // rebuilt further down with other limits.
  file->maxIndex = 1;
  file->outputMaximum = 65535;
  file->Build(params, 0, 0.0);
  EXPECT_EQ(file->table[0], 0);
  EXPECT_EQ(file->table[1], 1);

  // Output depth above the table's: scaled down.
  file->maxIndex = 65535;
  file->outputMaximum = 255;
  file->Build(params, 0, 0.0);
  EXPECT_EQ(file->table[65535], 255);
  // 32768 * 255 / 65535 is 127.502, which rounds to 128; truncation would give 127.
  EXPECT_EQ(file->table[32768], 128);
}

TEST(BitDepthLutTest, FloatAndSixteenBitSourcesIndexTheirFourKTables) {
  // Values outside 0 to 1 are held at the end entries. NaN needs an index of its own, 0, because
  // converting NaN to an integer is undefined in C++. The middle value 0.5 lies at 2047.5 of 4095
  // and is expected at 2048.
  struct Case {
    float v;
    int32_t index;
  } cases[] = {{1.5f, 4095},
               {-0.2f, 0},
               {0.5f, 2048},
               {1.0f, 4095},
               {std::numeric_limits<float>::quiet_NaN(), 0},
               {std::numeric_limits<float>::infinity(), 4095},
               {-std::numeric_limits<float>::infinity(), 0}};
  for (const Case& c : cases) EXPECT_EQ(LutFloat::Index(c.v), c.index) << c.v;
  EXPECT_EQ(Lut16::Index(65535), 4095);
  // Sixteen-bit values are truncated to the coarser index: 31 / 16 is 1.94 and gives 1, where
  // rounding would give 2.
  EXPECT_EQ(Lut16::Index(31), 1);

  BitDepthParams params(nullptr);
  auto lut = Built<LutFloat>(params);
  EXPECT_EQ(lut->Lookup(1.5f), lut->table[4095]);
  EXPECT_EQ(lut->Lookup(-0.2f), lut->table[0]);
  EXPECT_EQ(lut->table[4095], 255);
}

TEST(BitDepthLutTest, AnUnknownKindLeavesTheTableAsItWas) {
  BitDepthParams params(nullptr);
  auto lut = Built<Lut8>(params);
  // A copy is needed because the second Build works on the same table object.
  std::vector<unsigned char> before(lut->table, lut->table + 256);
  // Kind 4 matches none of the known kinds. The colours are changed as well, so a rebuild as gamma
  // would show up in both the table and white.
  params.SetLutKind(4);
  SetColour(params, 0, 0.0, 1.0, 0.0, 1.0, 0.0, 2.2, 0.6);
  lut->Build(params, 0, 0.0);
  EXPECT_EQ(std::vector<unsigned char>(lut->table, lut->table + 256), before);
  EXPECT_EQ(lut->white, kWhite);  // the parameters of the last build stay too
}

TEST(BitDepthLutTest, ATableOutsideItsSizeIsRefused) {
  BitDepthParams params(nullptr);
  auto file = std::make_unique<FileLut>();
  // The largest index has to stay below the 65536 entries; 65536 itself would be one past the end.
  file->maxIndex = 65536;
  EXPECT_THROW(file->Build(params, 0, 0.0), KWAssertFail);
  file->maxIndex = 0;
  EXPECT_THROW(file->Build(params, 0, 0.0), KWAssertFail);
  auto lut = std::make_unique<Lut8>();
  // Entries are unsigned char, so an output maximum of 256 does not fit in them.
  lut->outputMaximum = 256;
  EXPECT_THROW(lut->Build(params, 0, 0.0), KWAssertFail);
  EXPECT_THROW(lut->Build(params, 3, 0.0), KWAssertFail);
}

TEST(BitDepthLutTest, FloatRecordsMapNaNToLowAndClampInfinities) {
  BitDepthParams params(nullptr);
  SetColour(params, 0, kBlack, kWhite, 0.2, 0.8, 0.05, 1.0, 0.6);
  FloatGammaLut<0> gamma;
  FloatLogToLinLut<0> logToLin;
  FloatLinToLogLut<0> linToLog;
  gamma.Setup(params, 0, 0.0);
  logToLin.Setup(params, 0, 0.0);
  linToLog.Setup(params, 0, 0.0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Shadow 0.2 is byte 51 and highlight 0.8 is byte 204. NaN is expected at the low byte, the same
  // as negative infinity.
  EXPECT_EQ(gamma.Evaluate(nan), 51);
  EXPECT_EQ(gamma.Evaluate(-inf), 51);
  EXPECT_EQ(gamma.Evaluate(inf), 204);
  EXPECT_EQ(logToLin.Evaluate(nan), 51);
  EXPECT_EQ(logToLin.Evaluate(inf), 204);
  // This kind runs from black up to the full output, so its low byte is 24, from 0.0929 * 255 =
  // 23.68, and its high byte 255, whatever shadow and highlight say.
  EXPECT_EQ(linToLog.Evaluate(nan), 24);
  EXPECT_EQ(linToLog.Evaluate(-inf), 24);
  EXPECT_EQ(linToLog.Evaluate(inf), 255);
}

TEST(BitDepthLutTest, LogRecordsSkipAnUnchangedSetUp) {
  BitDepthParams params(nullptr);
  FloatLogToLinLut<0> record;
  record.Setup(params, 0, 0.0);
  const double gain = record.gain;
  EXPECT_NE(gain, 0.0);
  record.gain = 7.0;  // a marker the skipped set-up leaves alone
  // The other arguments equal the defaults used by the first Setup, so black alone differs. A
  // shift of 1e-7 counts as unchanged, while the 1e-3 below forces a new set-up.
  SetColour(params, 0, kBlack + 1e-7, kWhite, 0.0, 1.0, 0.0, 1.0, 0.6);
  record.Setup(params, 0, 0.0);
  EXPECT_EQ(record.gain, 7.0);
  SetColour(params, 0, kBlack + 1e-3, kWhite, 0.0, 1.0, 0.0, 1.0, 0.6);
  record.Setup(params, 0, 0.0);
  EXPECT_NE(record.gain, 7.0);
}

// The gamma record's power per component, as the record defined it before it kept its steps:
// the reference its steps must give byte for byte.
uint8_t GammaByPower(const FloatGammaLut<0>& r, float value) {
  const double m = r.outputMaximum;
  const double v = value;
  // NaN is tested explicitly because comparisons with NaN are false, and it would otherwise fall
  // through to the high byte.
  if (std::isnan(v) || v < r.black) return bit_depth_lut::RecordByte(r.low, r.low, m);
  // When white lies below black, no value reaches the power: with black 0.8 and white 0.2, 0.5 is
  // already low and 0.9 goes to high. A NaN white also fails this test and gives high.
  if (v < r.white) {
    double x = bit_depth_lut::RoundOut(
        std::pow((v - r.black) * r.inputScale, r.exponent) * r.range + r.low, m);
    if (x > m) x = m;
    return bit_depth_lut::RecordByte(x, r.low, m);
  }
  return bit_depth_lut::RecordByte(r.high, r.low, m);
}

// Every float key from `first` to `last`, `stride` apart, and every step the samples straddle
// found to its key by bisection and checked two keys either side: the steps start exactly where
// the power's bytes change.
::testing::AssertionResult StepsMatchThePower(const FloatGammaLut<0>& record, int64_t first,
                                             int64_t last, int64_t stride) {
  using bit_depth_lut::FromOrderedKey;
  // Keys are carried in 64 bits so that adding a stride or a margin near the ends cannot overflow,
  // and are narrowed only for the conversion to float.
  auto power = [&](int64_t key) {
    return GammaByPower(record, FromOrderedKey(static_cast<int32_t>(key)));
  };
  auto check = [&](int64_t key) -> ::testing::AssertionResult {
    const float v = FromOrderedKey(static_cast<int32_t>(key));
    const int got = record.Evaluate(v);
    const int want = GammaByPower(record, v);
    if (got == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << v << ": " << got << ", the power gives "
                                         << want;
  };
  int64_t previous = first;
  uint8_t previousByte = power(first);
  // The step is capped at last, so the final key is checked even when the stride does not divide
  // the range. The loop has no condition of its own; the break on reaching last ends it.
  for (int64_t key = first;; key = std::min(key + stride, last)) {
    if (auto result = check(key); !result) return result;
    const uint8_t byte = power(key);
    if (byte != previousByte) {
      // The step between the two samples, to the key.
      int64_t low = previous, high = key;
      // Throughout, low gives the previous byte and high gives a different one. When they are
      // neighbours, high is the first key after the change. A gap of 4093 keys closes in 12
      // halvings.
      while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        (power(middle) == previousByte ? low : high) = middle;
      }
      // The window is cut to first and last so that a step at the edge does not test keys outside
      // the requested range.
      for (int64_t near = std::max(first, high - 2); near <= std::min(last, high + 2); ++near)
        if (auto result = check(near); !result) return result;
    }
    previous = key;
    previousByte = byte;
    if (key == last) break;
  }
  return ::testing::AssertionSuccess();
}

// The gamma record answers from steps it finds at set-up instead of a power per component;
// over every kind of set its bytes are the power's exactly, at every step and between them.
TEST(BitDepthLutTest, GammaStepsGiveThePowersBytes) {
  const struct Set {
    const char* name;
    double black, white, shadow, highlight, gamma;
    // What HasSteps must report. It is false for a NaN black or white, and the record must still
    // match the power then.
    bool stepped;
  } sets[] = {
      {"2.2 over the full range", 0.0, 1.0, 0.0, 1.0, 2.2, true},
      {"the defaults", kBlack, kWhite, 0.0, 1.0, 1.0, true},
      {"a gamma below 1", 0.0, 1.0, 0.0, 1.0, 0.45, true},
      {"the gamma floor", 0.0, 1.0, 0.0, 1.0, 0.0, true},
      {"a very large gamma", 0.0, 1.0, 0.0, 1.0, 1e4, true},
      {"falling: shadow above highlight", 0.1, 0.9, 0.9, 0.2, 2.2, true},
      {"outputs past both ends", -0.5, 2.0, -0.3, 1.4, 1.7, true},
      {"huge ends", -1e30, 1e30, 0.0, 1.0, 3.0, true},
      {"one float wide", 0.5, 0.5 + 1e-8, 0.0, 1.0, 2.2, true},
      {"white below black", 0.8, 0.2, 0.0, 1.0, 2.2, true},
      {"flat", 0.0, 1.0, 0.4, 0.4, 2.2, true},
      {"NaN gamma", 0.0, 1.0, 0.0, 1.0, kNaN, true},
      {"NaN black", kNaN, 1.0, 0.0, 1.0, 2.2, false},
      {"NaN white", 0.0, kNaN, 0.0, 1.0, 2.2, false},
      {"NaN highlight", 0.0, 1.0, 0.0, kNaN, 2.2, true},
  };
  BitDepthParams params(nullptr);
  std::mt19937 rng(41);
  for (const Set& set : sets) {
    SCOPED_TRACE(set.name);
    // Channel 2 is used here and in Setup below; the two have to name the same channel.
    SetColour(params, 2, set.black, set.white, set.shadow, set.highlight, 0.0, set.gamma, 0.6);
    FloatGammaLut<0> record;
    record.Setup(params, 2, 0.0);
    EXPECT_EQ(record.HasSteps(), set.stepped);
    // The whole float line, negative to positive infinity (NaN keys lie beyond).
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // From one infinity to the other there are about 4.28 billion keys, so a stride of 4093 takes
    // about a million samples per set.
    ASSERT_TRUE(StepsMatchThePower(record, bit_depth_lut::OrderedKey(-kInfinity),
                                   bit_depth_lut::OrderedKey(kInfinity), 4093));
    // Every float near the ends of the power's range.
    for (double end : {set.black, set.white}) {
      // Written as a negation so that a NaN end is skipped too. The limit keeps the conversion to
      // float within range.
      if (!(std::fabs(end) < 3e38)) continue;
      const int64_t key = bit_depth_lut::OrderedKey(static_cast<float>(end));
      ASSERT_TRUE(StepsMatchThePower(record, key - 3000, key + 3000, 1));
    }
    // Random bit patterns, NaNs and denormals among them, and random values in [0, 1].
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t i = 0; i < 200000; ++i) {
      const float bits = std::bit_cast<float>(static_cast<uint32_t>(rng()));
      // Even rounds use raw bits, which spread over all exponents; odd rounds draw from 0 to 1,
      // where most of the sets have their slope.
      const float v = i % 2 == 0 ? bits : unit(rng);
      ASSERT_EQ(record.Evaluate(v), GammaByPower(record, v)) << v;
    }
  }
}

// The steps are found again only for a changed set.
TEST(BitDepthLutTest, GammaRecordSkipsAnUnchangedSetUp) {
  BitDepthParams params(nullptr);
  SetColour(params, 0, 0.0, 1.0, 0.0, 1.0, 0.0, 2.2, 0.6);
  FloatGammaLut<0> record;
  record.Setup(params, 0, 0.0);
  const uint8_t before = record.Evaluate(0.25f);
  record.exponent = 7.0;  // a marker the skipped set-up leaves alone
  record.Setup(params, 0, 0.0);
  EXPECT_EQ(record.exponent, 7.0);
  // The smallest change is a change.
  SetColour(params, 0, 0.0, 1.0, 0.0, 1.0, 0.0, std::nextafter(2.2, 3.0), 0.6);
  // The gamma record takes up even the next double after 2.2, unlike the log record, which
  // tolerates 1e-7.
  record.Setup(params, 0, 0.0);
  EXPECT_NE(record.exponent, 7.0);
  SetColour(params, 0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.6);
  record.Setup(params, 0, 0.0);
  EXPECT_NE(record.Evaluate(0.25f), before);
  // With gamma 1 the record is a straight line: 0.25 * 255 is 63.75, which rounds to 64.
  EXPECT_EQ(record.Evaluate(0.25f), 64);
}

}  // namespace
