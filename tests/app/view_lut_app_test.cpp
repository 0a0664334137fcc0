// The application as `vandrel` starts it (Qt's offscreen platform) on the example workspace with
// three view-LUT records added and its pane on slot 3, a film look: the pane shows the gain's
// frame 0 through the film-look curves; the View menu's first LUT shows red through gamma 2.2,
// and no LUT shows the gain's own colour. Checked on grabs of the main window's client area.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "display/bit_depth_lut.h"
#include "display/bit_depth_params.h"
#include "display/view_lut.h"
#include "platform/kw/menu.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

// The gain's colour at frame 0 (the footage's colour through the gain), 8 bits.
constexpr Rgb kGain = {204, 102, 51};
// Menu items of the View menu's display-LUT submenu: no LUT, then slots 1-5.
constexpr int32_t kItemUseNoLut = 225;

std::string Records() {
  std::string text =
      "ViewLUTSettings 1 0 2.2 1 1 off 1 1 1 on 0 0 0 on 0 0 0 on 0 1 \"\"\n"
      "ViewLUTSettings 3 1 1 1 1 on 1 1 1 on 0 0 0 on 0.25 0 -0.25 off 1 2 \"\"\n"
      "ViewLUTSettings 5 2 1 1 1 on 1 1 1 on 0 0 0 on 0 0 0 on 0 1 \"ramp.lut\"\n";
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t start = 0; start < 1024; start += 64) {
      text += "ViewLUTMap 5 " + std::to_string(c) + " 1023 " + std::to_string(start);
      for (int32_t i = start; i < start + 64; ++i)
        text += " " + std::to_string(255 - i / 4);
      text += "\n";
    }
  return text + "SetCurrentView 0\nViewLut 3\n";
}

class ViewLutAppTest : public started_app::StartedAppTest {
 protected:
  std::string Workspace() override {
    std::ifstream in(std::string(VANDREL_SOURCE_DIR) + "/data/examples/example.vwk",
                     std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = folder_ + "/example-luts.vwk";
    std::ofstream(path, std::ios::binary) << text << "\n" << Records();
    return path;
  }

  // What slot `slot` makes of the gain's colour, as the display renderer of 8-bit sources
  // looks it up.
  Rgb Through(int32_t slot) const {
    const ZPViewLut* lut = views_->GetDisplayLut(slot);
    if (!lut)
      return {-1, -1, -1};
    auto table = std::make_unique<SingleBasicLUT<unsigned char, unsigned char, 256>>();
    const int source[3] = {kGain.r, kGain.g, kGain.b};
    int shown[3];
    for (int32_t c = 0; c < 3; ++c) {
      table->Build(*lut->GetParams(), c, 0.0);
      shown[c] = table->Lookup(static_cast<unsigned char>(source[c]));
    }
    return {shown[0], shown[1], shown[2]};
  }

  // The colour at the centre of the 640 × 360 image pane 0 shows, in a grab of the main
  // window's client area.
  ::testing::AssertionResult Centre(const Rgb& colour) const {
    ZPViewPane* pane = views_->GetPane(0);
    ZPView* view = pane ? pane->GetView() : nullptr;
    const KWWindow* container = views_->GetPaneContainer(0);
    if (!view || !container)
      return ::testing::AssertionFailure() << "pane 0 shows no view";
    Grab grab(GrabAppClientAreaKW());
    double x = 320;
    double y = 180;
    view->DoctoViewCoords(&x, &y);
    const int32_t gx = container->rect.left + pane->Gadget()->left + pane->GetRect().left +
                       static_cast<int32_t>(x);
    const int32_t gy = container->rect.top + pane->Gadget()->top + pane->GetRect().top +
                       static_cast<int32_t>(y);
    if (!grab.Contains(gx, gy))
      return ::testing::AssertionFailure() << "no grab at " << gx << ", " << gy;
    const Rgb shown = grab.At(gx, gy);
    if (!Near(shown, colour))
      return ::testing::AssertionFailure()
             << "pane 0 shows " << Text(shown) << " instead of " << Text(colour);
    return ::testing::AssertionSuccess();
  }
  bool WaitFor(const Rgb& colour) {
    return RunUntil([&] { return static_cast<bool>(Centre(colour)); });
  }
};

TEST_F(ViewLutAppTest, ThePaneShowsThroughItsSlotAndTheMenuSwitchesSlots) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  for (int32_t slot : {1, 3, 5})
    ASSERT_NE(views_->GetDisplayLut(slot), nullptr) << slot;
  EXPECT_EQ(views_->GetDisplayLut(3)->GetMethod(), ZPViewLut::kFilmLook);
  EXPECT_EQ(views_->GetDisplayLut(5)->GetMethod(), ZPViewLut::kImported);
  ZPView* view = views_->GetPane(0)->GetView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetLut(), 3);

  const Rgb film = Through(3);
  // The film look is no identity: the check below sees the curves.
  EXPECT_FALSE(Near(film, kGain, 3)) << Text(film);
  EXPECT_TRUE(WaitFor(film)) << Centre(film).message();

  // The menu bar is brought up to date as it opens.
  views_->UpdateMenu();
  KWMenu* first = FindMenuItemKW(kItemUseNoLut + 1);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->checked);
  EXPECT_EQ(ChooseMenuItemKW(first), 1);
  EXPECT_EQ(view->GetLut(), 1);
  const Rgb gamma = Through(1);
  EXPECT_NE(gamma.r, kGain.r);
  EXPECT_EQ(gamma.g, kGain.g);
  EXPECT_EQ(gamma.b, kGain.b);
  EXPECT_TRUE(WaitFor(gamma)) << Centre(gamma).message();

  views_->UpdateMenu();
  EXPECT_TRUE(FindMenuItemKW(kItemUseNoLut + 1)->checked);
  KWMenu* none = FindMenuItemKW(kItemUseNoLut);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(ChooseMenuItemKW(none), 1);
  EXPECT_EQ(view->GetLut(), 0);
  EXPECT_TRUE(WaitFor(kGain)) << Centre(kGain).message();
}

}  // namespace
