// The application started on the example workspace (frames 0 to 47): the gain's "Red Gain" key
// at 47 copied in the Timeline palette and pasted at frame 20 through the Edit menu, then
// undone.
#include <gtest/gtest.h>

#include <utility>

#include "app/host_app.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kw/menu.h"
#include "platform/kwclass/job.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/app/timeline_row_in_view.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_input_context.h"
#include "timeline/timeline_palette.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::ToRgb;
using started_app::Rgb;
using started_app::Text;

// The Edit menu's items.
using started_app::kItemUndo;
// Takes one key through copy, paste and undo by way of the menu items, checking the channel's keys
// and the palette's pixels along the way. The steps depend on each other: the row and key are
// selected and the timeline's context made current before Copy, and the time is moved to 20 before
// Paste. The menu is updated before an item is read or chosen, and the timeline is redrawn and
// settled before a grab is judged.
constexpr int32_t kItemCopy = 204;
constexpr int32_t kItemPaste = 205;
constexpr int32_t kItemDelete = 207;

class TimelineEditAppTest : public started_app::StartedAppTest {
 protected:
  // Clears the context while the view manager still exists, since the base class destroys the
  // application that owns it.
  void TearDown() override {
    if (views_) views_->SetCurrentInputContext(nullptr);
    StartedAppTest::TearDown();
  }
  // The menu is updated first so that the flag reflects the present selection and clipboard. An
  // item that isn't found counts as disabled.
  bool Enabled(int32_t item) {
    views_->UpdateMenu();
    const KWMenu* menu = FindMenuItemKW(item);
    return menu != nullptr && menu->enabled;
  }
  int32_t Choose(int32_t item) {
    views_->UpdateMenu();
    return ChooseMenuItemKW(FindMenuItemKW(item));
  }
  // Asks for a redraw, then gives messages and jobs 20 rounds to carry it out. A grab taken
  // without this could still show the earlier state.
  void Settle() {
    RedrawTimeline(app_->GetTimeline());
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }
};

