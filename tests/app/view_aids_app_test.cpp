// The running application (`vandrel` on the example workspace, Qt's offscreen platform): the
// rulers and the grid chosen from the View menu appear over the gain's frame; a drag out of
// the left ruler leaves a guide where it was released, and Edit › Undo takes it away again.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "app/host_app.h"
#include "core/preference_manager.h"
#include "platform/kw/menu.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/ruler.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

// Menu items: View › Show Grid and Show Rulers, Edit › Undo.
constexpr int32_t kShowGridItem = 9983;
constexpr int32_t kShowRulersItem = 9992;
constexpr int32_t kUndoItem = 201;

Rgb FromColour(uint32_t c) {
  return {static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
          static_cast<int>(c & 0xFF)};
}

class ViewAidsAppTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    StartedAppTest::SetUp();
    ASSERT_NE(views_, nullptr);
    ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
    view_ = views_->GetCurrentView();
    pane_ = view_->GetPane();
    ASSERT_NE(pane_, nullptr);
    ASSERT_NE(pane_->Gadget(), nullptr);
  }

  // A view pixel in the pane palette's coordinates.
  int32_t PaletteX(int32_t vx) const { return pane_->Gadget()->left + pane_->GetRect().left + vx; }
  int32_t PaletteY(int32_t vy) const { return pane_->Gadget()->top + pane_->GetRect().top + vy; }
  Rgb At(const Grab& grab, int32_t vx, int32_t vy) const {
    return grab.At(PaletteX(vx), PaletteY(vy));
  }
  // Some pixel of view column vx between rows y0 and y1 (either of two, for stippled lines)
  // shows `colour`.
  bool ColumnShows(const Grab& grab, int32_t vx, int32_t vy, const Rgb& colour) const {
    return Near(At(grab, vx, vy), colour) || Near(At(grab, vx, vy + 1), colour);
  }
  void Choose(int32_t item) {
    KWMenu* menu = FindMenuItemKW(item);
    ASSERT_NE(menu, nullptr) << item;
    EXPECT_EQ(ChooseMenuItemKW(menu), 1) << item;
  }

  ZPView* view_ = nullptr;
  ZPViewPane* pane_ = nullptr;
};

TEST_F(ViewAidsAppTest, RulersGridAndADraggedGuideOverTheGain) {
  const Rgb gain{204, 102, 51};
  const auto showsGain = [&] {
    Grab grab(views_->GetPanePalette(0));
    double x = 320;
    double y = 180;
    view_->DoctoViewCoords(&x, &y);
    return grab.Valid() && Near(At(grab, static_cast<int32_t>(x), static_cast<int32_t>(y)), gain);
  };
  ASSERT_TRUE(RunUntil(showsGain));

  ASSERT_FALSE(view_->GetRuler()->GetShow());
  ASSERT_FALSE(view_->GetGrid()->GetShow());
  Choose(kShowRulersItem);
  Choose(kShowGridItem);
  ASSERT_TRUE(view_->GetRuler()->GetShow());
  ASSERT_TRUE(view_->GetGrid()->GetShow());

  // The bands: base lines in the ink on row and column 15, the background above them.
  const Rgb ink = FromColour(ResolveColorKW(KWPen(kKWPenDarkText)));
  const Rgb background = FromColour(ResolveColorKW(KWPen(kKWPenWindowBackground)));
  const Rgb gridColour = FromColour(*app_->GetPreferenceManager()->VerticalGridColor & 0xFFFFFF);
  // A main grid line at document x 100, inside the frame, solid in the default style.
  double gx = 100;
  double gy = 181;
  view_->DoctoViewCoords(&gx, &gy);
  const auto aidsShown = [&] {
    Grab grab(views_->GetPanePalette(0));
    if (!grab.Valid())
      return false;
    for (int32_t x : {40, 120, 300})
      if (!Near(At(grab, x, 15), ink) || !Near(At(grab, 15, x / 3 + 20), ink))
        return false;
    if (!Near(At(grab, 3, 3), background))
      return false;
    const int32_t column = static_cast<int32_t>(gx);
    return Near(At(grab, column, static_cast<int32_t>(gy)), gridColour) ||
           Near(At(grab, column - 1, static_cast<int32_t>(gy)), gridColour) ||
           Near(At(grab, column + 1, static_cast<int32_t>(gy)), gridColour);
  };
  EXPECT_TRUE(RunUntil(aidsShown));

  // A press in the left band dragged to view x 200 and released there.
  KWPalette* palette = views_->GetPanePalette(0);
  ASSERT_NE(palette, nullptr);
  const int32_t row = 150;
  InjectPointerKW(palette, kKWPointerPress, PaletteX(6), PaletteY(row), kKWQualLeft);
  for (int32_t x : {40, 120, 200})
    InjectPointerKW(palette, kKWPointerMove, PaletteX(x), PaletteY(row), kKWQualLeft);
  InjectPointerKW(palette, kKWPointerRelease, PaletteX(200), PaletteY(row), 0);
  ZPGuides* guides = view_->GetGuides();
  ASSERT_EQ(guides->GetVerticalGuideList().size(), 1u);
  double dx = 200;
  double dy = row;
  view_->ViewtoDocCoords(&dx, &dy);
  EXPECT_NEAR(guides->GetVerticalGuideList().front(), dx, 1e-9);
  EXPECT_TRUE(guides->GetShow());
  const Rgb guideColour = FromColour(*app_->GetPreferenceManager()->GuidesColor & 0xFFFFFF);
  const auto guideShown = [&](bool shown) {
    return [&, shown] {
      Grab grab(views_->GetPanePalette(0));
      return grab.Valid() && ColumnShows(grab, 200, 250, guideColour) == shown;
    };
  };
  EXPECT_TRUE(RunUntil(guideShown(true)));

  Choose(kUndoItem);
  EXPECT_TRUE(guides->GetVerticalGuideList().empty());
  EXPECT_TRUE(RunUntil(guideShown(false)));
}

}  // namespace
