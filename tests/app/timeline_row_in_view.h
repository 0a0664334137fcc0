#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "document/fold_entry_list_manager.h"
#include "platform/kw/menu.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "viewer/view_manager.h"

class ChannelHeader;

// The Timeline palette as the tests of a started application look at it: shown, every row
// unfolded and one channel's row scrolled into view.
struct TimelineRowInView {
  TLTimelinePalette* palette = nullptr;
  TLTimelineGadget* gadget = nullptr;
  ZPFoldEntryListGad* list = nullptr;
  ZPFoldEntryListManager* rows = nullptr;
  ZPFoldEntry* row = nullptr;
  // The row's place among the rows shown.
  int32_t visibleRow = -1;
};

// Shows the palette through its Window menu item when it is hidden, waits (`runUntil`, the
// fixture's RunUntil) until its time bars are drawn, unfolds the rows and scrolls `channel`'s
// row into view. A failure is fatal to the caller: check HasFatalFailure() after the call.
inline void ShowTimelineRow(ZPViewManager* views, Timeline* timeline, ChannelHeader* channel,
                            const std::function<bool(const std::function<bool()>&)>& runUntil,
                            TimelineRowInView* out) {
  ASSERT_NE(timeline, nullptr);
  TLTimelinePalette* palette = views->GetTimelinePalette();
  ASSERT_NE(palette, nullptr);
  if (!palette->IsVisible()) {
    EXPECT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  }
  ASSERT_TRUE(runUntil([&] {
    return palette->IsVisible() && palette->GetTimelineGadget() != nullptr &&
           palette->GetTimelineGadget()->GetBitmap() != nullptr;
  }));
  out->palette = palette;
  out->gadget = palette->GetTimelineGadget();
  out->list = palette->GetListGadget();
  out->rows = timeline->GetListManager();
  out->rows->UnfoldAll();
  out->row = out->rows->FindEntry(channel, static_cast<ZPFoldEntry*>(nullptr));
  ASSERT_NE(out->row, nullptr);
  const int32_t index = out->rows->GetEntryIndex(out->row);
  if (index >= out->list->GetVisibleRows())
    out->list->SetTopEntry(index - 1, true);
  out->visibleRow = index - out->list->TopEntry();
  ASSERT_GE(out->visibleRow, 0);
  ASSERT_LT(out->visibleRow, out->list->GetVisibleRows());
}

// Whether `grab` (of the Timeline palette) shows a key box at `frame` on the row whose key line
// lies at `keyY` in the palette: both upright sides of the box whole, in the key or the
// selected key colour, inside the time area. The dotted line joining a row's keys crosses the
// key line only, and its dots can fall on both sides' columns there, so the key line alone
// would show boxes that are not there.
inline bool KeyBoxInGrab(const started_app::Grab& grab, const KWItem* timeItem,
                         const Timeline* timeline, int32_t frame, int32_t keyY) {
  if (!grab.Valid())
    return false;
  const int32_t x = frame_to_pixel_rounded(timeline, frame);
  const started_app::Rgb key = started_app::ToRgb(GetIndexedColorKW(23));
  const started_app::Rgb selectedKey = started_app::ToRgb(GetIndexedColorKW(24));
  for (const int32_t dx : {-3, 3}) {
    if (x + dx < timeline->timeAreaLeft ||
        x + dx >= timeline->timeAreaLeft + timeline->timeAreaWidth)
      return false;
    const int32_t gx = timeItem->left + timeline->leftMargin + x + dx;
    for (int32_t dy = -3; dy <= 3; ++dy) {
      if (!grab.Contains(gx, keyY + dy))
        return false;
      const started_app::Rgb seen = grab.At(gx, keyY + dy);
      if (!started_app::Near(seen, key, 2) && !started_app::Near(seen, selectedKey, 2))
        return false;
    }
  }
  return true;
}
