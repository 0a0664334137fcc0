// The application started as `vandrel --screen-mode` starts it on the example workspace
// (48 frames): on the first monitor's frame controls the out mark is dragged to frame 24, loop
// mode set and play pressed; the stop button shows and the played frame wraps from 24 back to 0.
// Playing backwards shows the other stop button. The duration display, clicked once, shows the
// duration in frames: 48. The view controls' Back is disabled at the start of the view history
// and Forward at its end. The bar's cached marks show every frame the cache gives without a
// render: the whole of each still stretch of a composition that holds still once its first
// frame is made, only the frames made of one whose layer turns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "palettes/monitor_palettes.h"
#include "palettes/play_range_bar.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/time_manager.h"
#include "viewer/view_player.h"

namespace {

using FC = ZPFrameControlsPalette;

class FrameControlsAppTest : public started_app::StartedAppTest {
 protected:
  void BeforeStart(std::vector<std::string>* arguments) override {
    const std::string config = folder_ + "/screens.json";
    std::ofstream(config) << R"({"screens": [{"name": "screen-1", "x": 0, "y": 0,
        "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    Remember("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
    arguments->push_back("--screen-mode");
  }
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    controls_ = dynamic_cast<FC*>(views_->GetMonitorPalette(kPaletteFrameControls, 0));
    ASSERT_NE(controls_, nullptr);
    ASSERT_NE(controls_->GetPalette(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  }

  void Pointer(int32_t action, KWItem* item, int32_t x, int32_t y, uint32_t modifiers) {
    InjectPointerKW(controls_->GetPalette(), action, item->left + x, item->top + y, modifiers);
  }
  void Click(uint32_t id) {
    KWItem* item = controls_->GetGadget(id);
    ASSERT_NE(item, nullptr) << id;
    ASSERT_FALSE(item->flags & kKWItemHidden) << id;
    Pointer(kKWPointerPress, item, item->width / 2, item->height / 2, kKWQualLeft);
    Pointer(kKWPointerRelease, item, item->width / 2, item->height / 2, 0);
  }
  bool Shown(uint32_t id) const {
    KWItem* item = controls_->GetGadget(id);
    return item && !(item->flags & kKWItemHidden);
  }

  FC* controls_ = nullptr;
};

TEST_F(FrameControlsAppTest, LoopPlaybackOverAShortenedRangeWraps) {
  KWItem* item = controls_->GetGadget(FC::kPlayRangeBar);
  PlayRangeBarData* data = GetPlayRangeBarData(item);
  ASSERT_NE(data, nullptr);
  const ZPPlayRangeBar& bar = data->bar;
  ASSERT_EQ(bar.GetMaximum(), 47);
  ASSERT_EQ(bar.GetOut(), 47);

  // The out mark, taken in the lower strip, dragged to the first column that means frame 24.
  const int32_t strip = item->height - 3;
  int32_t x24 = 0;
  while (x24 < item->width && bar.FrameAt(x24) < 24)
    ++x24;
  ASSERT_EQ(bar.FrameAt(x24), 24);
  Pointer(kKWPointerPress, item, bar.BlockX(47) + 1, strip, kKWQualLeft);
  Pointer(kKWPointerMove, item, x24, strip, kKWQualLeft);
  Pointer(kKWPointerRelease, item, x24, strip, 0);
  EXPECT_EQ(bar.GetOut(), 24);
  EXPECT_EQ(app_->GetPlayRangeEnd(), 24.0);

  Click(FC::kLoopOnce);
  EXPECT_EQ(*app_->GetPreferenceManager()->PlayMode, kPlayModeLoop);
  Click(FC::kPlayForwards);
  EXPECT_TRUE(Shown(FC::kStopForwards));
  EXPECT_FALSE(Shown(FC::kPlayForwards));
  EXPECT_EQ(controls_->GetPlayState(), FC::kPlayingForwards);

  ZPView* view = views_->GetCurrentView();
  ASSERT_NE(view, nullptr);
  ZPViewPlayer* player = view->GetPlayer();
  ASSERT_NE(player, nullptr);
  double highest = 0.0;
  bool reachedEnd = false;
  bool wrapped = false;
  RunUntil([&] {
    const double frame = player->GetPlayFrame();
    highest = std::max(highest, frame);
    if (frame >= 20.0)
      reachedEnd = true;
    else if (reachedEnd && frame <= 3.0)
      wrapped = true;
    return wrapped;
  });
  EXPECT_TRUE(wrapped);
  EXPECT_LE(highest, 24.0);

  Click(FC::kStopForwards);
  EXPECT_TRUE(Shown(FC::kPlayForwards));
  EXPECT_FALSE(Shown(FC::kStopForwards));
  EXPECT_EQ(controls_->GetPlayState(), FC::kStopped);

  Click(FC::kPlayBackwards);
  EXPECT_TRUE(Shown(FC::kStopBackwards));
  EXPECT_FALSE(Shown(FC::kPlayBackwards));
  EXPECT_TRUE(Shown(FC::kPlayForwards));
  EXPECT_EQ(controls_->GetPlayState(), FC::kPlayingBackwards);
  Click(FC::kStopBackwards);
  EXPECT_EQ(controls_->GetPlayState(), FC::kStopped);
}

TEST_F(FrameControlsAppTest, TheDurationClickedOnceReadsFortyEightFrames) {
  *app_->GetPreferenceManager()->TimeUnits = kTimeUnitsTimecode;
  KWItem* item = controls_->GetGadget(FC::kDuration);
  ASSERT_NE(GetDurationDisplayModel(item), nullptr);
  started_app::Grab before(controls_->GetPalette());
  Click(FC::kDuration);
  EXPECT_EQ(*app_->GetPreferenceManager()->TimeUnits, kTimeUnitsFrames);
  EXPECT_EQ(GetDurationDisplayModel(item)->GetText(), "48");

  // The window shows the new text: the grab's ink in the display differs from before.
  started_app::Grab after(controls_->GetPalette());
  ASSERT_TRUE(before.Valid());
  ASSERT_TRUE(after.Valid());
  int32_t changed = 0;
  for (int32_t y = item->top + 2; y < item->top + item->height - 2; ++y)
    for (int32_t x = item->left + 2; x < item->left + item->width - 2; ++x)
      if (!started_app::Near(before.At(x, y), after.At(x, y), 8))
        ++changed;
  EXPECT_GT(changed, 10);
}

TEST_F(FrameControlsAppTest, BackAndForwardFollowTheViewHistory) {
  auto* controls =
      dynamic_cast<ZPViewControlsPalette*>(views_->GetMonitorPalette(kPaletteViewControls, 0));
  ASSERT_NE(controls, nullptr);
  ASSERT_NE(controls->GetPalette(), nullptr);
  auto enabled = [&](uint32_t id) {
    KWItem* item = controls->GetPalette()->FindItem(id);
    return item && !item->IsDisabled();
  };
  views_->AddHistoryEntry();
  views_->AddHistoryEntry();
  controls->UpdateUI();
  EXPECT_TRUE(enabled(ZPViewControlsPalette::kBack));
  EXPECT_FALSE(enabled(ZPViewControlsPalette::kForward));
  for (int32_t step = 0; step < 50 && enabled(ZPViewControlsPalette::kBack); ++step)
    InjectGadgetEventKW(controls->GetPalette()->FindItem(ZPViewControlsPalette::kBack),
                        kKWReasonRelease, 0);
  EXPECT_FALSE(enabled(ZPViewControlsPalette::kBack));
  EXPECT_TRUE(enabled(ZPViewControlsPalette::kForward));
}

// A composition of twelve frames: a turned picture under a solid that ends at frame 6. With
// the turn set it holds still over frames 0-5 and 6-11; keyed, it changes at every frame.
struct CachedMarksCase {
  const char* name;
  const char* rotation;  // the layer's rotation lines
  bool still;
};

void PrintTo(const CachedMarksCase& c, std::ostream* os) { *os << c.name; }

class CachedMarksAppTest : public FrameControlsAppTest,
                           public ::testing::WithParamInterface<CachedMarksCase> {
 protected:
  std::string Workspace() override {
    const std::string workspace = folder_ + "/marks.vwk";
    std::ofstream(workspace, std::ios::binary)
        << "NewOperator 0x6ed73e76 0x32505a4d 1\n"
           "NewOperator 0x764521a0 0x2b271cba 2\n"
           "NewOperator 0x764521a0 0x2b271cba 3\n"
           "SetCurrentOperator 1\n"
           "\tCompositionSettingsExt 96 64 1 1 25 12 0\n"
           "\tNewLayer 1\n\tNewLayer 2\n"
        << GetParam().rotation
        << "\tMakeConnection 0 0\n"
           "SetCurrentOperator 2\n"
           "\tSolidLayer 60 40 0.8 0.2 0.2 1 1\n"
           "\tSetSequenceInfo 25 0 12\n"
           "\tMakeConnection 1 1\n"
           "SetCurrentOperator 3\n"
           "\tSolidLayer 20 10 0 1 0 0.5 1\n"
           "\tSetSequenceInfo 25 0 6\n"
           "\tMakeConnection 1 2\n";
    return workspace;
  }

  // The frame the view shows, once it has it: no render waiting or running.
  bool Showing(double frame) {
    ZPView* view = views_->GetCurrentView();
    ZPViewPlayer* player = view ? view->GetPlayer() : nullptr;
    KWTimeValue now{0.0, 25.0};
    if (ZPTimeManager* time = TimeManagerZP())
      time->GetTime(&now);
    return player && now.value == frame && !player->GetPendingRequest() &&
           !player->GetRenderingRequest();
  }

  // The frames the bar marks cached, as its next refresh shows them.
  std::vector<int32_t> Marked() {
    controls_->Notification(kNotifyTimeChanged);
    PlayRangeBarData* data = GetPlayRangeBarData(controls_->GetGadget(FC::kPlayRangeBar));
    return data ? data->cached : std::vector<int32_t>{};
  }
};

TEST_P(CachedMarksAppTest, MarksEveryFrameTheCacheGivesWithoutARender) {
  ASSERT_TRUE(RunUntil([&] { return Showing(0.0); })) << "frame 0 does not show";
  // Frame 0 made: a still composition holds frames 0-5 with it.
  const std::vector<int32_t> first =
      GetParam().still ? std::vector<int32_t>{0, 1, 2, 3, 4, 5} : std::vector<int32_t>{0};
  EXPECT_EQ(Marked(), first);

  // Two frames on, as the user steps.
  for (double frame : {1.0, 2.0}) {
    Click(FC::kNextFrame);
    ASSERT_TRUE(RunUntil([&] { return Showing(frame); })) << "frame " << frame;
  }
  const std::vector<int32_t> stepped =
      GetParam().still ? first : std::vector<int32_t>{0, 1, 2};
  EXPECT_EQ(Marked(), stepped);

  // Played to the end: every frame is held.
  Click(FC::kPlayForwards);
  ASSERT_TRUE(RunUntil([&] { return controls_->GetPlayState() == FC::kStopped; }));
  ASSERT_TRUE(RunUntil([&] { return Showing(11.0); }));
  std::vector<int32_t> all(12);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(Marked(), all);
}

INSTANTIATE_TEST_SUITE_P(
    Compositions, CachedMarksAppTest,
    ::testing::Values(CachedMarksCase{"Still", "\tResetChannel ~1/~6 0.3 on\n", true},
                      CachedMarksCase{"Keyed", "\tSetChannelKeys ~1/~6 0 0 11 1\n", false}),
    [](const ::testing::TestParamInfo<CachedMarksCase>& info) { return info.param.name; });

}  // namespace
