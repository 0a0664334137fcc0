// Tracking in the application as `vandrel` starts it (Qt's offscreen platform) on the
// moving-square workspace of the tracking tests' application folder: the square tracked
// forward through the tracker palette's operations with the point picker's context on the
// shift's "Anchor", and the shift's "Target" held at the anchor's frame-0 value, the viewer
// pane shows the square at frame 12 where it shows it at frame 0.

#include <gtest/gtest.h>

#include <QAbstractButton>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "channels/point_channel.h"
#include "core/preference_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/picture_compare.h"
#include "tests/support/qt_input.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"
#include "viewer/point_picker_tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

using started_app::Grab;
using started_app::Rgb;

// The square's centre at frame 0, and half the side of the window looked at around it.
constexpr double kSquareX = 60.0;
constexpr double kSquareY = 50.0;
constexpr double kWindow = 26.0;

class TrackerAppTest : public started_app::StartedAppTest {
 protected:
  std::string AppDir() override { return TrackingAppDir(); }
  std::string Workspace() override { return TrackingAppDir() + "/moving_square.vwk"; }
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(views_, nullptr);
    pane_ = views_->GetPane(0);
    ASSERT_NE(pane_, nullptr);
    ASSERT_NE(pane_->Gadget(), nullptr);
    view_ = views_->GetCurrentView();
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(view_->GetRoute(), nullptr);
    shift_ = view_->GetRoute()->GetOperator();
    ASSERT_NE(shift_, nullptr);
    ZPChannelFolder* root = shift_->GetRootChannel();
    ASSERT_NE(root, nullptr);
    anchor_ = dynamic_cast<ZPChannel2DPoint*>(root->FindChannel(KWCString("Anchor")));
    target_ = dynamic_cast<ZPChannel2DPoint*>(root->FindChannel(KWCString("Target")));
    ASSERT_NE(anchor_, nullptr) << "the view does not show the anchor shift";
    ASSERT_NE(target_, nullptr);
  }

  // Where a document point of the view lies in the pane palette's grab.
  std::pair<double, double> PalettePoint(double x, double y) const {
    view_->DoctoViewCoords(&x, &y);
    return {pane_->Gadget()->left + pane_->GetRect().left + x,
            pane_->Gadget()->top + pane_->GetRect().top + y};
  }
  // The brightness-weighted centre, in grab pixels, of what the pane shows around the
  // square's frame-0 place (the shifted picture's uncovered edge stays out of it); false while
  // that is black.
  bool SquareShown(double* cx, double* cy) const {
    Grab grab(views_->GetPanePalette(0));
    if (!grab.Valid()) return false;
    const auto [left, top] = PalettePoint(kSquareX - kWindow, kSquareY - kWindow);
    const auto [right, bottom] = PalettePoint(kSquareX + kWindow, kSquareY + kWindow);
    double sum = 0.0, sx = 0.0, sy = 0.0;
    for (auto y = static_cast<int32_t>(std::ceil(top)); y < bottom; ++y)
      for (auto x = static_cast<int32_t>(std::ceil(left)); x < right; ++x) {
        if (!grab.Contains(x, y)) continue;
        const Rgb c = grab.At(x, y);
        const double w = c.r + c.g + c.b;
        sum += w;
        sx += w * x;
        sy += w * y;
      }
    if (sum < 1000.0) return false;
    *cx = sx / sum;
    *cy = sy / sum;
    return true;
  }
  // Steps to `frame` with the frame commands, as the keys do.
  void ShowFrame(int32_t frame) {
    app_->ActionHandler(kCmdFirstFrame, nullptr);
    for (int32_t i = 0; i < frame; ++i) app_->ActionHandler(kCmdNextFrame, nullptr);
  }

  ZPViewPane* pane_ = nullptr;
  ZPView* view_ = nullptr;
  ZPOperator* shift_ = nullptr;
  ZPChannel2DPoint* anchor_ = nullptr;
  ZPChannel2DPoint* target_ = nullptr;
};

