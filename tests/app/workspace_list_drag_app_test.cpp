// The running application (`vandrel` on the example workspace, Qt's offscreen platform): in
// the workspace list, a drag of Gain's "Red Gain" value to the right raises it at the current
// frame, and undo restores it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/route_desc.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/menu.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "timeline/fold_entry_list_gad.h"
#include "viewer/view_manager.h"

namespace {

class WorkspaceListDragAppTest : public started_app::StartedAppTest {};

TEST_F(WorkspaceListDragAppTest, DraggingRedGainRightRaisesItAndUndoRestoresIt) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  WSListPalette* palette = views_->GetWorkspaceListPalette();
  ASSERT_NE(palette, nullptr);
  if (!palette->IsVisible()) {
    EXPECT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  }
  ASSERT_TRUE(RunUntil([&] {
    return palette->IsVisible() && palette->GetListGadget() != nullptr &&
           palette->GetListGadget()->GetItem() != nullptr;
  }));
  // Every channel shown (the detail menu's third item): the list starts with operators only.
  palette->ChooseDetailItem(3);
  ZPFoldEntryListGad* gadget = palette->GetListGadget();
  ZPFoldEntryListManager* manager = palette->GetListManager();
  for (int32_t round = 0; round < 20; ++round) {
    app_->PumpMessages();
    RunJobsKW();
  }

  // Gain's rows unfolded down to "Red Gain", scrolled to the top of the list.
  ZPFoldEntry* red = nullptr;
  for (int32_t pass = 0; pass < 4 && red == nullptr; ++pass) {
    manager->UnfoldAll();
    for (int32_t row = 0; row < manager->UnfoldedCount(); ++row)
      if (manager->GetList()->GetEntryName(manager->GetEntry(row)) == "Red Gain")
        red = manager->GetEntry(row);
  }
  ASSERT_NE(red, nullptr);
  gadget->SetTopEntry(manager->GetEntryIndex(red), true);
  ChannelHeader* channel = red->GetChannel();
  ASSERT_NE(channel, nullptr);
  ASSERT_NE(channel->info, nullptr);
  ZPRouteDesc* route = red->GetRouteDesc();
  const double frame = route ? route->GetCurrentFrame() : CurrentFrameZP();
  const int32_t key = static_cast<int32_t>(std::floor(frame + 1e-9));
  const double before = GetChannelValue(channel, frame, 1);

  KWCDrawInfo info(gadget->GetItem());
  ZPFoldEntryListGad::LineInfo line;
  ASSERT_TRUE(gadget->GetLineInfo(&info, red, &line, false));
  ASSERT_GT(line.value.width, 0);
  KWItem* item = gadget->GetItem();
  const int32_t x = item->left + line.value.left + 2;
  const int32_t y = item->top + line.value.top + gadget->GetRowHeight() / 2;
  KWPalette* window = palette->GetPalette();
  InjectPointerKW(window, kKWPointerPress, x, y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerMove, x + 10, y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, x + 10, y, kKWQualLeft);

  const double after = GetChannelValue(channel, frame, 1);
  EXPECT_GT(after, before);
  EXPECT_NEAR(after, std::min(before + 10 * channel->info->step, channel->info->max), 1e-6);
  EXPECT_NE(GetKeyframe(channel, key), nullptr) << "keyed at frame " << key;
  EXPECT_TRUE(manager->IsEntrySelected(red));

  UndoManagerZP()->Undo();
  EXPECT_NEAR(GetChannelValue(channel, frame, 1), before, 1e-6);
}

}  // namespace
