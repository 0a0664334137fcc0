/*
 * Tests the sample buffer for curves and how a channel fills it. The buffer holds a fixed number
 * of samples, each a group of values as wide as the stride, and a cursor set by StartIterator
 * picks the component to write. Channels with two or more keys are sampled along the curve;
 * otherwise, or when the channel is disabled or driven by an expression, the current value fills
 * every sample.
 */
#include <gtest/gtest.h>

#include <vector>

#include "channels/channel.h"
#include "channels/curve_samples.h"

namespace {

// Component `k` of every sample.
std::vector<double> Values(const ZPCurveSamples& s, int32_t k) {
  std::vector<double> out;
  // Samples lie one after another, so with a stride of 2, component 1 of sample 2 is at 2 * 2 + 1
  // = 5.
  for (int32_t i = 0; i < s.GetNbSamples(); ++i) out.push_back(s.GetCurve()[i * s.GetStride() + k]);
  return out;
}

std::vector<int32_t> Frames(const ZPCurveSamples& s) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < s.GetNbSamples(); ++i) out.push_back(s.GetKeyframe(i));
  return out;
}

TEST(CurveSamples, CursorsWriteByStrideAndStopAtTheEnd) {
  ZPCurveSamples s(3, 2, 0, 10);
  s.StartIterator(1);
  s.SetSample(1.5, 4);
  s++;
  s.SetSample(2.5, 5);
  s++;
  // This third step moves the cursor from sample 2 to 3, past the end. Sample 2 was never written
  // and keeps 0.0.
  s++;
  s.SetSample(9.0, 9);  // past the end: dropped
  EXPECT_EQ(Values(s, 1), (std::vector<double>{1.5, 2.5, 0.0}));
  EXPECT_EQ(Values(s, 0), (std::vector<double>{0.0, 0.0, 0.0}));

  s.StartIterator(0);
  const double pair[] = {7.0, 8.0};
  // Writes a whole sample at once, one value per component, so the cursor has to start at
  // component 0.
  s.SetSamples(pair, 3);
  EXPECT_EQ(s.GetCurve()[0], 7.0);
  EXPECT_EQ(s.GetCurve()[1], 8.0);
  EXPECT_EQ(s.GetKeyframe(0), 3);

  // With a stride of 2 the components are 0 and 1. An unchecked write would land in curve[2],
  // which belongs to the next sample.
  s.StartIterator(2);  // no such component
  s.SetSample(1.0, 1);
  EXPECT_EQ(s.GetCurve()[2], 0.0);

  ZPCurveSamples empty(0, 2, 0, 10);
  EXPECT_EQ(empty.GetCurve(), nullptr);
}

class EvaluateCurveTest : public ::testing::Test {
 protected:
  // Five samples over 0 to 8 lie 8 / (5 - 1) = 2 frames apart. Writing to component 1 lets the
  // tests see that component 0 stays untouched.
  EvaluateCurveTest() : channel(nullptr, "c", 3.0, 1, 1), samples(5, 2, 0, 8) {
    samples.StartIterator(1);
  }
  void Keys() {
    channel.InsertKeyframe(2, 10.0, 0, 0, 0);
    channel.InsertKeyframe(6, 20.0, 0, 0, 0);
    for (ZPChannel::Keyframe& key : channel.GetKeyframes()) key.interpolation = kIpolLinear;
    // The interpolation was changed directly on the keys, so the segment coefficients must be
    // computed again before sampling.
    channel.RecalcChannelCoeffs();
  }

  ZPChannelDouble channel;
  ZPCurveSamples samples;
};

TEST_F(EvaluateCurveTest, SamplesTheSegmentsAndHoldsTheEndKeysOutside) {
  Keys();
  // Frame 4 lies halfway between the keys at 2 and 6, hence 10 + 10 * 2 / 4 = 15.
  EXPECT_TRUE(channel.EvaluateCurve(samples));
  // Frames 0 2 4 6 8: before the first key its value, after the last its value.
  EXPECT_EQ(Values(samples, 1), (std::vector<double>{10.0, 10.0, 15.0, 20.0, 20.0}));
  EXPECT_EQ(Values(samples, 0), (std::vector<double>(5, 0.0)));
  EXPECT_EQ(samples.GetCurve()[3], 10.0);
}

TEST_F(EvaluateCurveTest, FewerThanTwoKeysFillTheCurrentValue) {
  channel.InsertKeyframe(2, 10.0, 0, 0, 0);
  channel.SetValue(4.0, nullptr, 1, 0, nullptr);
  // False means there was no curve to sample; the buffer is filled all the same.
  EXPECT_FALSE(channel.EvaluateCurve(samples));
  EXPECT_EQ(Values(samples, 1), (std::vector<double>(5, 4.0)));
  EXPECT_EQ(Frames(samples), (std::vector<int32_t>(5, 0)));
}

TEST_F(EvaluateCurveTest, DisabledOrExpressionDrivenChannelsFillTheCurrentValue) {
  Keys();
  channel.SetValue(3.0, nullptr, 1, 0, nullptr);
  channel.Disable();
  EXPECT_TRUE(channel.EvaluateCurve(samples));
  EXPECT_EQ(Values(samples, 1), (std::vector<double>(5, 3.0)));

  // An expression answers for the curve; one without a script engine leaves it alone.
  channel.Enable();
  channel.CreateExpression();
  channel.SetUsesExpression(1);
  // Evaluation writes from the cursor, so it is set back before the second run.
  samples.StartIterator(1);
  EXPECT_TRUE(channel.EvaluateCurve(samples));
  EXPECT_EQ(Values(samples, 1), (std::vector<double>(5, 3.0)));
}

TEST_F(EvaluateCurveTest, NoBufferAndASingleSample) {
  Keys();
  ZPCurveSamples none(0, 1, 0, 8);
  EXPECT_FALSE(channel.EvaluateCurve(none));
  // A single sample has no spacing to divide by (1 - 1 = 0) and is taken at the start frame, 4.
  ZPCurveSamples one(1, 1, 4, 8);
  EXPECT_TRUE(channel.EvaluateCurve(one));
  EXPECT_EQ(one.GetCurve()[0], 15.0);
  EXPECT_EQ(one.GetKeyframe(0), 4);
}

}  // namespace
