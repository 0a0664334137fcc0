// The application as `vandrel` starts it on the example workspace (Qt's offscreen platform):
// the first monitor laid out as two panes side by side, each showing the gain; the footage
// shown in the right pane beside the gain at the last frame; back to one pane with the current
// view's zoom and pan kept. Checked on grabs of the pane palette.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/host_app.h"
#include "app/startup.h"
#include "tests/app/started_app_fixture.h"
#include "core/notification_manager.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "platform/kw/env.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/job.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

class ViewPanesPictureTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    StartedAppTest::SetUp();
    ASSERT_NE(views_, nullptr);
    ASSERT_NE(views_->GetPane(0), nullptr);
  }

  // The colour at the centre of the 640 × 360 image the pane's view shows, in a grab of the
  // monitor's pane palette.
  ::testing::AssertionResult Centre(uint32_t index, const Rgb& colour) const {
    ZPViewPane* pane = views_->GetPane(index);
    ZPView* view = pane ? pane->GetView() : nullptr;
    if (!view)
      return ::testing::AssertionFailure() << "pane " << index << " shows no view";
    Grab grab(views_->GetPanePalette(0));
    double x = 320;
    double y = 180;
    view->DoctoViewCoords(&x, &y);
    const int32_t gx = pane->Gadget()->left + pane->GetRect().left + static_cast<int32_t>(x);
    const int32_t gy = pane->Gadget()->top + pane->GetRect().top + static_cast<int32_t>(y);
    if (!grab.Contains(gx, gy))
      return ::testing::AssertionFailure() << "no grab at " << gx << ", " << gy;
    const Rgb shown = grab.At(gx, gy);
    if (!Near(shown, colour))
      return ::testing::AssertionFailure()
             << "pane " << index << " shows " << Text(shown) << " instead of " << Text(colour);
    return ::testing::AssertionSuccess();
  }
  bool WaitFor(uint32_t index, const Rgb& colour) {
    return RunUntil([&] { return static_cast<bool>(Centre(index, colour)); });
  }

};

TEST_F(ViewPanesPictureTest, TwoPanesShowTheGainThenTheFootageBesideIt) {
  const Rgb gain0{204, 102, 51};
  ASSERT_TRUE(WaitFor(0, gain0)) << Centre(0, gain0).message();
  ZPView* current = views_->GetCurrentView();
  ASSERT_NE(current, nullptr);

  views_->SetupPanes(2, 0);
  ZPViewPane* left = views_->GetPane(0);
  ZPViewPane* right = views_->GetPane(1);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(views_->GetPane(2), nullptr);
  EXPECT_EQ(left->GetView(), current);
  EXPECT_EQ(views_->GetCurrentPane(), left);
  // Side by side: the same top and height, the right one starting where the left one ends.
  EXPECT_EQ(right->Gadget()->top, left->Gadget()->top);
  EXPECT_EQ(right->Gadget()->height, left->Gadget()->height);
  EXPECT_EQ(right->Gadget()->left, left->Gadget()->left + left->Gadget()->width);
  EXPECT_TRUE(WaitFor(0, gain0)) << Centre(0, gain0).message();
  EXPECT_TRUE(WaitFor(1, gain0)) << Centre(1, gain0).message();

  // The footage (the gain's input) in the right pane at the last frame, beside the gain.
  app_->ActionHandler(kCmdLastFrame, nullptr);
  ZPOperator* gain = current->GetRoute() ? current->GetRoute()->GetOperator() : nullptr;
  ASSERT_NE(gain, nullptr);
  List& inputs = gain->GetInputs();
  MinNode* first = inputs.lh_Head.ln_Succ;
  ASSERT_TRUE(first && first->ln_Succ);
  ZPOperator* footage = ZPOperatorReference::FromLink(first)->GetOperator();
  ASSERT_NE(footage, nullptr);
  std::unique_ptr<ZPRouteDesc> route(app_->GetRouteManager()->CreateEasyRoute(footage));
  ASSERT_NE(route, nullptr);
  views_->ShowOperatorInPane(route.get(), right, 0, 0, false);
  // As a command of the application ends.
  app_->GetNotificationManager().ProcessNotifications();
  const Rgb footage47{51, 153, 255};
  const Rgb gain47{26, 77, 128};
  EXPECT_TRUE(WaitFor(1, footage47)) << Centre(1, footage47).message();
  EXPECT_TRUE(WaitFor(0, gain47)) << Centre(0, gain47).message();
  ASSERT_NE(right->GetView(), nullptr);
  char title[256] = {};
  right->GetView()->GetTitle(title, 255);
  EXPECT_NE(std::string(title).find("Footage"), std::string::npos) << title;
  EXPECT_EQ(views_->GetCurrentView(), current);

  // Back to one pane: the current view keeps its zoom and pan.
  left->SetZoom(0.5);
  left->SetPan(12.0, -8.0);
  views_->SetupPanes(1, 0);
  ZPViewPane* only = views_->GetPane(0);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(views_->GetPane(1), nullptr);
  EXPECT_EQ(only->GetView(), current);
  EXPECT_EQ(views_->GetCurrentView(), current);
  EXPECT_EQ(only->GetZoom(), 0.5);
  double x = 0;
  double y = 0;
  only->GetPan(&x, &y);
  EXPECT_EQ(x, 12.0);
  EXPECT_EQ(y, -8.0);
  EXPECT_TRUE(WaitFor(0, gain47)) << Centre(0, gain47).message();
}

}  // namespace
