// The application started as `vandrel` starts it, on the example workspace, on Qt's offscreen
// platform: what its first viewer pane shows (a grab of the pane's widget) for the first and
// last frames, the next frame, and an edit of the gain with undo.

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <string>
#include <thread>

#include "app/automation_link.h"
#include "app/host_app.h"
#include "app/startup.h"
#include "tests/app/started_app_fixture.h"
#include "platform/kw/env.h"
#include "channels/channel_base.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "render/cache_entry.h"
#include "render/result_desc.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/job.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "viewer/operator_view.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

// The frames the operator views show, as they are handed to the automation client: the
// quality they were rendered at and whether the view counts them final.
struct ShownFrame {
  int32_t quality;
  int32_t final;
};
std::vector<ShownFrame> gShownFrames;

void RecordShownFrame(ZPOperator* op, KWCShdPtr<ZPBitmapCacheEntry> entry, int32_t final) {
  if (entry)
    gShownFrames.push_back({entry->GetCacheID().globalOptions, final});
  HLXDoTransfer(op, std::move(entry), final);
}

class VandrelStartupTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    StartedAppTest::SetUp();
    ASSERT_NE(views_, nullptr);
    pane_ = views_->GetViewerPane(0);
    ASSERT_NE(pane_, nullptr);
    ASSERT_NE(pane_->Gadget(), nullptr);
  }
  void TearDown() override {
    ZPOperatorView::SetFrameTransfer(&HLXDoTransfer);
    gShownFrames.clear();
    StartedAppTest::TearDown();
  }

  // The title the main window shows.
  static std::string MainWindowTitle() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<QMainWindow*>(widget))
        return window->windowTitle().toStdString();
    return "(no main window)";
  }

  // Where document point (x, y) of the current view lies in the grab of the pane's palette.
  void ToGrab(double x, double y, int32_t* gx, int32_t* gy) const {
    pane_->GetView()->DoctoViewCoords(&x, &y);
    *gx = pane_->Gadget()->left + pane_->GetRect().left + static_cast<int32_t>(std::floor(x));
    *gy = pane_->Gadget()->top + pane_->GetRect().top + static_cast<int32_t>(std::floor(y));
  }
  bool InTitle(int32_t gx, int32_t gy) const {
    KWRectT<int32_t> title;
    pane_->GetView()->GetTitleRect(&title);
    const int32_t x = gx - pane_->Gadget()->left - pane_->GetRect().left;
    const int32_t y = gy - pane_->Gadget()->top - pane_->GetRect().top;
    return title.width > 0 && title.height > 0 && x >= title.left - 1 &&
           x <= title.left + title.width && y >= title.top - 1 && y <= title.top + title.height;
  }

  // Every sampled point inside the 640 × 360 image and outside the title shows `colour`.
  ::testing::AssertionResult ShowsImage(const Rgb& colour) const {
    if (!pane_->GetView())
      return ::testing::AssertionFailure() << "the pane shows no view";
    Grab grab(pane_->Gadget()->palette);
    if (!grab.Valid())
      return ::testing::AssertionFailure() << "no grab";
    int32_t checked = 0;
    for (double fy : {0.1, 0.5, 0.9})
      for (double fx : {0.05, 0.5, 0.95}) {
        int32_t gx = 0;
        int32_t gy = 0;
        ToGrab(640 * fx, 360 * fy, &gx, &gy);
        if (!grab.Contains(gx, gy) || InTitle(gx, gy))
          continue;
        ++checked;
        const Rgb shown = grab.At(gx, gy);
        if (!Near(shown, colour))
          return ::testing::AssertionFailure()
                 << Text(shown) << " at " << gx << ", " << gy << " instead of " << Text(colour);
      }
    if (checked < 4)
      return ::testing::AssertionFailure() << "only " << checked << " points in the image";
    return ::testing::AssertionSuccess();
  }
  bool WaitForImage(const Rgb& colour) {
    return RunUntil([&] { return static_cast<bool>(ShowsImage(colour)); });
  }

  ZPOperator* Gain() const {
    const ZPRouteDesc* route = pane_->GetView() ? pane_->GetView()->GetRoute() : nullptr;
    return route ? route->GetOperator() : nullptr;
  }
  ChannelHeader* Channel(ZPOperator* op, const char* path) const {
    ZPChannelFolder* root = op ? op->GetRootChannel() : nullptr;
    KWCString name(path);
    return root ? static_cast<ChannelHeader*>(root->FindChannel(name)) : nullptr;
  }

  ZPViewPane* pane_ = nullptr;
};

