// The running application on the example workspace (48 frames): in and out points marked from
// the Time menu while Frame Controls is closed; Frame Controls opened from the Window menu then
// draws its play-range bar with the time and both marks at once, before the time changes.

#include <gtest/gtest.h>

#include <QSlider>

#include <cstdint>

#include "palettes/monitor_palettes.h"
#include "palettes/play_range_bar.h"
#include "platform/kw/menu.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "viewer/view_manager.h"

namespace {

using FC = ZPFrameControlsPalette;

class FrameControlsOpenAppTest : public started_app::StartedAppTest {
 protected:
  void Settle() {
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }
  void NextFrames(int32_t count) {
    for (int32_t i = 0; i < count; ++i)
      ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Next Frame"}));
  }
};

TEST_F(FrameControlsOpenAppTest, TheBarShowsMarksSetBeforeItOpened) {
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  auto* controls = dynamic_cast<FC*>(views_->GetMonitorPalette(kPaletteFrameControls, 0));
  ASSERT_NE(controls, nullptr);
  if (controls->IsVisible()) {
    ASSERT_EQ(ChooseMenuItemKW(controls->GetMenuItem()), 1);
  }
  ASSERT_FALSE(controls->IsVisible());

  ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "First Frame"}));
  NextFrames(6);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Mark In Point"}));
  NextFrames(24);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Mark Out Point"}));
  Settle();

  ASSERT_EQ(ChooseMenuItemKW(controls->GetMenuItem()), 1);
  ASSERT_TRUE(RunUntil([&] {
    return controls->IsVisible() && controls->GetGadget(FC::kPlayRangeBar) != nullptr;
  }));
  Settle();
  KWItem* item = controls->GetGadget(FC::kPlayRangeBar);
  PlayRangeBarData* data = GetPlayRangeBarData(item);
  ASSERT_NE(data, nullptr);
  const ZPPlayRangeBar& bar = data->bar;
  EXPECT_EQ(bar.GetMaximum(), 47);
  EXPECT_EQ(bar.GetIn(), 6);
  EXPECT_EQ(bar.GetOut(), 30);
  EXPECT_EQ(bar.GetCurrent(), 30);

  // As drawn: the in mark's green and the out mark's red in the lower strip, and the time's
  // handle above them.
  started_app::Grab grab(controls->GetPalette());
  ASSERT_TRUE(grab.Valid());
  const int32_t strip = item->top + item->height - ZPPlayRangeBar::kLowerStrip + 2;
  const started_app::Rgb in = grab.At(item->left + bar.BlockX(6) + 1, strip);
  const started_app::Rgb out = grab.At(item->left + bar.BlockX(30) + 1, strip);
  EXPECT_TRUE(in.g > 100 && in.r < 40 && in.b < 40) << started_app::Text(in);
  EXPECT_TRUE(out.r > 100 && out.g < 40 && out.b < 40) << started_app::Text(out);
  const started_app::Rgb handle = grab.At(item->left + bar.BlockX(30) + 1, item->top + 4);
  const started_app::Rgb before = grab.At(item->left + bar.BlockX(3) + 1, item->top + 4);
  EXPECT_FALSE(started_app::Near(handle, before, 8))
      << "the time's handle at frame 30: " << started_app::Text(handle);
}

// The same on the user's whole path: the marks set from the Time menu, Frame Controls opened
// from View > Window: its time slider's handle stands at frame 30 at once, with the time beside
// it, not at 0 until the time next changes.
TEST_F(FrameControlsOpenAppTest, TheTimeSliderStandsAtTheTimeWhenItOpens) {
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  auto* controls = dynamic_cast<FC*>(views_->GetMonitorPalette(kPaletteFrameControls, 0));
  ASSERT_NE(controls, nullptr);
  if (controls->IsVisible()) {
    ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Hide Frame Controls"}));
  }
  Settle();
  ASSERT_FALSE(controls->IsVisible());
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "First Frame"}));
  NextFrames(6);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Mark In Point"}));
  NextFrames(24);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Mark Out Point"}));
  Settle();

  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Show Frame Controls"}));
  QSlider* slider = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    KWItem* item = controls->IsVisible() ? controls->GetGadget(FC::kTimeSlider) : nullptr;
    slider = item ? qt_input::ItemWidget<QSlider>(item) : nullptr;
    return slider != nullptr && slider->isVisible();
  }));
  Settle();
  EXPECT_EQ(slider->value(), 30);
  EXPECT_EQ(controls->GetGadget(FC::kTimeSlider)->intValue, 30);
  NextFrames(1);
  Settle();
  EXPECT_EQ(slider->value(), 31);
}

}  // namespace
