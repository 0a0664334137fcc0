// The application started on the example workspace (frames 0 to 47), its Timeline palette
// opened from the Window menu: a double click on an empty spot of the time area moves the
// current time there, and a box dragged over the gain's "Red Gain" key at 47 selects it.
#include <gtest/gtest.h>

#include "app/host_app.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kwclass/job.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/app/timeline_row_in_view.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

class TimelineGadgetAppTest : public started_app::StartedAppTest {
 protected:
  void TearDown() override {
    if (views_) views_->SetCurrentInputContext(nullptr);
    StartedAppTest::TearDown();
  }
  void Settle() {
    RedrawTimeline(app_->GetTimeline());
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }
};

TEST_F(TimelineGadgetAppTest, ADoubleClickMovesTheTimeAndABoxSelectsAKey) {
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  KWCString name("Red Gain");
  ChannelHeader* red = gain->GetRootChannel()->FindChannel(name);
  ASSERT_NE(red, nullptr);
  ChannelData* key47 = GetKeyframe(red, 47);
  ASSERT_NE(key47, nullptr);

  Timeline* timeline = app_->GetTimeline();
  ASSERT_NE(timeline, nullptr);
  TimelineRowInView shown;
  ShowTimelineRow(views_, timeline, red, [this](const auto& done) { return RunUntil(done); },
                  &shown);
  ASSERT_FALSE(HasFatalFailure());
  TLTimelinePalette* palette = shown.palette;
  TLTimelineGadget* gadget = shown.gadget;
  const int32_t visibleRow = shown.visibleRow;
  Settle();
  TLZoomToFit(timeline, 0, 48);
  Settle();

  KWItem* item = gadget->GetItem();
  ASSERT_NE(item, nullptr);
  KWPalette* window = palette->GetPalette();
  ASSERT_NE(window, nullptr);
  const auto px = [&](int32_t x) { return item->left + timeline->leftMargin + x; };
  const auto py = [&](int32_t y) { return item->top + timeline->topMargin + y; };

  // An empty spot at frame 30: above the ruler, below the rows, or between a row's keys.
  const int32_t x30 = frame_to_pixel_rounded(timeline, 30);
  int32_t emptyY = -1;
  for (int32_t y = timeline->bitmapHeight - 4; y > 0 && emptyY < 0; --y)
    if (TLBarHitTest(timeline, x30, y, 0, nullptr, nullptr, nullptr) == kTLHitNothing)
      emptyY = y;
  ASSERT_GE(emptyY, 0);
  InjectPointerKW(window, kKWPointerPress, px(x30), py(emptyY), kKWQualLeft | kKWQualDoubleClick);
  InjectPointerKW(window, kKWPointerRelease, px(x30), py(emptyY), kKWQualLeft);
  ASSERT_TRUE(RunUntil([&] {
    timeline->UpdateCurrentFrame();
    return timeline->GetCurrentFrame() == 30;
  })) << timeline->GetCurrentFrame();

  // A box from above-left of the key at 47 to below-right of it.
  ClearAllSelections(timeline);
  const int32_t keyX = frame_to_pixel_rounded(timeline, 47);
  const int32_t keyY = visibleRow * timeline->rowHeight + kTLKeyLineOffset;
  const int32_t startX = keyX - 12;
  const int32_t startY = keyY - 7;
  ASSERT_EQ(TLBarHitTest(timeline, startX, startY, 0, nullptr, nullptr, nullptr), kTLHitNothing);
  InjectPointerKW(window, kKWPointerPress, px(startX), py(startY), kKWQualLeft);
  InjectPointerKW(window, kKWPointerMove, px(keyX + 6), py(keyY + 5), kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, px(keyX + 6), py(keyY + 5), kKWQualLeft);
  Settle();
  EXPECT_NE(TLFindSelectionNode(timeline, red, key47, TimelineSelectionNode::kKey), nullptr);
}

}  // namespace
