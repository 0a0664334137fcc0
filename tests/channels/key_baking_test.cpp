/*
 * Checks that converting a channel's extrapolation into real keys leaves the sampled curve as it
 * was. Each test keys a channel at frames 2, 5, 6 and 10, samples it, converts one side or both,
 * and samples again. The periodic kinds are compared over all converted cycles, hold over the
 * original range and at single points.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "tests/support/non_finite.h"

namespace {


struct Channel {
  // Keys at whole frames can only follow a cycle whose ends meet: `lastValue` 1.0 does that.
  explicit Channel(double lastValue = 3.0) {
    info.min = -kInf;
    info.max = kInf;
    header.info = &info;
    header.value = &current;
    header.defaultInterpolation = kIpolLinear;
    for (auto [frame, value] : {std::pair{2, 1.0}, {5, 4.0}, {6, -2.0}, {10, lastValue}}) {
      double v = value;
      InsertKeyframe(&header, frame, kKeyTagValue, &v, 0);
    }
  }
  std::vector<double> Sample(double from, double to) {
    std::vector<double> out;
    for (double f = from; f <= to; f += 0.5) out.push_back(GetChannelValue(&header, f, 0));
    return out;
  }

  ChannelInfo info;
  double current = 0;
  ChannelHeader header;
};

class Baking : public ::testing::TestWithParam<uint8_t> {};

TEST_P(Baking, PeriodicKindsReproduceTheExtrapolationOnBothSides) {
  Channel c(GetParam() == kEpolCycle ? 1.0 : 3.0);
  c.header.inExtrapolation = GetParam();
  c.header.outExtrapolation = GetParam();
  // One cycle is the 8 frames from key 2 to key 10, so three converted cycles on each side reach
  // from -22 to 34. The half-frame steps also compare the curve between keys.
  const std::vector<double> before = c.Sample(2 - 3 * 8, 10 + 3 * 8);
  ConvertChannelInExtrapolation(&c.header, 3);
  ConvertChannelOutExtrapolation(&c.header, 3);
  const std::vector<double> after = c.Sample(2 - 3 * 8, 10 + 3 * 8);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_NEAR(after[i], before[i], 1e-4) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Baking,
                         ::testing::Values(kEpolCycle, kEpolPingPong, kEpolCycleOffset));

TEST(BakingHold, InSideHoldKeepsTheOriginalRange) {
  Channel c;
  const std::vector<double> range = c.Sample(2, 10);
  ConvertChannelInExtrapolation(&c.header, 2);
  EXPECT_EQ(c.Sample(2, 10), range);
  // Two cycles of 8 frames ahead of the first key at 2 put the added key at 2 - 16 = -14, with the
  // first key's value 1.0.
  ChannelData* added = GetKeyframe(&c.header, 2 - 2 * 8);
  ASSERT_NE(added, nullptr);
  EXPECT_DOUBLE_EQ(added->value, 1.0);
  EXPECT_DOUBLE_EQ(GetChannelValue(&c.header, -5.0, 0), 1.0);

  ConvertChannelOutExtrapolation(&c.header, 1);
  EXPECT_DOUBLE_EQ(GetChannelValue(&c.header, 14.0, 0), 3.0);
  ConvertChannelOutExtrapolation(&c.header, 0);  // nothing
}

}  // namespace
