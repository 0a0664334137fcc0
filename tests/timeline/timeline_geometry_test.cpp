#include "timeline/timeline_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/kw/timecode.h"
#include "timeline/timeline.h"

namespace {

// A view of frames 0 .. 99 in a time area that ends 600 pixels from the gadget's left edge.
class TimelineGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    timeline.timeAreaLeft = 0;
    timeline.timeAreaWidth = 600;
    timeline.startFrame = 0;
    timeline.endFrame = 100;
  }
  Timeline timeline;
};

TEST_F(TimelineGeometryTest, PixelMappingPutsFrameZeroPastTheInset) {
  timeline.timeAreaLeft = 100;
  timeline.pixelsPerFrame = 10.0;
  timeline.scroll = 0;
  EXPECT_DOUBLE_EQ(frame_to_pixel(&timeline, 0.0), 115.0);
  EXPECT_DOUBLE_EQ(pixel_to_frame(&timeline, 120.0), 0.5);
  EXPECT_EQ(pixel_to_frame_rounded(&timeline, 120), 1);
  EXPECT_EQ(pixel_to_frame_rounded(&timeline, 110), -1);  // -0.5 rounds away from zero
  timeline.scroll = 35;
  EXPECT_EQ(frame_to_pixel_rounded(&timeline, 4), 120);
  EXPECT_EQ(StartFrame(&timeline), 4);  // 3.5 rounds up
  // (600 - 15 - 115 + 35) / 10 = 50.5
  EXPECT_EQ(EndFrame(&timeline), 51);
  EXPECT_EQ(VisibleFrameCount(&timeline), 48);
}

TEST_F(TimelineGeometryTest, ScrollStopsAtBothEndsAndTheFirstFrameWins) {
  timeline.pixelsPerFrame = 10.0;
  TLScrollBy(&timeline, 100000);
  EXPECT_EQ(timeline.scroll, 99 * 10 - 570);
  TLScrollBy(&timeline, -100000);
  EXPECT_EQ(timeline.scroll, 0);
  // A range shorter than the view: the upper bound is below the lower one.
  timeline.startFrame = 20;
  timeline.endFrame = 30;
  TLScrollBy(&timeline, 0);
  EXPECT_EQ(timeline.scroll, 200);
  ScrollTimeline(&timeline, -5.0);
  EXPECT_EQ(timeline.scroll, 200);
}

TEST(TimelineRulerSteps, TablesFollowTheRoundedRate) {
  EXPECT_EQ(RulerStepsFor(25.0)[4], 25);
  EXPECT_EQ(RulerStepsFor(24.5)[4], 25);  // half away from zero
  EXPECT_EQ(RulerStepsFor(24.4)[4], 24);
  EXPECT_EQ(RulerStepsFor(24.4).size(), 12u);
  EXPECT_EQ(RulerStepsFor(23.976)[4], 24);
  EXPECT_EQ(RulerStepsFor(20.0)[4], 20);
  EXPECT_EQ(RulerStepsFor(29.97)[4], 15);
  EXPECT_EQ(RulerStepsFor(60.0).back(), 3840);
}

TEST_F(TimelineGeometryTest, SetZoomChoosesAStepWhoseLabelsFit) {
  struct Case {
    double rate;
    double wanted;
    int32_t upward;
    double zoom;
    int32_t step;
  };
  // A 45-pixel label: 2 characters of 15 pixels + 15. A long range, so that fitting it into
  // the area does not raise the wanted zoom.
  timeline.endFrame = 100000;
  const Case cases[] = {
      {25.0, 3.0, 0, 3.0, 25},       // 75 / 25 exactly
      {30.0, 3.0, 0, 3.0, 15},       // 45 / 15
      {30.0, 2.9, 0, 58.0 / 20.0, 0},  // largest not above
      {30.0, 2.9, 1, 2.9, 0},        // smallest not below; 2.9 itself may be a candidate
  };
  for (const Case& c : cases) {
    timeline.pixelsPerFrame = 10.0;
    timeline.rulerStep = 30;
    TLSetZoomWith(&timeline, c.wanted, c.upward, c.rate, 2, 15);
    if (c.upward) {
      EXPECT_GE(timeline.pixelsPerFrame, c.wanted - 1e-6) << c.rate;
    } else {
      EXPECT_LE(timeline.pixelsPerFrame, c.wanted + 1e-6) << c.rate;
    }
    if (c.step != 0) {
      EXPECT_DOUBLE_EQ(timeline.pixelsPerFrame, c.zoom) << c.rate;
      EXPECT_EQ(timeline.rulerStep, c.step) << c.rate;
    }
    const double spacing = timeline.pixelsPerFrame * timeline.rulerStep;
    EXPECT_GE(spacing, 45.0 - 1e-9);
    EXPECT_LE(spacing, 75.0 + 1e-9);
  }
}

TEST_F(TimelineGeometryTest, SetZoomIgnoresBadWantsAndKeepsTheRangeWiderThanTheArea) {
  timeline.pixelsPerFrame = 7.0;
  timeline.rulerStep = 30;
  TLSetZoomWith(&timeline, 0.0, 0, 30.0, 2, 15);
  TLSetZoomWith(&timeline, -1.0, 0, 30.0, 2, 15);
  TLSetZoomWith(&timeline, std::nan(""), 0, 30.0, 2, 15);
  EXPECT_EQ(timeline.pixelsPerFrame, 7.0);
  timeline.endFrame = timeline.startFrame;
  TLSetZoomWith(&timeline, 3.0, 0, 30.0, 2, 15);
  EXPECT_EQ(timeline.pixelsPerFrame, 7.0);
  // 570 pixels over 1000 frames: the clamp is 0.57, not 0 as an integer division gives.
  timeline.endFrame = 1000;
  TLSetZoomWith(&timeline, 0.001, 1, 30.0, 2, 15);
  EXPECT_GE(timeline.pixelsPerFrame, 0.57 - 1e-6);
}

