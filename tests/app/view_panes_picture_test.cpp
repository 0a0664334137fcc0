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

struct Rgb {
  int r;
  int g;
  int b;
};

bool Near(const Rgb& a, const Rgb& b) {
  return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}

std::string Text(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
         ")";
}

class Grab {
 public:
  explicit Grab(KWPalette* palette) : bitmap_(palette ? GrabPaletteKW(palette) : nullptr) {}
  ~Grab() { FreeNativeBitmapKW(bitmap_); }
  Grab(const Grab&) = delete;
  Grab& operator=(const Grab&) = delete;

  bool Contains(int32_t x, int32_t y) const {
    return bitmap_ && x >= 0 && y >= 0 && x < bitmap_->width && y < bitmap_->height;
  }
  // 32-bit pixels are stored blue, green, red.
  Rgb At(int32_t x, int32_t y) const {
    const uint8_t* p = bitmap_->bits + static_cast<size_t>(y) * bitmap_->rowBytes + 4 * x;
    return {p[2], p[1], p[0]};
  }

 private:
  KWNativeBitmap* bitmap_;
};

class ViewPanesPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vandrel-panes-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    Remember("VANDREL_APP_DIR", VANDREL_APP_DIR);
    Remember("XDG_CONFIG_HOME", folder_.c_str());
    const std::string workspace = std::string(VANDREL_SOURCE_DIR) + "/data/examples/example.vwk";
    // An application started before in this process left its menus, which bind its key
    // sections, and the tick switch it turned off while going.
    ClearMenuBarKW();
    GetEnvKW().tickSwitch = 1;
    const char* argv[] = {"vandrel", workspace.c_str()};
    startup_ = StartVandrelZP(2, argv);
    ASSERT_NE(startup_.app, nullptr);
    ASSERT_FALSE(startup_.headless);
    app_ = startup_.app.get();
    views_ = app_->GetViewManager();
    ASSERT_NE(views_->GetPane(0), nullptr);
  }
  void TearDown() override {
    if (app_)
      app_->CleanUp();
    startup_.app.reset();
    ClearMenuBarKW();
    GetEnvKW().tickSwitch = 1;
    for (auto& [name, value] : saved_) {
      if (value.has_value())
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    std::filesystem::remove_all(folder_);
  }

  void Remember(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value, 1);
  }

  bool RunUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      app_->PumpMessages();
      RunJobsKW();
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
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

  std::string folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  ZPStartup startup_;
  ZPHostApp* app_ = nullptr;
  ZPViewManager* views_ = nullptr;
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