TEST_F(TrackerAppTest, TheTrackedAnchorHoldsTheSquareInPlaceAtFrame12) {
  ShowFrame(0);
  double x0 = 0.0, y0 = 0.0;
  ASSERT_TRUE(RunUntil([&] { return SquareShown(&x0, &y0); }));
  double x = 0.0, y = 0.0;
  // Picks key the point only while animating, as a user tracking has it.
  int* animate = app_->GetPreferenceManager()->Animate;
  ASSERT_NE(animate, nullptr);
  *animate = 1;
  // Tracked as the palette's gadgets will track: a point picker on the anchor made current,
  // one tracker for its context, "track forward".
  auto* picker = new ZPSimplePointPickerTool(nullptr, anchor_);
  ZPToolManager* tools = app_->GetToolManager();
  tools->AddTool(picker, ZPSimplePointPickerTool::kToolId, ZPSimplePointPickerTool::kIconId, 0,
                 kToolOwnedByPalette);
  tools->SetCurrentTool(picker);
  ZPTrackerPalette* palette = views_->GetTrackerPalette();
  ASSERT_NE(palette, nullptr);
  ZPTrackerContext* context = picker->GetTrackerContext();
  ASSERT_NE(context, nullptr);
  context->view = view_;
  palette->Set_Context(context, 0.0);
  palette->Set_Frame(0.0);
  ASSERT_EQ(palette->Get_Context(), context);
  ASSERT_EQ(palette->Create_Trackers(0x1), 1);
  ZPTrackerNode* it = nullptr;
  ZPTracker* tracker = palette->Next_Tracker(&it);
  ASSERT_NE(tracker, nullptr);
  tracker->absoluteApply = 1;
  palette->TrackForward();
  EXPECT_TRUE(RunUntil([&] { return palette->Is_Analyzing() == 0; }));
  EXPECT_TRUE(ZPTracker::HasKeyAt(tracker->shiftX.get(), 12.0));
  double ax = 0.0, ay = 0.0, a12x = 0.0, a12y = 0.0;
  anchor_->GetPoint(0.0, &ax, &ay);
  anchor_->GetPoint(12.0, &a12x, &a12y);
  ASSERT_GT(std::hypot(a12x - ax, a12y - ay), 10.0) << "the anchor did not follow the square";

  // The target equals the anchor's frame-0 value from the start.
  double tx = 0.0, ty = 0.0;
  target_->GetPoint(0.0, &tx, &ty);
  EXPECT_EQ(tx, ax);
  EXPECT_EQ(ty, ay);
  // The current picker draws its point over the picture, at the anchor's frame-12 value beside
  // the held square: its white lines would pull the square's brightness centre towards it.
  // Tracking done, the picker is put away, and its marks go with it.
  palette->Set_Context(nullptr, 0.0);
  tools->SetCurrentTool(nullptr);
  tools->DeleteTool(picker);
  ShowFrame(12);
  ASSERT_EQ(view_->GetRoute()->GetCurrentFrame(), 12.0);
  // Until frame 12 has rendered the pane still shows the frame the tracking ended on.
  ZPViewPlayer* player = view_->GetPlayer();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(RunUntil(
      [&] { return !player->GetPendingRequest() && !player->GetRenderingRequest(); }));
  const bool held = RunUntil([&] {
    return SquareShown(&x, &y) && std::fabs(x - x0) <= 1.0 && std::fabs(y - y0) <= 1.0;
  });
  EXPECT_TRUE(held) << "frame 0 (" << x0 << ", " << y0 << "), frame 12 (" << x << ", " << y
                    << ")";
}


