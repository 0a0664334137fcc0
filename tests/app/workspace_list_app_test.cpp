// The running application (`vandrel` on the example workspace, Qt's offscreen platform): the
// Window menu's Workspace item opens the workspace list, which shows the example's operators
// as rows with their names and fold triangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/menu.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "timeline/fold_entry_list_gad.h"
#include "viewer/view_manager.h"

namespace {

using started_app::Grab;
using started_app::Rgb;

class WorkspaceListAppTest : public started_app::StartedAppTest {};

// Pixels of the rectangle (in the grab, offset by the item's place) that differ from `colour`.
int32_t Ink(const Grab& grab, const KWItem* item, const KWRectT<int32_t>& r, uint32_t colour) {
  const Rgb background{int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF)};
  int32_t ink = 0;
  for (int32_t y = r.top + 2; y < r.top + r.height - 1; ++y)
    for (int32_t x = r.left; x < r.left + r.width; ++x) {
      const int32_t gx = item->left + x;
      const int32_t gy = item->top + y;
      if (grab.Contains(gx, gy) && !started_app::Near(grab.At(gx, gy), background, 8))
        ++ink;
    }
  return ink;
}

TEST_F(WorkspaceListAppTest, TheWindowMenuOpensTheListOfTheExample) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  WSListPalette* palette = views_->GetWorkspaceListPalette();
  ASSERT_NE(palette, nullptr);
  KWMenu* item = palette->GetMenuItem();
  ASSERT_NE(item, nullptr);
  // The palette opens with the application; the item closes it, and opens it again.
  if (palette->IsVisible()) {
    EXPECT_EQ(ChooseMenuItemKW(item), 1);
    EXPECT_FALSE(palette->IsVisible());
  }
  EXPECT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  ASSERT_TRUE(RunUntil([&] {
    return palette->IsVisible() && palette->GetListGadget() != nullptr &&
           palette->GetListGadget()->GetItem() != nullptr;
  }));
  // Every channel shown (the detail menu's third item): the list starts with operators only.
  palette->ChooseDetailItem(3);
  ZPFoldEntryListGad* gadget = palette->GetListGadget();
  ZPFoldEntryListManager* manager = palette->GetListManager();
  KWItem* list = gadget->GetItem();
  // The redraws the opened window asks for.
  for (int32_t round = 0; round < 20; ++round) {
    app_->PumpMessages();
    RunJobsKW();
  }

  // One row per operator of the example (with Gain's channels unfolded below it).
  std::vector<std::string> names;
  int32_t gainRow = -1;
  for (int32_t row = 0; row < manager->UnfoldedCount(); ++row) {
    names.push_back(manager->GetList()->GetEntryName(manager->GetEntry(row)));
    if (names.back() == "Gain")
      gainRow = row;
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "Gain"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Footage"), 1);
  ASSERT_GE(gainRow, 0);

  // The Workspace window's rows share one background: drawing keeps it unstriped.
  EXPECT_EQ(gadget->GetBackgroundColor(0), gadget->GetBackgroundColor(1));
  Grab grab(palette->GetPalette());
  ASSERT_TRUE(grab.Valid());
  KWCDrawInfo info(list);
  for (int32_t row = 0; row < manager->UnfoldedCount(); ++row) {
    ZPFoldEntryListGad::LineInfo line;
    ASSERT_TRUE(gadget->GetLineInfo(&info, manager->GetEntry(row), &line, false));
    EXPECT_GT(Ink(grab, list, line.name, gadget->GetBackgroundColor(row & 1)), 0) << names[row];
  }

  // Gain is unfolded: the unfolded triangle, in its tint, at the fold box (an opaque pixel of
  // the icon's middle).
  ZPFoldEntryListGad::LineInfo gain;
  ASSERT_TRUE(gadget->GetLineInfo(&info, manager->GetEntry(gainRow), &gain, false));
  ASSERT_GT(gain.fold.width, 0);
  const uint32_t tint = ShadeColorKW(KWPen(kKWPenDarkText), 0.7);
  const Rgb want{int((tint >> 16) & 0xFF), int((tint >> 8) & 0xFF), int(tint & 0xFF)};
  const Rgb got = grab.At(list->left + gain.fold.left + 1 + 5, list->top + gain.fold.top + 4);
  EXPECT_TRUE(started_app::Near(got, want))
      << started_app::Text(got) << " " << started_app::Text(want);
}

}  // namespace
