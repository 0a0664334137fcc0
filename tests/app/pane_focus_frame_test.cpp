// The application as `vandrel` starts it on the example workspace (Qt's offscreen platform):
// with the first monitor laid out as two panes, the current pane wears the two-pixel focus
// frame and the other does not. Checked on a grab of the main window's client area.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/kw/env.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

class PaneFocusFrameTest : public started_app::StartedAppTest {
 protected:
  // The frame's colour on the scheme the application started with.
  static Rgb FrameColour() {
    const uint32_t rgb = GetEnvKW().windowColor.load() < 0x808080 ? 0xFFFFFFu
                                                                 : GetStylePenKW(kKWPenDarkText);
    return {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
            static_cast<int>(rgb & 0xFF)};
  }
  // Whether the pane's two outer rings show `colour` at the middle of each side, in a grab of
  // the client area.
  ::testing::AssertionResult Framed(ZPViewPane* pane, const Rgb& colour) const {
    const KWWindow* container = views_->GetPaneContainer(0);
    const KWItem* gadget = pane ? pane->Gadget() : nullptr;
    if (!container || !gadget)
      return ::testing::AssertionFailure() << "no pane container or gadget";
    Grab grab(GrabAppClientAreaKW());
    const int32_t left = container->rect.left + gadget->left;
    const int32_t top = container->rect.top + gadget->top;
    const int32_t w = gadget->width;
    const int32_t h = gadget->height;
    for (int32_t ring = 0; ring < 2; ++ring) {
      const std::pair<int32_t, int32_t> points[] = {{left + w / 2, top + ring},
                                                    {left + w / 2, top + h - 1 - ring},
                                                    {left + ring, top + h / 2},
                                                    {left + w - 1 - ring, top + h / 2}};
      for (auto [x, y] : points) {
        if (!grab.Contains(x, y))
          return ::testing::AssertionFailure() << "no grab at " << x << ", " << y;
        if (!Near(grab.At(x, y), colour))
          return ::testing::AssertionFailure() << Text(grab.At(x, y)) << " at " << x << ", " << y;
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(PaneFocusFrameTest, OnlyTheCurrentOfTwoPanesWearsTheFrame) {
  ASSERT_NE(views_, nullptr);
  views_->SetupPanes(2, 0);
  ZPViewPane* left = views_->GetPane(0);
  ZPViewPane* right = views_->GetPane(1);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  ASSERT_EQ(views_->GetCurrentPane(), left);
  const Rgb frame = FrameColour();
  EXPECT_TRUE(RunUntil([&] { return static_cast<bool>(Framed(left, frame)); }))
      << Framed(left, frame).message();
  EXPECT_FALSE(Framed(right, frame));
}

}  // namespace
