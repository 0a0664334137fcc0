// The application started on the example workspace: the host's next-keyframe command asks the
// timeline first while the timeline's input context is current.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "platform/kw/menu.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "timeline/action_handler.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "channels/channel_folder.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kwclass/kw_string.h"
#include "tests/app/started_app_fixture.h"
#include "tests/app/timeline_row_in_view.h"
#include "timeline/timeline.h"
#include "timeline/timeline_input_context.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

// Checks the timeline against the channel "Red Gain" by way of the application's own state and the
// pixels of grabbed windows. One test selects the channel's row, makes the timeline's input
// context current and sends the host command, then reads the time and the viewer's colour. The
// other opens the palette, grabs it in the key view and again in the graph view, and compares
// pixels with positions worked out from the timeline's geometry. Redraws and rendering need the
// event loop and the job rounds, so both are run before a pixel is judged.
class TimelineAppTest : public started_app::StartedAppTest {
 protected:
  // The input context goes first, while views_ still points into a live application: the base
  // class cleans that application up and destroys it. views_ is null when SetUp stopped before its
  // last line.
  void TearDown() override {
    if (views_) views_->SetCurrentInputContext(nullptr);
    StartedAppTest::TearDown();
  }
  // The colour at the middle of the image the first pane shows.
  bool ShowsAtCentre(const Rgb& colour, Rgb* shown) {
    // Answers false instead of failing the test when there is no pane, view or pixel yet, so that
    // RunUntil can keep asking.
    ZPViewPane* pane = views_->GetViewerPane(0);
    if (pane == nullptr || pane->GetView() == nullptr) return false;
    // The point starts in document coordinates and is turned into view coordinates in place.
    double x = 320;
    double y = 180;
    pane->GetView()->DoctoViewCoords(&x, &y);
    Grab grab(pane->Gadget()->palette);
    // The grab covers the palette's whole window, so the gadget's and the pane's offsets are added
    // to the view's coordinates.
    const int32_t gx = pane->Gadget()->left + pane->GetRect().left + static_cast<int32_t>(x);
    const int32_t gy = pane->Gadget()->top + pane->GetRect().top + static_cast<int32_t>(y);
    if (!grab.Valid() || !grab.Contains(gx, gy)) return false;
    *shown = grab.At(gx, gy);
    // Each component may differ by 1, the default tolerance of Near. `shown` has been written by
    // now, so a failing test can print the last colour read.
    return Near(*shown, colour);
  }
};

TEST_F(TimelineAppTest, NextKeyFrameGoesToTheSelectedRowsNextKey) {
  ASSERT_NE(views_, nullptr);
  ZPViewPane* pane = views_->GetViewerPane(0);
  ASSERT_NE(pane, nullptr);
  ASSERT_NE(pane->GetView(), nullptr);
  ZPOperator* gain = pane->GetView()->GetRoute() ? pane->GetView()->GetRoute()->GetOperator()
                                                 : nullptr;
  ASSERT_NE(gain, nullptr);
  KWCString name("Red Gain");
  ChannelHeader* red = gain->GetRootChannel()->FindChannel(name);
  ASSERT_NE(red, nullptr);

  Timeline* timeline = app_->GetTimeline();
  ASSERT_NE(timeline, nullptr);
  ZPFoldEntryListManager* rows = timeline->GetListManager();
  ASSERT_NE(rows, nullptr);
  rows->UnfoldAll();
  ZPFoldEntry* row = rows->FindEntry(red, static_cast<ZPFoldEntry*>(nullptr));
  ASSERT_NE(row, nullptr);
  rows->SelectEntry(row, true, true);
  views_->SetCurrentInputContext(timeline->GetInputContext());

  ZPTimeManager* time = app_->GetTimeManager();
  // Frame 10 lies between the keys at 0 and 47, so the next key differs from both the start and
  // the first key.
  const KWTimeValue ten{10.0, time->GetFrameRate()};
  time->SetTime(&ten, 0);
  double answer = 10.0;
  // `answer` goes in as the frame to search from and comes back as the key's frame, 10 to 47.
  // Asking the timeline directly first separates a wrong answer of its own from a command that
  // doesn't reach it.
  ASSERT_EQ(timeline->GetNextKeyframe(answer), 1);
  EXPECT_EQ(answer, 47.0);

  app_->ActionHandler(kCmdNextKeyFrame, nullptr);
  // Starts at 0, so a time that was never filled in can't pass for 47.
  KWTimeValue now{0.0, 0.0};
  time->GetTime(&now);
  EXPECT_EQ(now.value, 47.0);
  const Rgb frame47{26, 77, 128};
  Rgb shown{};
  // The time changes before the new image need be on screen, hence the polling, for up to 30
  // seconds.
  EXPECT_TRUE(RunUntil([&] { return ShowsAtCentre(frame47, &shown); })) << Text(shown);
}

