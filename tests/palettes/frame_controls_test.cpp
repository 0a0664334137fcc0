// The frame controls of two monitors, clicked as a user clicks them: the loop button, the
// duration display's units, the time-mode cycle, Animate and mute are stored once and shown on
// both copies; the play-range bar of a one-frame range stores an end before the first frame.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/host_app.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "palettes/monitor_palettes.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/audio.h"
#include "tests/support/host_app_fixture.h"
#include "viewer/time_manager.h"
#include "viewer/view_manager.h"

namespace {

using FC = ZPFrameControlsPalette;

class FrameControlsTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    if (HasFatalFailure())
      return;
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 1, 1, 0);
    views_ = app_->GetViewManager();
    prefs_ = app_->GetPreferenceManager();
    ASSERT_NE(prefs_, nullptr);
    first_ = std::make_unique<ZPFrameControlsPalette1>();
    second_ = std::make_unique<ZPFrameControlsPalette2>();
    ZPFrameControlsPalette* copies[2] = {first_.get(), second_.get()};
    for (int32_t monitor = 0; monitor < 2; ++monitor) {
      containers_.push_back(
          CreateContainerKW(kPaletteFrameControls * 10 + monitor, {0, 0, 900, 60}, 0));
      views_->SetContainer(kPaletteFrameControls, monitor, containers_.back());
      saved_[monitor] = views_->GetMonitorPalette(kPaletteFrameControls, monitor);
      views_->SetMonitorPalette(kPaletteFrameControls, monitor, copies[monitor]);
      copies[monitor]->Show(1);
      ASSERT_NE(copies[monitor]->GetPalette(), nullptr);
      copies[monitor]->Notification(kNotifyGeneralState);
    }
  }
  void TearDown() override {
    for (int32_t monitor = 0; monitor < 2 && views_; ++monitor)
      views_->SetMonitorPalette(kPaletteFrameControls, monitor, saved_[monitor]);
    first_.reset();
    second_.reset();
    app_.reset();
    for (KWWindow* window : containers_)
      DeleteContainerKW(window);
    HostAppTest::TearDown();
  }

  // A click in the middle of the gadget, as the pointer gives it.
  static void Click(FC* palette, uint32_t id, uint32_t modifiers = 0) {
    KWItem* item = palette->GetGadget(id);
    ASSERT_NE(item, nullptr) << id;
    ASSERT_FALSE(item->flags & kKWItemHidden) << id;
    const int32_t x = item->left + item->width / 2;
    const int32_t y = item->top + item->height / 2;
    InjectPointerKW(palette->GetPalette(), kKWPointerPress, x, y, modifiers | kKWQualLeft);
    InjectPointerKW(palette->GetPalette(), kKWPointerRelease, x, y, modifiers);
  }
  // What the user does to a standard gadget: picks a state and the gadget reports it.
  static void Pick(FC* palette, uint32_t id, int32_t state) {
    KWItem* item = palette->GetGadget(id);
    ASSERT_NE(item, nullptr);
    item->intValue = state;
    item->value = state;
    InjectGadgetEventKW(item, kKWReasonRelease, 0);
  }
  static bool Shown(FC* palette, uint32_t id) {
    KWItem* item = palette->GetGadget(id);
    return item && !(item->flags & kKWItemHidden);
  }
  // The one loop button each copy shows.
  std::vector<uint32_t> LoopButtons() const {
    std::vector<uint32_t> shown;
    for (FC* palette : {static_cast<FC*>(first_.get()), static_cast<FC*>(second_.get())})
      for (uint32_t id : {FC::kLoopOnce, FC::kLoopLoop, FC::kLoopPingPong})
        if (Shown(palette, id))
          shown.push_back(id);
    return shown;
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPViewManager* views_ = nullptr;
  ZPPreferenceManager* prefs_ = nullptr;
  std::vector<KWWindow*> containers_;
  ZPViewPalette* saved_[2] = {};
  std::unique_ptr<ZPFrameControlsPalette1> first_;
  std::unique_ptr<ZPFrameControlsPalette2> second_;
};

