/*
 * Checks how a row of the timeline's list converts between its channel's own frames and the
 * timeline's, and how a time becomes the timeline's current frame. The conversion is global = own
 * * scale + offset. In normalised time both numbers come from the first and last key, so the flag
 * and the keys have to be set before the mapping is read. A missing or zero key range must still
 * give finite answers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "channels/channel.h"
#include "tests/timeline/fold_entry_list_gad_fixture.h"
#include "timeline/timeline.h"
#include "viewer/time_manager.h"

namespace {

// Channel k of operator "A" as a row of the timeline's list.
using TimelineMappingTest = ListGadTest;

TEST_F(TimelineMappingTest, NormalisedChannelsSpanZeroToHundred) {
  ZPFoldEntry* row = Entry(k_);
  ASSERT_NE(row, nullptr);
  k_->SetNormalizedTime(1);
  double offset = -1.0;
  double scale = -1.0;
  // Without keys: the identity.
  GetEntryTimeMapping(row, &offset, &scale);
  EXPECT_EQ(offset, 0.0);
  EXPECT_EQ(scale, 1.0);

  k_->InsertKeyframe(10, 1.0, 0, 0, 0);
  k_->InsertKeyframe(30, 2.0, 0, 0, 0);
  // The keys span 20 frames, so the scale is 100 / 20 = 5 and the offset -10 * 5 = -50. Frame 30
  // gives 30 * 5 - 50 = 100, and 50 goes back to (50 + 50) / 5 = 20.
  GetEntryTimeMapping(row, &offset, &scale);
  EXPECT_DOUBLE_EQ(scale, 5.0);
  EXPECT_DOUBLE_EQ(offset, -50.0);
  EXPECT_DOUBLE_EQ(EntryToGlobalTime(row, 30.0), 100.0);
  EXPECT_DOUBLE_EQ(GlobalToEntryTime(row, 50.0), 20.0);
  EXPECT_EQ(GlobalToEntryTime(row, std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(EntryToGlobalTime(row, std::numeric_limits<double>::infinity()), 0.0);
}

// The keys lie 2^32 - 1 frames apart, more than an int32_t holds, so the span must be computed in
// a wider type.
TEST_F(TimelineMappingTest, NormalisedChannelWithKeysAtTheEndsOfTheFrameRangeMapsThemToTheEnds) {
  ZPFoldEntry* row = Entry(k_);
  ASSERT_NE(row, nullptr);
  k_->SetNormalizedTime(1);
  constexpr int32_t kFirst = std::numeric_limits<int32_t>::min();
  constexpr int32_t kLast = std::numeric_limits<int32_t>::max();
  k_->InsertKeyframe(kFirst, 1.0, 0, 0, 0);
  k_->InsertKeyframe(kLast, 2.0, 0, 0, 0);
  ASSERT_EQ(k_->keys.lh_Head.ln_Succ->ln_Succ->ln_Succ->ln_Succ, nullptr);  // two keys
  EXPECT_NEAR(EntryToGlobalTime(row, kFirst), 0.0, 1e-6);
  EXPECT_NEAR(EntryToGlobalTime(row, kLast), 100.0, 1e-6);
  EXPECT_GT(GetEntryTimeScale(row), 0.0);
}

TEST_F(TimelineMappingTest, NormalisedChannelWithItsKeysOnOneFrameHasNoInverse) {
  ZPFoldEntry* row = Entry(k_);
  ASSERT_NE(row, nullptr);
  k_->SetNormalizedTime(1);
  k_->InsertKeyframe(12, 1.0, 0, 0, 0);
  // One key makes a span of zero and a scale of 0, which cannot be divided by; the inverse answers
  // with the key's frame instead.
  EXPECT_EQ(GetEntryTimeScale(row), 0.0);
  EXPECT_EQ(GlobalToEntryTime(row, 40.0), 12.0);
  EXPECT_TRUE(std::isfinite(GlobalToEntryTime(row, 0.0)));
}

TEST_F(TimelineMappingTest, LastKeyOnFrameZeroAndNoRowGiveTheIdentity) {
  ZPFoldEntry* row = Entry(k_);
  ASSERT_NE(row, nullptr);
  k_->SetNormalizedTime(1);
  // The keys are ten frames apart, yet a last key on frame 0 gives scale 1, as without keys.
  k_->InsertKeyframe(-10, 1.0, 0, 0, 0);
  k_->InsertKeyframe(0, 1.0, 0, 0, 0);
  EXPECT_EQ(GetEntryTimeScale(row), 1.0);
  EXPECT_EQ(GlobalToEntryTime(nullptr, 7.5), 7.5);
  EXPECT_EQ(EntryToGlobalTime(nullptr, -7.5), -7.5);
}

}  // namespace

namespace {

TEST(TimelineCurrentFrame, RoundsHalfAwayFromZeroAndClampsPercentages) {
  ZPTimeManager manager(nullptr);
  Timeline timeline;
  // 12.4999999 becomes 13: a time a hair below the half counts as the half. NaN becomes 0.
  const double times[] = {-2.5, 2.5, -2.4, 12.4999999, std::nan("")};
  const int32_t frames[] = {-3, 3, -2, 13, 0};
  for (size_t i = 0; i < std::size(times); ++i) {
    const KWTimeValue time{times[i], 30.0};
    manager.SetGlobalTime(&time, 0);
    timeline.UpdateCurrentFrame();
    EXPECT_EQ(timeline.GetCurrentFrame(), frames[i]) << times[i];
  }
  // 0.009 is 0.9 percent and gives 0, so fractions are cut off, not rounded.
  EXPECT_EQ(Timeline::PercentFrame(0.009), 0);
  EXPECT_EQ(Timeline::PercentFrame(0.5), 50);
  EXPECT_EQ(Timeline::PercentFrame(1.2), 100);
  EXPECT_EQ(Timeline::PercentFrame(-3.0), 0);
  EXPECT_EQ(Timeline::PercentFrame(std::nan("")), 0);
}

}  // namespace