// The Timeline palette from the Window menu shows "Red Gain"'s keys at frames 0 and 47 on its
// row; with "GraphView" on, its curve between them.
TEST_F(TimelineAppTest, TheTimelineShowsRedGainsKeysAndCurve) {
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  KWCString name("Red Gain");
  ChannelHeader* red = gain->GetRootChannel()->FindChannel(name);
  ASSERT_NE(red, nullptr);
  Timeline* timeline = app_->GetTimeline();
  TLTimelinePalette* palette = views_->GetTimelinePalette();
  ASSERT_NE(palette, nullptr);
  ASSERT_NE(palette->GetMenuItem(), nullptr);
  // The menu item toggles the palette. One that is already open is closed first, so that the next
  // choice is always the one that opens it.
  if (palette->IsVisible()) {
    EXPECT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
    EXPECT_FALSE(palette->IsVisible());
  }
  EXPECT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  TimelineRowInView shown;
  ShowTimelineRow(views_, timeline, red, [this](const auto& done) { return RunUntil(done); },
                  &shown);
  // A fatal assertion inside a helper function leaves just that function, so the test has to stop
  // here itself before it uses the pointers in `shown`.
  ASSERT_FALSE(HasFatalFailure());
  TLTimelineGadget* gadget = shown.gadget;
  ZPFoldEntryListGad* list = shown.list;
  ZPFoldEntryListManager* rows = shown.rows;
  ZPFoldEntry* row = shown.row;
  const int32_t visibleRow = shown.visibleRow;
  // There is no condition to wait for here, so a fixed 20 rounds of messages and jobs follow the
  // redraw request.
  auto settle = [&] {
    RedrawTimeline(timeline);
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  };
  settle();

  KWItem* item = gadget->GetItem();
  ASSERT_NE(item, nullptr);
  const int32_t width = gadget->GetBitmap()->width;
  // The row's top is visibleRow row heights below the top margin, and the key line is 8 pixels
  // further down. With rows 16 high, visible row 2 has its key line at 2 * 16 + 8 = 40 below the
  // margin.
  const int32_t keyY = item->top + timeline->topMargin + visibleRow * timeline->rowHeight + 8;
  const uint32_t mark = GetIndexedColorKW(23);
  const Rgb keyColour{int((mark >> 16) & 0xFF), int((mark >> 8) & 0xFF), int(mark & 0xFF)};
  {
    Grab grab(palette->GetPalette());
    ASSERT_TRUE(grab.Valid());
    for (const int32_t frame : {0, 47}) {
      const int32_t x = frame_to_pixel_rounded(timeline, frame);
      // The box reaches 3 pixels to either side of the key's x, so both edges must fall inside the
      // bitmap to be sampled.
      ASSERT_GE(x, 3) << frame;
      ASSERT_LT(x + 3, width) << frame;
      // The box's left and right edges on the key line.
      for (const int32_t dx : {-3, 3}) {
        const int32_t gx = item->left + timeline->leftMargin + x + dx;
        ASSERT_TRUE(grab.Contains(gx, keyY));
        EXPECT_TRUE(Near(grab.At(gx, keyY), keyColour, 2))
            << frame << " " << dx << " " << Text(grab.At(gx, keyY));
      }
    }
    // Rows side by side line up: down the list's right edge and the time area's left edge
    // (left of frame 0, where only the row bands are), the rows change colour at the same y,
    // down to the ruler strip.
    KWItem* listItem = list->GetItem();
    ASSERT_NE(listItem, nullptr);
    const int32_t listX = listItem->left + listItem->width - 4;
    const int32_t timeX = item->left + timeline->leftMargin + 2;
    // Starting 3 pixels down keeps y - 1, which the loop compares with, inside the item.
    const int32_t top = item->top + 3;
    const int32_t ruler =
        item->top + timeline->topMargin + gadget->GetBitmap()->height - timeline->rowHeight;
    std::vector<int32_t> listEdges;
    std::vector<int32_t> timeEdges;
    for (int32_t y = top; y < ruler; ++y) {
      ASSERT_TRUE(grab.Contains(listX, y) && grab.Contains(timeX, y)) << y;
      // With tolerance 0 the slightest change of colour counts. The y recorded is the first pixel
      // of the new colour.
      if (!Near(grab.At(listX, y), grab.At(listX, y - 1), 0)) listEdges.push_back(y);
      if (!Near(grab.At(timeX, y), grab.At(timeX, y - 1), 0)) timeEdges.push_back(y);
    }
    // Without a minimum, two columns with no edges at all would compare equal.
    EXPECT_GE(timeEdges.size(), 3u);
    EXPECT_EQ(listEdges, timeEdges);
    // "Red Gain"'s text lies inside its row's band in the time area.
    const int32_t bandTop = item->top + timeline->topMargin + visibleRow * timeline->rowHeight;
    const int32_t bandBottom = bandTop + timeline->rowHeight;
    // The band's own colour, taken near the list's right edge. A pixel counts as text when some
    // component is more than 40 away from this colour, and likewise from the right edge's pixel at
    // the same y.
    const Rgb rowColour = grab.At(listX, bandTop);
    int32_t textTop = INT32_MAX;
    int32_t textBottom = INT32_MIN;
    for (int32_t y = bandTop - timeline->rowHeight; y < bandBottom + timeline->rowHeight; ++y)
      for (int32_t x = listItem->left + 2; x < listX; ++x)
        if (grab.Contains(x, y) && !Near(grab.At(x, y), rowColour, 40) &&
            !Near(grab.At(x, y), grab.At(listX, y), 40) && y >= bandTop - 1 && y <= bandBottom) {
          textTop = std::min(textTop, y);
          textBottom = std::max(textBottom, y);
        }
    // The scan accepts one pixel above the band and one below it, so text that spills over gives
    // bandTop - 1 or bandBottom and fails here.
    EXPECT_GE(textTop, bandTop) << textTop << " " << textBottom;
    EXPECT_LT(textBottom, bandBottom) << textTop << " " << textBottom;
  }

  // The graph: the curve passes the middle column where the channel's value puts it.
  rows->DeselectAll(false);
  rows->SelectEntry(row, false, false);
  timeline->SetGraphView(1);
  settle();
  Grab grab(palette->GetPalette());
  ASSERT_TRUE(grab.Valid());
  const int32_t x0 = frame_to_pixel_rounded(timeline, 0);
  const int32_t x47 = frame_to_pixel_rounded(timeline, 47);
  int32_t drawnKeys = 0;
  // Each record adds 1 when it belongs to this channel, is flagged as drawn and sits at one of the
  // two key columns. Other channels' records add 0.
  for (const auto& record : timeline->graphKeyList)
    drawnKeys += record->channel == red && (record->flags & GraphKeyRecord::kKeyDrawn) &&
                 (record->keyX == x0 || record->keyX == x47);
  EXPECT_EQ(drawnKeys, 2);
  const uint32_t curve = TLActionHandler::EntryColor(row, true, rows->GetColorIndex(row));
  const Rgb curveColour{int((curve >> 16) & 0xFF), int((curve >> 8) & 0xFF), int(curve & 0xFF)};
  int32_t onCurve = 0;
  // A third, half and two thirds of the way between the keys, clear of the key boxes. For x0 = 30
  // and x47 = 500 the columns are 186, 265 and 344.
  for (const int32_t x : {x0 + (x47 - x0) / 3, (x0 + x47) / 2, x47 - (x47 - x0) / 3}) {
    // The column is turned back into a frame and then into the entry's own time, since the channel
    // is evaluated in that time.
    const double frame = GlobalToEntryTime(row, pixel_to_frame(timeline, x));
    const double value = (GetUnmappedChannelValue(red, frame, 1) + red->info->valueAdd) *
                         red->info->valueMul;
    // Larger values lie higher up. With yTop 2, yScale 100 and a value of 1, y is (2 - 1) * 100 +
    // 5 = 105.
    const double y = (timeline->yTop - value) * timeline->yScale + 5.0;
    bool found = false;
    // One pixel up or down allows for rounding. The colour tolerance of 100 is wide, so a pixel
    // that blends the curve with its background can still count.
    for (int32_t dy = -1; dy <= 1 && !found; ++dy) {
      const int32_t gx = item->left + timeline->leftMargin + x;
      const int32_t gy = item->top + timeline->topMargin + static_cast<int32_t>(std::floor(y)) + dy;
      found = grab.Contains(gx, gy) && Near(grab.At(gx, gy), curveColour, 100);
    }
    onCurve += found;
  }
  EXPECT_EQ(onCurve, 3);
  timeline->SetGraphView(0);
}

}  // namespace