TEST_F(FrameControlsTest, TheLoopButtonCyclesOnEveryMonitor) {
  // A hand-edited mode shows Once, and is kept until the user picks one.
  *prefs_->PlayMode = static_cast<ZPPlayMode>(7);
  first_->UpdateUI();
  second_->UpdateUI();
  EXPECT_EQ(LoopButtons(), (std::vector<uint32_t>{FC::kLoopOnce, FC::kLoopOnce}));
  EXPECT_EQ(*prefs_->PlayMode, 7);

  const struct {
    uint32_t click;
    ZPPlayMode mode;
    uint32_t shown;
  } steps[] = {{FC::kLoopOnce, kPlayModeLoop, FC::kLoopLoop},
               {FC::kLoopLoop, kPlayModePingPong, FC::kLoopPingPong},
               {FC::kLoopPingPong, kPlayModeOnce, FC::kLoopOnce}};
  for (const auto& step : steps) {
    Click(first_.get(), step.click);
    EXPECT_EQ(*prefs_->PlayMode, step.mode);
    EXPECT_EQ(LoopButtons(), (std::vector<uint32_t>{step.shown, step.shown}));
  }
}

TEST_F(FrameControlsTest, TheDurationDisplayStepsTheTimeUnits) {
  *prefs_->TimeUnits = kTimeUnitsTimecode;
  KWItem* duration = second_->GetGadget(FC::kDuration);
  ASSERT_NE(GetDurationDisplayModel(duration), nullptr);
  for (int32_t units : {2, 3, 1}) {
    Click(second_.get(), FC::kDuration);
    EXPECT_EQ(*prefs_->TimeUnits, units);
    EXPECT_EQ(first_->GetTimeSliderRecord().units, units);
    // No workspace: the time range is the one frame 0, so the duration is 1.
    if (units == kTimeUnitsFrames) {
      EXPECT_EQ(GetDurationDisplayModel(duration)->GetText(), "1");
    }
  }
}

TEST_F(FrameControlsTest, TheTimeModeCycleSetsSourceAndMode) {
  ZPTimeManager* time = TimeManagerZP();
  ASSERT_NE(time, nullptr);
  const struct {
    int32_t state;
    ZPTimeSource source;
    ZPTimeMode mode;
  } cases[] = {{2, kTimeSourceViewRelative, kTimeModeLocal},
               {3, kTimeSourceViewRelative, kTimeModeGlobalClipped},
               {1, kTimeSourceGlobal, kTimeModeGlobal}};
  for (const auto& c : cases) {
    Pick(first_.get(), FC::kTimeModeCycle, c.state);
    EXPECT_EQ(time->GetTimeSource(), c.source) << c.state;
    EXPECT_EQ(time->GetTimeMode(), c.mode) << c.state;
    EXPECT_EQ(second_->GetGadget(FC::kTimeModeCycle)->intValue, c.state);
  }
}

TEST_F(FrameControlsTest, AnimateAndMuteAreSharedByTheCopies) {
  *prefs_->Animate = 0;
  Click(first_.get(), FC::kAnimate);
  EXPECT_EQ(*prefs_->Animate, 1);
  EXPECT_EQ(second_->GetGadget(FC::kAnimate)->intValue, 1);

  ZPAudio* audio = AudioZP();
  ASSERT_NE(audio, nullptr);
  ASSERT_TRUE(Shown(first_.get(), FC::kMute));
  ASSERT_FALSE(Shown(first_.get(), FC::kUnmute));
  // The mute button works only while audio is loaded; the click is injected as its report.
  InjectGadgetEventKW(first_->GetGadget(FC::kMute), kKWReasonRelease, 0);
  EXPECT_TRUE(audio->IsMuted());
  EXPECT_FALSE(Shown(second_.get(), FC::kMute));
  EXPECT_TRUE(Shown(second_.get(), FC::kUnmute));
  Click(second_.get(), FC::kUnmute);
  EXPECT_FALSE(audio->IsMuted());
  EXPECT_TRUE(Shown(first_.get(), FC::kMute));
}

TEST_F(FrameControlsTest, AOneFrameRangeStoresTheEndBeforeTheFirstFrame) {
  app_->SetPlayRange(0, 5);
  KWItem* item = first_->GetGadget(FC::kPlayRangeBar);
  PlayRangeBarData* data = GetPlayRangeBarData(item);
  ASSERT_NE(data, nullptr);
  first_->Notification(kNotifyTimeChanged);
  EXPECT_EQ(data->bar.GetMaximum(), 0);
  EXPECT_EQ(data->bar.GetIn(), 0);
  EXPECT_EQ(data->bar.GetOut(), -1);
  // A press in the lower strip takes a mark and reports; the marks are stored back.
  const int32_t y = item->top + item->height - 3;
  InjectPointerKW(first_->GetPalette(), kKWPointerPress, item->left + 3, y, kKWQualLeft);
  InjectPointerKW(first_->GetPalette(), kKWPointerRelease, item->left + 3, y, 0);
  EXPECT_EQ(app_->GetPlayRangeStart(), 0.0);
  EXPECT_EQ(app_->GetPlayRangeEnd(), -1.0);
}

}  // namespace