TEST_F(VandrelStartupTest, TheFirstPaneShowsTheGainAndFollowsTimeAndEdits) {
  const Rgb frame0{204, 102, 51};
  ASSERT_TRUE(WaitForImage(frame0)) << ShowsImage(frame0).message();

  // The rest of the pane is the window background.
  {
    // The colour the engine paints around a frame: the interface's window colour.
    const uint32_t background = GetEnvKW().windowColor.load();
    const Rgb window{static_cast<int>((background >> 16) & 0xFF),
                     static_cast<int>((background >> 8) & 0xFF), static_cast<int>(background & 0xFF)};
    Grab grab(pane_->Gadget()->palette);
    ASSERT_TRUE(grab.Valid());
    int32_t checked = 0;
    const double outside[][2] = {{-20, 180}, {660, 180}, {320, 380}, {-20, -20}, {660, 380}};
    for (const auto& point : outside) {
      int32_t gx = 0;
      int32_t gy = 0;
      ToGrab(point[0], point[1], &gx, &gy);
      const int32_t px = gx - pane_->Gadget()->left - pane_->GetRect().left;
      const int32_t py = gy - pane_->Gadget()->top - pane_->GetRect().top;
      if (px < 0 || py < 0 || px >= pane_->GetRect().width || py >= pane_->GetRect().height ||
          InTitle(gx, gy))
        continue;
      ++checked;
      EXPECT_TRUE(Near(grab.At(gx, gy), window, 0))
          << Text(grab.At(gx, gy)) << " at " << point[0] << ", " << point[1];
    }
    EXPECT_GE(checked, 2);
  }
  // The pane's title names the operator it shows; the main window's names the workspace.
  EXPECT_NE(pane_->Gadget()->palette->title.find("Gain"), std::string::npos)
      << pane_->Gadget()->palette->title;
  EXPECT_TRUE(RunUntil([] { return MainWindowTitle() == "vandrel - example"; }))
      << MainWindowTitle();

  app_->ActionHandler(kCmdLastFrame, nullptr);
  const Rgb last{26, 77, 128};
  EXPECT_TRUE(WaitForImage(last)) << ShowsImage(last).message();

  app_->ActionHandler(kCmdFirstFrame, nullptr);
  ASSERT_TRUE(WaitForImage(frame0)) << ShowsImage(frame0).message();
  app_->ActionHandler(kCmdNextFrame, nullptr);
  // Frame 1 as the engine renders it for the gain, away from the view.
  ZPOperator* gain = Gain();
  ASSERT_NE(gain, nullptr);
  Rgb frame1{};
  {
    ZPResultDesc request(KWTimeValue{1, 24.0});
    request.SetGlobalOptionsToUse(UIRenderQualityZP());
    request.RequestBitmapPacket();
    gain->GetResult(nullptr, request);
    KWCShdPtr<ZPBitmapCacheEntry> entry = request.GetBitmapPacket();
    ASSERT_TRUE(entry);
    const KWBitmap* bitmap = entry->GetBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->type, kwBitmapRGBA8);
    const uint8_t* p = bitmap->data + (bitmap->height / 2) * bitmap->rowBytes + 4 * (bitmap->width / 2);
    frame1 = {p[0], p[1], p[2]};
  }
  EXPECT_FALSE(Near(frame1, frame0, 1)) << Text(frame1);
  EXPECT_TRUE(WaitForImage(frame1)) << ShowsImage(frame1).message();

  // An edit of the gain's red key at frame 0, as a palette's slider makes it: interactive
  // changes inside one undo sequence, then the final value.
  app_->ActionHandler(kCmdFirstFrame, nullptr);
  ASSERT_TRUE(WaitForImage(frame0)) << ShowsImage(frame0).message();
  ChannelHeader* red = Channel(gain, "Red Gain");
  ASSERT_NE(red, nullptr);
  ZPUndoManager* undo = app_->GetUndoManager();
  ASSERT_NE(undo, nullptr);
  // The view stands at its lowest quality level, as after renders that overran their budget:
  // the interactive changes show reduced-quality frames, and the final value must come back
  // at full quality.
  auto* view = dynamic_cast<ZPOperatorView*>(pane_->GetView());
  ASSERT_NE(view, nullptr);
  view->SetDegradationLevel(3);
  ZPOperatorView::SetFrameTransfer(&RecordShownFrame);
  undo->StartUndoSequence();
  static_cast<ZPChannelBase*>(red)->AddChannelToUndo("Red Gain", 0);
  for (double value : {0.9, 0.7, 0.5}) {
    NewInsertKeyframe(red, 0, value);
    gain->ChannelChanged(red, value == 0.5 ? 1 : 0);
    app_->GetNotificationManager().ProcessNotifications();
    app_->PumpMessages();
  }
  undo->EndUndoSequence("Red Gain");
  app_->GetNotificationManager().ProcessNotifications();
  const Rgb edited{102, 102, 51};
  EXPECT_TRUE(WaitForImage(edited)) << ShowsImage(edited).message();
  ASSERT_FALSE(gShownFrames.empty());
  EXPECT_LT(gShownFrames.front().quality, 9) << "the interactive frames were not reduced";
  EXPECT_EQ(gShownFrames.front().final, 0);
  const auto atFullQuality = [] {
    return !gShownFrames.empty() && gShownFrames.back().quality == 9 &&
           gShownFrames.back().final == 1;
  };
  EXPECT_TRUE(RunUntil(atFullQuality))
      << "the last frame shown: quality " << gShownFrames.back().quality << ", final "
      << gShownFrames.back().final;
  EXPECT_TRUE(ShowsImage(edited)) << ShowsImage(edited).message();

  undo->Undo();
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_TRUE(WaitForImage(frame0)) << ShowsImage(frame0).message();
}

}  // namespace