TEST_F(TimelineEditAppTest, ACopiedKeyPastedAtAnotherFrameShowsAndUndoes) {
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  KWCString name("Red Gain");
  ChannelHeader* red = gain->GetRootChannel()->FindChannel(name);
  ASSERT_NE(red, nullptr);
  ASSERT_NE(GetKeyframe(red, 47), nullptr);
  // With no key at 20 beforehand, one found there later must have come from the paste.
  ASSERT_EQ(GetKeyframe(red, 20), nullptr);

  Timeline* timeline = app_->GetTimeline();
  ASSERT_NE(timeline, nullptr);
  TimelineRowInView shown;
  ShowTimelineRow(views_, timeline, red, [this](const auto& done) { return RunUntil(done); },
                  &shown);
  ASSERT_FALSE(HasFatalFailure());
  TLTimelinePalette* palette = shown.palette;
  TLTimelineGadget* gadget = shown.gadget;
  ZPFoldEntryListGad* list = shown.list;
  ZPFoldEntryListManager* rows = shown.rows;
  ZPFoldEntry* row = shown.row;
  const int32_t visibleRow = shown.visibleRow;

  // The row and its key at 47 selected, the timeline's context current as a press on the
  // timeline makes it: the focus frame goes round the rows and the time area.
  rows->DeselectAll(false);
  rows->SelectEntry(row, false, false);
  // Leaves the key at 47 as the one selected node, which is why the clipboard must hold exactly
  // one entry after Copy.
  ClearAllSelections(timeline);
  ASSERT_NE(TLAddEntrySelectionNode(timeline, row, GetKeyframe(red, 47),
                                    TimelineSelectionNode::kKey),
            nullptr);
  TimelineInputContext* context = timeline->GetInputContext();
  ASSERT_NE(context, nullptr);
  KWItem* item = gadget->GetItem();
  KWItem* listItem = list->GetItem();
  ASSERT_NE(item, nullptr);
  ASSERT_NE(listItem, nullptr);
  const Rgb hilite = ToRgb(GetColorKW(kKWPenHilight));
  // One point each on the frame's left, right and bottom sides. The right and bottom points use
  // the item's last column and row, hence the - 1.
  const std::pair<int32_t, int32_t> frame[] = {{listItem->left, listItem->top + 5},
                                               {item->left + item->width - 1, item->top + 5},
                                               {item->left + 20, item->top + item->height - 1}};
  // All three points must agree with `on`. A frame drawn in part therefore fails both framed(true)
  // and framed(false), and so does a grab that isn't valid.
  const auto framed = [&](bool on) {
    Grab grab(palette->GetPalette());
    if (!grab.Valid()) return false;
    for (const auto& [x, y] : frame)
      if (!grab.Contains(x, y) || Near(grab.At(x, y), hilite, 2) != on) return false;
    return true;
  };
  Settle();
  EXPECT_TRUE(framed(false));
  views_->SetInputContext(context, palette, list->GetItem());
  EXPECT_EQ(timeline->IsInputContextActive(), 1);
  Settle();
  EXPECT_TRUE(framed(true));

  // Copy, Delete and Cut as the status says; Paste once something was copied.
  const uint32_t status = context->GetEditStatus();
  // 0x5B is 0x40 + 0x10 + 0x08 + 0x02 + 0x01. All five bits must be set, and other bits are
  // ignored.
  EXPECT_EQ(status & 0x5B, 0x5Bu);
  EXPECT_TRUE(Enabled(kItemCopy));
  EXPECT_TRUE(Enabled(kItemDelete));
  // Has to be checked before Copy is chosen, because the copy is what enables Paste.
  EXPECT_FALSE(Enabled(kItemPaste));
  EXPECT_EQ(Choose(kItemCopy), 1);
  ASSERT_EQ(context->GetKeypointContext()->GetClipboard().size(), 1u);
  EXPECT_TRUE(Enabled(kItemPaste));

  ZPTimeManager* time = app_->GetTimeManager();
  const KWTimeValue twenty{20.0, time->GetFrameRate()};
  time->SetTime(&twenty, 0);
  // The timeline keeps a current frame of its own, so it is refreshed in each round until it has
  // followed the time manager to 20.
  ASSERT_TRUE(RunUntil([&] {
    timeline->UpdateCurrentFrame();
    return timeline->GetCurrentFrame() == 20;
  })) << timeline->GetCurrentFrame();
  // Read before the paste, so the comparison is with the value that was copied.
  const double value47 = GetKeyframe(red, 47)->value;
  EXPECT_EQ(Choose(kItemPaste), 1);
  ChannelData* pasted = GetKeyframe(red, 20);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->value, value47);
  // The source key must survive, since this is a copy and not a move.
  ASSERT_NE(GetKeyframe(red, 47), nullptr);

  // The key box on the row at frame 20: its left and right edges on the key line.
  const int32_t x = frame_to_pixel_rounded(timeline, 20);
  ASSERT_GE(x, 3);
  ASSERT_LT(x + 3, gadget->GetBitmap()->width);
  const int32_t keyY = item->top + timeline->topMargin + visibleRow * timeline->rowHeight + 8;
  // Takes the grab as a parameter so that the same test serves after the paste, where the box must
  // be there, and after the undo, where it must be gone.
  const auto isKeyBox = [&](const Grab& grab) {
    return KeyBoxInGrab(grab, item, timeline, 20, keyY);
  };
  Settle();
  {
    Grab grab(palette->GetPalette());
    ASSERT_TRUE(grab.Valid());
    EXPECT_TRUE(isKeyBox(grab));
  }

  EXPECT_EQ(Choose(kItemUndo), 1);
  EXPECT_EQ(GetKeyframe(red, 20), nullptr);
  // Undo takes back the paste alone and leaves the source key in place.
  EXPECT_NE(GetKeyframe(red, 47), nullptr);
  Settle();
  {
    Grab grab(palette->GetPalette());
    ASSERT_TRUE(grab.Valid());
    // The key's removal from the channel doesn't show that the palette was repainted, so the
    // pixels are checked as well.
    EXPECT_FALSE(isKeyBox(grab));
  }

  // Another panel taking the focus takes the frame off.
  views_->SetInputContext(nullptr, nullptr, nullptr);
  // The frame's pixels change with the redraw, so the last check waits for it too.
  Settle();
  EXPECT_TRUE(framed(false));
}

}  // namespace
