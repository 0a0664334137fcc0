#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "tests/channels/keyed_channel.h"
#include "tests/support/non_finite.h"

namespace {



double Cubic(const Coeffs& c, double t) { return ((c.a * t + c.b) * t + c.c) * t + c.d; }

// Hermite value at t between two ends with tangents.
double Hermite(double p0, double p1, double t0, double t1, double t) {
  const double t2 = t * t;
  const double t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * t0 + (-2 * t3 + 3 * t2) * p1 +
         (t3 - t2) * t1;
}

TEST(ChannelCoeffs, EarlyExitsLeaveKeysAlone) {
  RecalcChannelCoeffs(nullptr);
  for (int variant = 0; variant < 3; ++variant) {
    KeyedChannel ch;
    ch.Add(0, 1.0);
    ch.Add(10, 2.0);
    if (variant == 0) ch.header.info = nullptr;
    if (variant == 1) ch.header.Disable();
    if (variant == 2) ch.header.SetAnimatable(0);
    RecalcChannelCoeffs(&ch.header);
    EXPECT_EQ(ch.Key(0)->coeffsY.c, 0.0f) << variant;
    EXPECT_EQ(ch.Key(0)->tanX2, 0.0f) << variant;
  }
}

TEST(ChannelCoeffs, TangentPlaceholdersAndLastKeyConstant) {
  KeyedChannel ch;
  ch.Add(0, 1.0);
  ch.Add(10, 4.0);
  ch.Add(30, 2.0);
  ch.Add(40, 2.0);
  RecalcChannelCoeffs(&ch.header);
  EXPECT_EQ(ch.Key(0)->tanX1, 1234.0f);
  EXPECT_EQ(ch.Key(0)->tanY1, 4321.0f);
  EXPECT_EQ(ch.Key(3)->tanX2, 1234.0f);
  EXPECT_EQ(ch.Key(3)->tanY2, 4321.0f);
  // Middle key between 0 and 30: the automatic tangent split by where the key sits.
  EXPECT_FLOAT_EQ(ch.Key(1)->tanX1, 10.0f);
  EXPECT_FLOAT_EQ(ch.Key(1)->tanX2, 20.0f);
  EXPECT_FLOAT_EQ(ch.Key(1)->tanY1, 0.5f * (2.0f - 1.0f) * (2.0f / 3.0f));
  const ChannelData* last = ch.Key(3);
  for (double t : {-3.0, 0.0, 0.5, 7.0}) {
    EXPECT_EQ(Cubic(last->coeffsY, t), 2.0);
    EXPECT_EQ(Cubic(last->coeffsX, t), 40.0);
  }
}

TEST(ChannelCoeffs, BezierHandleClampedToThreeGaps) {
  KeyedChannel ch;
  ChannelData* first = ch.Add(0, 0.0, kIpolBezier);
  ch.Add(10, 5.0, kIpolBezier);
  first->tanMul2 = 5.0f;
  RecalcChannelCoeffs(&ch.header);
  EXPECT_EQ(first->tanX2, 30.0f);
  EXPECT_EQ(first->tanY2, 25.0f);  // the value handle keeps its weight
}

TEST(ChannelCoeffs, TwoCubicKeysAreALine) {
  KeyedChannel ch;
  ch.Add(0, 0.0, kIpolCubic);
  ch.Add(10, 10.0, kIpolCubic);
  RecalcChannelCoeffs(&ch.header);
  EXPECT_DOUBLE_EQ(ch.At(2.5), 2.5);
  EXPECT_DOUBLE_EQ(ch.At(7.0), 7.0);
}

// Keys (0, 0), (10, 10), (20, 0): as Bezier the first segment bulges above the line.
struct KindCase {
  uint16_t kind;
  int keys;
  bool bezier;
};

class SegmentKind : public testing::TestWithParam<KindCase> {};

TEST_P(SegmentKind, FollowsKeyCountOverrides) {
  const KindCase c = GetParam();
  KeyedChannel ch;
  const double values[] = {0.0, 10.0, 0.0, 10.0};
  for (int k = 0; k < c.keys; ++k) ch.Add(10 * k, values[k], c.kind);
  RecalcChannelCoeffs(&ch.header);
  EXPECT_EQ(ch.Key(0)->interpolation, c.kind);  // the stored kind is kept
  const double mid = ch.At(5.0);
  if (c.bezier) {
    // Tangents: first key 10 (the chord), middle key flat.
    EXPECT_NEAR(mid, Hermite(0.0, 10.0, 10.0, 0.0, 0.5), 1e-5);
  } else {
    EXPECT_NEAR(mid, 5.0, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SegmentKind,
    testing::Values(KindCase{kIpolCubic, 3, true}, KindCase{kIpolHermite, 3, true},
                    KindCase{kIpolCatMull, 2, false}, KindCase{kIpolCatMull, 3, true},
                    KindCase{kIpolCatMull, 4, false}, KindCase{0, 3, true},
                    KindCase{0, 4, false}, KindCase{99, 2, false}, KindCase{99, 3, true},
                    KindCase{99, 4, false}, KindCase{kIpolLinear, 3, false}));

TEST(ChannelCoeffs, ThreeKeyOverrideTakesTimeFromHandles) {
  // Kind 8 with three keys is a Bezier segment: the curve parameter comes from the time cubic.
  // A time cubic set by hand shows it is read; with four keys it is not.
  for (int keys : {3, 4}) {
    KeyedChannel ch;
    for (int k = 0; k < keys; ++k) ch.Add(10 * k, k % 2 ? 10.0 : 0.0, kIpolHermite);
    RecalcChannelCoeffs(&ch.header);
    ChannelData* first = ch.Key(0);
    first->coeffsX = Coeffs{-10.0f, 15.0f, 5.0f, 0.0f};  // handles 5 and 5: an S in time
    const double t = first->coeffsX.SolveForT(3.0);
    ASSERT_GT(std::fabs(t - 0.3), 0.01);
    const double expected = Cubic(first->coeffsY, keys == 3 ? t : 0.3);
    EXPECT_NEAR(ch.At(3.0), expected, 1e-9) << keys;
  }
}

TEST(ChannelCoeffs, ConstantFlagMakesFlatSegments) {
  KeyedChannel ch;
  ch.Add(0, 1.0, kIpolBezier);
  ch.Add(10, 5.0, kIpolCubic);
  ch.Add(20, -2.0, kIpolHermite);
  ch.Add(30, 4.0, kIpolLinear);
  ch.header.SetConstant(1);
  RecalcChannelCoeffs(&ch.header);
  EXPECT_EQ(ch.Key(0)->tanX2, 0.0f);  // no tangents computed
  EXPECT_DOUBLE_EQ(ch.At(9.5), 1.0);
  EXPECT_DOUBLE_EQ(ch.At(15.0), 5.0);
  EXPECT_DOUBLE_EQ(ch.At(29.0), -2.0);
  EXPECT_DOUBLE_EQ(ch.At(30.0), 4.0);
}

TEST(ChannelCoeffs, CubicSlopesReproduceQuadratics) {
  // Slopes are per key step, so uneven frames do not matter to them.
  KeyedChannel ch;
  const int32_t frames[] = {0, 3, 4, 9, 10, 16, 20};
  auto quadratic = [](double k) { return 0.5 * k * k - 3.0 * k + 2.0; };
  for (int k = 0; k < 7; ++k) ch.Add(frames[k], quadratic(k), kIpolCubic);
  RecalcChannelCoeffs(&ch.header);
  for (int k = 0; k < 7; ++k) {
    EXPECT_NEAR(ch.Key(k)->slope, k - 3.0, 1e-5) << k;
  }
  // Halfway through a segment in curve parameter is halfway in key steps.
  for (int k = 0; k < 6; ++k) {
    const double frame = 0.5 * (frames[k] + frames[k + 1]);
    EXPECT_NEAR(ch.At(frame), quadratic(k + 0.5), 1e-5) << k;
  }
}

struct SolveCase {
  Coeffs cubic;
  double frame;
  double t;
};

class SolveForT : public testing::TestWithParam<SolveCase> {};

TEST_P(SolveForT, Branches) {
  const SolveCase c = GetParam();
  EXPECT_NEAR(c.cubic.SolveForT(c.frame), c.t, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SolveForT,
    testing::Values(
        // Linear, also outside the segment.
        SolveCase{{0, 0, 10, 5}, 7.5, 0.25}, SolveCase{{0, 0, 10, 5}, 25.0, 2.0},
        SolveCase{{0, 0, 10, 5}, -5.0, -1.0},
        // Degenerate: no time span at all.
        SolveCase{{0, 0, 1e-9f, 5}, 7.0, 0.0},
        // Quadratic 4t^2 + 2t: frame 3.75 at t = 0.75 (the other root is negative).
        SolveCase{{0, 4, 2, 0}, 3.75, 0.75},
        // Quadratic -4t^2 + 6t: frame 2 at t = 0.5 and t = 1; q / b is tried first.
        SolveCase{{0, -4, 6, 0}, 2.0, 1.0},
        // No real root (negative discriminant) and roots outside [0, 1] give 0.
        SolveCase{{0, 1, 0, 0}, -1.0, 0.0}, SolveCase{{0, 1, 0, 0}, 9.0, 0.0},
        // Cubic with one real root: t^3 + t at frame 2 is t = 1; returned without range test.
        SolveCase{{1, 0, 1, 0}, 2.0, 1.0}, SolveCase{{1, 0, 1, 0}, 10.0, 2.0},
        // Cubic with three real roots (t - 0.2)(t - 3)(t - 4): the one in [0, 1] wins.
        SolveCase{{1, -7.2f, 13.4f, -2.4f}, 0.0, 0.2},
        // Three roots, none in [0, 1]: (t + 1)(t - 2)(t - 3) = t^3 - 4t^2 + t + 6.
        SolveCase{{1, -4, 1, 6}, 0.0, 0.0}));

TEST(ChannelCoeffs, InverseTangentsRoundTrip) {
  KeyedChannel ch;
  const float weights[] = {1.5f, 0.5f, 2.0f, 0.75f};
  const float addends[] = {0.25f, -0.5f, 1.0f, 0.0f};
  for (int k = 0; k < 4; ++k) {
    ChannelData* key = ch.Add(k * k * 4, k % 2 ? 3.0 : -1.0, kIpolBezier);
    key->tanMul1 = weights[k];
    key->tanMul2 = weights[3 - k];
    key->tanY1Add = addends[k];
    key->tanY2Add = addends[3 - k];
  }
  ch.Key(2)->keyFlags = kKeyFlat;
  RecalcChannelCoeffs(&ch.header);
  for (int k = 0; k < 4; ++k) {
    const ChannelData* key = ch.Key(k);
    if (k > 0) {
      float weight = 0, addend = 0, ez = 0;
      key->CalcInverseInTangent(key->tanX1, key->tanY1, &weight, &addend);
      key->CalcInverseInTangentEZ(key->tanY1, &ez);
      EXPECT_NEAR(weight, key->tanMul1, 1e-5) << k;
      EXPECT_NEAR(addend, key->tanY1Add, 1e-5) << k;
      EXPECT_NEAR(ez, key->tanY1Add, 1e-5) << k;
    }
    if (k < 3) {
      float weight = 0, addend = 0, ez = 0;
      key->CalcInverseOutTangent(key->tanX2, key->tanY2, &weight, &addend);
      key->CalcInverseOutTangentEZ(key->tanY2, &ez);
      EXPECT_NEAR(weight, key->tanMul2, 1e-5) << k;
      EXPECT_NEAR(addend, key->tanY2Add, 1e-5) << k;
      EXPECT_NEAR(ez, key->tanY2Add, 1e-5) << k;
    }
  }
  // Without the neighbour: weight 1 and addend 0; the EZ form hands back dv.
  float weight = 9, addend = 9;
  ch.Key(0)->CalcInverseInTangent(3.0, 4.0, &weight, &addend);
  EXPECT_EQ(weight, 1.0f);
  EXPECT_EQ(addend, 0.0f);
  ch.Key(3)->CalcInverseOutTangentEZ(4.0, &addend);
  EXPECT_EQ(addend, 4.0f);
  ch.Key(1)->CalcInverseOutTangent(1.0, 2.0, nullptr, nullptr);
}

TEST(ChannelCoeffs, ZeroLengthHandlesStayFinite) {
  KeyedChannel ch;
  for (int k = 0; k < 4; ++k) ch.Add(10 * k, k == 1 ? 5.0 : 0.0, kIpolBezier);
  RecalcChannelCoeffs(&ch.header);
  for (int k = 0; k < 4; ++k) {
    ChannelData* key = ch.Key(k);
    key->tanY1Add = 0.125f;
    key->tanY2Add = -0.25f;
    key->CalcInverseInTangent(0.0, 3.0, &key->tanMul1, &key->tanY1Add);
    key->CalcInverseOutTangent(0.0, 3.0, &key->tanMul2, &key->tanY2Add);
    key->CalcInverseOutTangentEZ(1.0, &key->tanY2Add);  // weight now 0: nothing to divide by
    if (k > 0) {
      EXPECT_EQ(key->tanMul1, 0.0f) << k;
      EXPECT_EQ(key->tanY1Add, 0.125f) << k;
    }
    if (k < 3) {
      EXPECT_EQ(key->tanMul2, 0.0f) << k;
      EXPECT_EQ(key->tanY2Add, -0.25f) << k;
    }
  }
  // Non-finite input stores nothing.
  float weight = 7, addend = 7;
  ch.Key(1)->CalcInverseOutTangent(kInf, 1.0, &weight, &addend);
  ch.Key(1)->CalcInverseInTangent(std::nan(""), 1.0, &weight, &addend);
  ch.Key(1)->CalcInverseInTangent(1.0, kInf, &weight, &addend);
  EXPECT_EQ(addend, 7.0f);
  RecalcChannelCoeffs(&ch.header);
  for (int k = 0; k < 4; ++k) {
    const ChannelData* key = ch.Key(k);
    for (float v : {key->coeffsX.a, key->coeffsX.b, key->coeffsX.c, key->coeffsX.d,
                    key->coeffsY.a, key->coeffsY.b, key->coeffsY.c, key->coeffsY.d}) {
      EXPECT_TRUE(std::isfinite(v)) << k;
    }
  }
  for (double frame = -5.0; frame <= 35.0; frame += 0.25) {
    EXPECT_TRUE(std::isfinite(ch.At(frame))) << frame;
  }
}

TEST(ChannelCoeffs, TransformTangentAbsToRel) {
  KeyedChannel ch;
  ch.Add(0, 0.0);
  ch.Add(10, 2.0);
  ch.Add(20, 0.0);
  double inTime = 8.0, inValue = 1.0, outTime = 13.0, outValue = 4.0;
  ch.Key(1)->TransformTangentAbsToRel(inTime, inValue, outTime, outValue);
  EXPECT_EQ(inTime, 6.0);
  EXPECT_EQ(inValue, 3.0);
  EXPECT_EQ(outTime, 9.0);
  EXPECT_EQ(outValue, 6.0);
  // The first key has no in side: those stay as given.
  inTime = 8.0;
  ch.Key(0)->TransformTangentAbsToRel(inTime, inValue, outTime, outValue);
  EXPECT_EQ(inTime, 8.0);
  EXPECT_EQ(outTime, 27.0);
}

}  // namespace