// The range between the two ends of the 32-bit frames is 2^32 - 1 frames, not -1.
TEST_F(TimelineGeometryTest, SetZoomOverTheWholeFrameRangeStaysPositive) {
  timeline.startFrame = std::numeric_limits<int32_t>::min();
  timeline.endFrame = std::numeric_limits<int32_t>::max();
  timeline.pixelsPerFrame = 7.0;
  TLSetZoomWith(&timeline, 1e-12, 1, 30.0, 2, 15);
  EXPECT_GT(timeline.pixelsPerFrame, 0.0);
  EXPECT_LT(timeline.pixelsPerFrame, 7.0);
}

TEST_F(TimelineGeometryTest, ZoomToFitShowsTheRangeAndRefusesAReversedOne) {
  timeline.pixelsPerFrame = 10.0;
  TLZoomToFit(&timeline, 5, 4);
  EXPECT_EQ(timeline.pixelsPerFrame, 10.0);
  EXPECT_EQ(timeline.scroll, 0);
  TLZoomToFit(&timeline, 0, 0);
  // The fit is 570 / 101 pixels a frame, raised to 570 / 100 so that the range fills the area.
  EXPECT_LE(timeline.pixelsPerFrame, 5.7 + 1e-9);
  EXPECT_EQ(StartFrame(&timeline), 0);
  EXPECT_GE(EndFrame(&timeline), 99);
}

TEST_F(TimelineGeometryTest, ZoomKeepsTheCurrentFrameInView) {
  timeline.pixelsPerFrame = 5.0;
  TLZoom(&timeline, 0.0, 0);
  EXPECT_EQ(timeline.pixelsPerFrame, 5.0);
  TLZoom(&timeline, 2.0, 0);
  EXPECT_GT(timeline.pixelsPerFrame, 5.0);
  EXPECT_LE(StartFrame(&timeline), timeline.GetCurrentFrame());
  EXPECT_GE(EndFrame(&timeline), timeline.GetCurrentFrame());
}

TEST(TimelineLabels, TimecodeDropsLeadingZeroFieldsAndKeepsTheSign) {
  Timeline timeline;  // no preference manager: Timecode; no time manager: 30 frames a second
  char full[kTimecodeTextSize];
  const KWTimeValue time{45.0, 30.0};
  TimecodeToStringKW(full, sizeof(full), &time, kTimeUnitsTimecode, 0);
  char label[kTimecodeTextSize];
  timeline.TimecodeToString(label, 45, sizeof(label));
  EXPECT_EQ(std::string(label), std::string(full + 6));
  timeline.TimecodeToString(label, -45, sizeof(label));
  EXPECT_EQ(std::string(label), "-" + std::string(full + 6));
  timeline.TimecodeToString(label, 0, sizeof(label));
  EXPECT_EQ(std::string(label), "00:00");  // never more than six characters dropped
  char tiny[3];
  timeline.TimecodeToString(tiny, -45, sizeof(tiny));
  EXPECT_EQ(std::string(tiny), "-0");
}

TEST(TimelineSegments, DistanceOnlyAlongTheSegment) {
  struct Case {
    double px, py;
    int32_t hit;
    double distance;
  };
  // Segment from (0, 0) to (20, 0).
  const Case cases[] = {
      {10.0, 3.0, 1, -3.0}, {10.0, -4.0, 1, 4.0}, {-5.0, 1.0, 1, -1.0},
      {-6.0, 1.0, 0, 0.0},  {14.0, 0.0, 0, 0.0},  {13.9, 2.0, 1, -2.0},
  };
  for (const Case& c : cases) {
    double distance = 99.0;
    EXPECT_EQ(TLDistanceToSegment(c.px, c.py, 0, 0, 20, 0, &distance), c.hit) << c.px;
    if (c.hit) {
      EXPECT_NEAR(distance, c.distance, 1e-12) << c.px;
    }
  }
  double distance = 0.0;
  EXPECT_EQ(TLDistanceToSegment(1, 1, 3, 3, 3, 3, &distance), 0);
  EXPECT_EQ(TLDistanceToSegment(10, 3, 0, 0, 20, 0, nullptr), 1);
}

}  // namespace

namespace {

TEST_F(TimelineGeometryTest, SnapTakesTheNearestKindWithinFourteenPixels) {
  timeline.pixelsPerFrame = 2.0;  // 7 frames of radius
  timeline.rulerStep = 30;
  struct Case {
    double frame;
    int32_t kinds;
    double snapped;
  };
  const Case cases[] = {
      {6.9, kSnapFrameZero, 0.0},
      {-6.9, kSnapFrameZero, 0.0},
      {7.0, kSnapFrameZero, 7.0},   // the radius itself is not near enough
      {25.0, kSnapRulerTicks, 30.0},
      {35.0, kSnapRulerTicks, 30.0},
      {45.0, kSnapRulerTicks, 45.0},
      {3.0, kSnapRulerTicks | kSnapFrameZero, 0.0},
      {3.0, 0, 3.0},
      {3.0, kSnapKeys | kSnapBarPoints, 3.0},  // no rows shown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TLSnapFrame(&timeline, c.frame, c.kinds), c.snapped) << c.frame << " " << c.kinds;
  }
  // The current frame (0) is met before frame 0 and the tick at 0: at equal distance it wins,
  // and all three are the same frame here.
  EXPECT_EQ(TLSnapFrame(&timeline, 2.0, 0x1f), 0.0);
  EXPECT_TRUE(std::isnan(TLSnapFrame(&timeline, std::nan(""), 0x1f)));
}

}  // namespace