TEST_F(TrackerAppTest, TheWindowsTrackButtonsTrackAndTheOverlayShowsTheBox) {
  ShowFrame(0);
  double x0 = 0.0, y0 = 0.0;
  ASSERT_TRUE(RunUntil([&] { return SquareShown(&x0, &y0); }));
  auto* picker = new ZPSimplePointPickerTool(nullptr, anchor_);
  ZPToolManager* tools = app_->GetToolManager();
  tools->AddTool(picker, ZPSimplePointPickerTool::kToolId, ZPSimplePointPickerTool::kIconId, 0,
                 kToolOwnedByPalette);
  tools->SetCurrentTool(picker);
  ZPTrackerPalette* palette = views_->GetTrackerPalette();
  ASSERT_NE(palette, nullptr);
  ZPTrackerContext* context = picker->GetTrackerContext();
  ASSERT_NE(context, nullptr);
  context->view = view_;
  palette->Set_Context(context, 0.0);
  palette->Set_Frame(0.0);
  palette->Show(1);
  KWPalette* window = palette->GetPalette();
  ASSERT_NE(window, nullptr);
  palette->UpdateUI();
  auto press = [&](uint32_t id, int32_t state) {
    KWItem* item = window->FindItem(id);
    ASSERT_NE(item, nullptr) << id;
    PushCurrentPaletteKW(window);
    SetGadgetStateKW(id, state);
    PopCurrentPaletteKW();
    InjectGadgetEventKW(item, kKWReasonRelease, 0);
  };
  auto shown = [&](uint32_t id) {
    KWItem* item = window->FindItem(id);
    return item && !(item->flags & kKWItemHidden);
  };
  press(2, 1);
  ASSERT_EQ(context->TrackFlags(), 0x1u);
  press(8, 0);
  EXPECT_EQ(palette->Is_Analyzing(), 1);
  EXPECT_TRUE(shown(11));
  EXPECT_FALSE(shown(8));
  EXPECT_TRUE(RunUntil([&] { return palette->Is_Analyzing() == 0; }));
  EXPECT_TRUE(shown(8));
  EXPECT_FALSE(shown(11));

  // At frame 23 the search box is drawn in the tracker's colour around the square.
  ShowFrame(23);
  palette->Set_Frame(23.0);
  ZPTrackerNode* it = nullptr;
  ZPTracker* tracker = palette->Next_Tracker(&it);
  ASSERT_NE(tracker, nullptr);
  const uint32_t colour = palette->GetBoxColor(1);
  double bx = 0.0, by = 0.0;
  ASSERT_TRUE(tracker->TrackedPosition(23.0, &bx, &by));
  // The search box follows the tracked square; its sides are dashed.
  const double half = tracker->GetTrackHeight(23.0) / 2.0;
  bool boxSeen = false;
  ASSERT_TRUE(RunUntil([&] {
    palette->Refresh_Overlay(view_);
    Grab grab(views_->GetPanePalette(0));
    if (!grab.Valid()) return false;
    // The top side of the search box, a dashed row of the box colour.
    const auto [left, top] = PalettePoint(bx - half, by - half);
    const auto [right, unused] = PalettePoint(bx + half, by - half);
    int32_t hits = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (auto x = static_cast<int32_t>(std::ceil(left)); x < right; ++x) {
        const int32_t y = static_cast<int32_t>(std::lround(top)) + dy;
        if (!grab.Contains(x, y)) continue;
        const Rgb c = grab.At(x, y);
        if (static_cast<uint32_t>((c.r << 16) | (c.g << 8) | c.b) == colour) ++hits;
      }
    boxSeen = hits >= (right - left) / 4;
    return boxSeen;
  }));
  EXPECT_TRUE(boxSeen);
  palette->Set_Context(nullptr, 0.0);
  tools->SetCurrentTool(nullptr);
  tools->DeleteTool(picker);
}

TEST_F(TrackerAppTest, TheWindowLayoutMatchesItsPicture) {
  ZPTrackerPalette* palette = views_->GetTrackerPalette();
  ASSERT_NE(palette, nullptr);
  palette->Show(1);
  KWPalette* window = palette->GetPalette();
  ASSERT_NE(window, nullptr);
  palette->UpdateUI();
  // The analysis buttons show their images (one frame back, backward, forward, one frame
  // forward, and the two stops in the places of backward and forward), not text.
  for (uint32_t id = 6; id <= 11; ++id) {
    auto* button = qt_input::ItemWidget<QAbstractButton>(window->FindItem(id));
    ASSERT_NE(button, nullptr) << id;
    EXPECT_FALSE(button->icon().isNull()) << id;
    EXPECT_TRUE(button->text().isEmpty()) << id;
  }
  KWNativeBitmap* grab = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (grab = GrabPaletteKW(window)) != nullptr; }));
  // Text may be drawn a little differently: half a percent of the pixels may differ by more
  // than 16 levels.
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(grab, "tracker/palette_window.png",
                                                    {16, 0.005}));
  FreeNativeBitmapKW(grab);
}

}  // namespace
