/*
 * Checks the pure functions that decide what the frame, view and quality controls show and what a
 * click or drag on them does. Each test passes plain numbers to static functions of the palette
 * classes and compares the results, so no palette, window or application is created. The frame
 * rules go in pairs, one turning a stored value into the button or state shown and the other
 * giving the value after a click, and the tests chain the two. The view rules cover the zoom
 * strip's arithmetic and its event bits. Values outside the known range are tried as well, because
 * stored settings can hold them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/preference_manager.h"
#include "palettes/monitor_palettes.h"

namespace {

using RulesFrame = ZPFrameControlsPalette;
using ViewControls = ZPViewControlsPalette;

TEST(FrameControlsRules, PlayButtonsFollowThePlayersDirection) {
  // The button of the running direction gives way to its stop button: at 1, forwards is off and
  // stopForwards on, while backwards stays on so that the direction can be reversed.
  const RulesFrame::PlayButtons forwards = RulesFrame::PlayButtonsFor(1);
  EXPECT_TRUE(forwards.backwards);
  EXPECT_FALSE(forwards.forwards);
  EXPECT_FALSE(forwards.stopBackwards);
  EXPECT_TRUE(forwards.stopForwards);
  EXPECT_EQ(forwards.state, RulesFrame::kPlayingForwards);

  const RulesFrame::PlayButtons backwards = RulesFrame::PlayButtonsFor(-1);
  EXPECT_FALSE(backwards.backwards);
  EXPECT_TRUE(backwards.forwards);
  EXPECT_TRUE(backwards.stopBackwards);
  EXPECT_FALSE(backwards.stopForwards);
  EXPECT_EQ(backwards.state, RulesFrame::kPlayingBackwards);

  const RulesFrame::PlayButtons stopped = RulesFrame::PlayButtonsFor(0);
  EXPECT_TRUE(stopped.backwards);
  EXPECT_TRUE(stopped.forwards);
  EXPECT_FALSE(stopped.stopBackwards);
  EXPECT_FALSE(stopped.stopForwards);
  EXPECT_EQ(stopped.state, RulesFrame::kStopped);
}

TEST(FrameControlsRules, TheLoopButtonCyclesAndAlwaysShowsTheMode) {
  // Clicking the shown button three times goes Loop, PingPong, Once.
  int32_t mode = kPlayModeOnce;
  const int32_t expected[] = {kPlayModeLoop, kPlayModePingPong, kPlayModeOnce};
  for (int32_t next : expected) {
    // One round is one click: LoopButtonFor picks the button shown for the mode, and PlayModeAfter
    // gives the mode that clicking this button leads to.
    mode = RulesFrame::PlayModeAfter(RulesFrame::LoopButtonFor(mode));
    EXPECT_EQ(mode, next);
  }
  EXPECT_EQ(RulesFrame::LoopButtonFor(kPlayModeOnce), RulesFrame::kLoopOnce);
  EXPECT_EQ(RulesFrame::LoopButtonFor(kPlayModeLoop), RulesFrame::kLoopLoop);
  EXPECT_EQ(RulesFrame::LoopButtonFor(kPlayModePingPong), RulesFrame::kLoopPingPong);
  // A hand-edited value still shows a button.
  EXPECT_EQ(RulesFrame::LoopButtonFor(7), RulesFrame::kLoopOnce);
  EXPECT_EQ(RulesFrame::LoopButtonFor(-1), RulesFrame::kLoopOnce);
  // kAnimate is not one of the loop buttons, so the answer is -1 rather than a play mode.
  EXPECT_EQ(RulesFrame::PlayModeAfter(RulesFrame::kAnimate), -1);
}

TEST(FrameControlsRules, TimeUnitsStepOneTwoThreeOne) {
  EXPECT_EQ(RulesFrame::NextTimeUnits(1), 2);
  EXPECT_EQ(RulesFrame::NextTimeUnits(2), 3);
  EXPECT_EQ(RulesFrame::NextTimeUnits(3), 1);
  // Out of range shows as Timecode, so the next click gives Frames.
  EXPECT_EQ(RulesFrame::ShownTimeUnits(9), 1);
  // 0 is out of range too: it counts as 1, and the step from 1 gives 2.
  EXPECT_EQ(RulesFrame::NextTimeUnits(0), 2);
}

TEST(FrameControlsRules, TheTimeModeCycleMapsBothWays) {
  struct Case {
    int32_t source, mode, state;
  };
  // Only source 1 looks at the mode, with 2 giving state 2, 1 giving 3 and 0 giving 1. The rows
  // with source 0 or 2 give state 1 whatever their mode.
  const Case cases[] = {{0, 0, 1}, {1, 2, 2}, {1, 1, 3}, {1, 0, 1}, {2, 2, 1}, {0, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(RulesFrame::TimeModeCycleState(c.source, c.mode), c.state) << c.source << c.mode;
  }
  // The round trip starts from the state because several source and mode pairs share state 1, so a
  // pair could not be recovered from its state.
  for (int32_t state = 1; state <= 3; ++state) {
    int32_t source = -1, mode = -1;
    RulesFrame::TimeModeForCycleState(state, &source, &mode);
    EXPECT_EQ(RulesFrame::TimeModeCycleState(source, mode), state);
  }
}

TEST(FrameControlsRules, TheAudioButtonsColourTellsTheSync) {
  const RulesFrame::AudioLook none = RulesFrame::AudioLookFor(false, false, true, true);
  EXPECT_FALSE(none.enabled);
  EXPECT_TRUE(none.themeColour);
  // The sync colour needs the first and third arguments true and the second false; the fourth then
  // chooses between 0x00AA00 and 0xAA0000. Each of these two calls breaks one condition and gets
  // the theme colour.
  EXPECT_TRUE(RulesFrame::AudioLookFor(true, true, true, true).themeColour);
  EXPECT_TRUE(RulesFrame::AudioLookFor(true, false, false, true).themeColour);
  const RulesFrame::AudioLook sync = RulesFrame::AudioLookFor(true, false, true, true);
  EXPECT_TRUE(sync.enabled);
  EXPECT_FALSE(sync.themeColour);
  EXPECT_EQ(sync.rgb, 0x00AA00u);
  EXPECT_EQ(RulesFrame::AudioLookFor(true, false, true, false).rgb, 0xAA0000u);
}

TEST(ViewControlsRules, TheZoomStripStaysWithinTheZoomLimit) {
  struct Case {
    double zoom;
    int32_t dy;
    uint32_t max;
    double expected;
  };
  // The rows fit zoom × (1 - dy / 100), held between 1 / max and max. For example 200 at dy -50
  // would be 300 and ends at 256, and 1 at dy 200 would be -1 and ends at 1 / 4.
  const Case cases[] = {
      {1.0, 10, 256, 0.9},        // up the screen zooms in, down zooms out
      {1.0, -50, 256, 1.5},
      {200.0, -50, 256, 256.0},   // stops at the limit
      {0.005, 50, 256, 1.0 / 256},  // and at its reciprocal
      {1.0, 200, 4, 0.25},        // a drag past 100 would turn the zoom negative
      {2.0, -50, 0, 1.0},         // a stored 0 counts as 1: no division by zero
      {0.5, 0, 0, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ViewControls::ZoomStripZoom(c.zoom, c.dy, c.max), c.expected)
        << c.zoom << " " << c.dy << " " << c.max;
  }
  // Comparisons with NaN are false, so a careless clamp would let it through. The lower limit, 1 /
  // 8, is expected instead.
  EXPECT_DOUBLE_EQ(
      ViewControls::ZoomStripZoom(std::numeric_limits<double>::quiet_NaN(), 5, 8), 0.125);
}

TEST(ViewControlsRules, AClickOnTheZoomStripRunsHomeAndAPressDoesNothing) {
  struct Case {
    uint32_t reason;
    ViewControls::StripAction action;
  };
  // Bit 0x80 marks a move and turns the meaning round: a drag counts only with it, a release only
  // without it.
  const Case cases[] = {
      {0x08, ViewControls::kStripNothing},         // press
      {0x08 | 0x80, ViewControls::kStripNothing},
      {0x10 | 0x80, ViewControls::kStripZoom},     // drag after a move
      {0x10, ViewControls::kStripNothing},         // drag report without a move
      {0x20, ViewControls::kStripHome},            // release without a move: a click
      {0x20 | 0x80, ViewControls::kStripNothing},  // release after a drag
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViewControls::ZoomStripAction(c.reason), c.action) << std::hex << c.reason;
  }
}

TEST(ViewControlsRules, FlagsAndStoredValuesOutOfRange) {
  EXPECT_EQ(ViewControls::ShowOperatorFlags(0), 1);
  // Either bit, 0x800 or 0x40, is enough for 2.
  EXPECT_EQ(ViewControls::ShowOperatorFlags(0x800), 2);
  EXPECT_EQ(ViewControls::ShowOperatorFlags(0x40), 2);
  EXPECT_EQ(ViewControls::ShownPaneMode(6), 6);
  EXPECT_EQ(ViewControls::ShownPaneMode(0), 1);
  EXPECT_EQ(ViewControls::ShownPaneMode(7), 1);
  EXPECT_EQ(ZPQualityControlsPalette::ShownQuality(3), 3);
  // 0 and 5 both fall back to 1, the same fallback as for the pane mode.
  EXPECT_EQ(ZPQualityControlsPalette::ShownQuality(0), 1);
  EXPECT_EQ(ZPQualityControlsPalette::ShownQuality(5), 1);
}

}  // namespace
