// The frame-by-frame analysis through the render queue: forward, backward and by triggers,
// stops and aborts, the point picker's context, and the source's size.

#include "tracker/tracker_palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "channels/point_channel.h"
#include "core/preference_manager.h"
#include "document/route_desc.h"
#include "platform/kw/rect.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/palette.h"
#include "render/file_browser_desc.h"
#include "render/process_manager.h"
#include "tests/support/picture_compare.h"
#include "tests/support/test_view.h"
#include "tests/tracker/tracker_palette_fixture.h"
#include "tracker/correlator.h"
#include "tracker/tracker_overlay.h"
#include "tracker/tracking_control.h"
#include "viewer/overlay.h"
#include "viewer/point_picker_tool.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"

namespace {

using tracker_palette_test::FakeContext;
using tracker_palette_test::FakeObject;
using tracker_palette_test::SquareOperator;
using tracker_palette_test::TrackerPaletteTest;

// ---- Analysis ----

TEST_F(TrackerPaletteTest, ForwardTrackingThroughTheRenderQueueFollowsTheSquare) {
  app_->SetPlayRange(0.0, 8.0);
  FakeContext* context = Attached({{SquareOperator::CenterX(0), SquareOperator::CenterY(0)}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  tracker->absoluteApply = 1;
  FakeObject* object = context->Object(0);
  palette_->TrackForward();
  // The frame is analysed again once.
  EXPECT_TRUE(palette_->GetPendingInstruction());
  for (int32_t round = 0; round < 50 && palette_->GetPendingInstruction(); ++round) RunJobsKW();
  EXPECT_EQ(palette_->Is_Analyzing(), 0);
  for (int32_t t = 1; t <= 8; ++t) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(object->keys.count(t));
    EXPECT_NEAR(object->keys[t].x, SquareOperator::CenterX(t), 0.1);
    EXPECT_NEAR(object->keys[t].y, SquareOperator::CenterY(t), 0.1);
  }
  // Stopped at the play range's end.
  EXPECT_FALSE(object->keys.count(9));
  EXPECT_EQ(op_->rendered.back(), 8.0);
}

TEST_F(TrackerPaletteTest, BackwardTrackingFollowsTheSquareToThePlayRangeStart) {
  app_->SetPlayRange(0.0, 8.0);
  FakeContext* context =
      Attached({{SquareOperator::CenterX(8), SquareOperator::CenterY(8)}}, 0x1, 8.0);
  context->Trackers()[0]->absoluteApply = 1;
  FakeObject* object = context->Object(0);
  palette_->TrackBackward();
  RunAnalysis();
  EXPECT_EQ(palette_->Is_Analyzing(), 0);
  for (int32_t t = 0; t < 8; ++t) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(object->keys.count(t));
    EXPECT_NEAR(object->keys[t].x, SquareOperator::CenterX(t), 0.1);
    EXPECT_NEAR(object->keys[t].y, SquareOperator::CenterY(t), 0.1);
  }
  EXPECT_FALSE(object->keys.count(-1));
}

TEST_F(TrackerPaletteTest, TriggersTrackTheFramesOfTheirTable) {
  app_->SetPlayRange(0.0, 30.0);
  // Plain functions, not member pointers: GCC's -fsanitize=vptr checks a member-pointer call
  // of a non-virtual member against a temporary it only fills for virtual ones, and reports
  // an "invalid vptr" on whatever the stack held.
  struct Case {
    const char* name;
    void (*trigger)(ZPTrackerPalette&);
    std::vector<double> keyed;
  };
  const Case cases[] = {
      {"one forward", [](ZPTrackerPalette& p) { p.TrackOneFrameForward(); }, {10.0, 11.0}},
      {"key 319", [](ZPTrackerPalette& p) { p.TrackNextFrameKey(); }, {11.0}},
      {"one backward", [](ZPTrackerPalette& p) { p.TrackOneFrameBackward(); }, {9.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    contexts_.clear();
    FakeContext* context =
        Attached({{SquareOperator::CenterX(10), SquareOperator::CenterY(10)}}, 0x1, 10.0);
    context->Trackers()[0]->absoluteApply = 1;
    c.trigger(*palette_);
    RunAnalysis();
    EXPECT_EQ(palette_->Is_Analyzing(), 0);
    std::vector<double> keyed;
    for (const auto& [t, k] : context->Object(0)->keys)
      if (k.hasX) keyed.push_back(t);
    EXPECT_EQ(keyed, c.keyed);
  }
  // Backward from frame 0 does not start.
  contexts_.clear();
  Attached({{SquareOperator::CenterX(0), SquareOperator::CenterY(0)}}, 0x1);
  palette_->Set_Frame(0.0);
  palette_->TrackBackward();
  EXPECT_EQ(palette_->Is_Analyzing(), 0);
}

TEST_F(TrackerPaletteTest, ASourceAt25FramesKeepsItsOwnFramesUnderA30FrameApplication) {
  app_->SetPlayRange(0.0, 30.0);
  op_->rate = 25.0;
  FakeContext* context =
      Attached({{SquareOperator::CenterX(10), SquareOperator::CenterY(10)}}, 0x1, 10.0);
  context->Trackers()[0]->absoluteApply = 1;
  palette_->TrackOneFrameForward();
  ASSERT_TRUE(palette_->GetPendingInstruction());
  EXPECT_EQ(palette_->GetPendingInstruction()->GetResultDesc().GetTimeValue().rate, 25.0);
  RunAnalysis();
  for (const double t : op_->rendered) EXPECT_TRUE(t == 10.0 || t == 11.0) << t;
  EXPECT_NEAR(context->Object(0)->keys[11.0].x, SquareOperator::CenterX(11), 0.1);
}

TEST_F(TrackerPaletteTest, StopsAndAbortsLeaveNoRunningRequest) {
  app_->SetPlayRange(0.0, 20.0);
  Attached({{SquareOperator::CenterX(0), SquareOperator::CenterY(0)}}, 0x1);
  palette_->TrackForward();
  ASSERT_TRUE(palette_->GetPendingInstruction());
  KWCShdPtr<TrackerInstruction> request = palette_->GetPendingInstruction();
  // A stop forgets the request: its image, if it still comes, is ignored.
  palette_->Stop_Analyzing();
  EXPECT_EQ(palette_->Is_Analyzing(), 0);
  EXPECT_EQ(request->GetPalette(), nullptr);
  const size_t rendered = op_->rendered.size();
  RunAnalysis();
  for (int32_t round = 0; round < 3; ++round) RunJobsKW();
  EXPECT_LE(op_->rendered.size(), rendered + 1);
  EXPECT_FALSE(palette_->GetPendingInstruction());

  // An aborted queue moves the frame back to the one before the interrupted frame.
  palette_->Set_Frame(4.0);
  palette_->TrackForward();
  ASSERT_TRUE(palette_->GetPendingInstruction());
  const double asked = palette_->GetPendingInstruction()->GetResultDesc().GetTimeValue().value;
  app_->GetProcessManager()->Abort();
  EXPECT_EQ(palette_->Is_Analyzing(), 1);
  EXPECT_EQ(palette_->Get_Frame(), asked - 1.0);
  EXPECT_FALSE(palette_->GetPendingInstruction());
  palette_->Stop_Analyzing();
}

TEST_F(TrackerPaletteTest, APaletteDestroyedWithARequestQueuedIsNotCalledBack) {
  app_->SetPlayRange(0.0, 20.0);
  Attached({{SquareOperator::CenterX(0), SquareOperator::CenterY(0)}}, 0x1);
  palette_->TrackForward();
  KWCShdPtr<TrackerInstruction> request = palette_->GetPendingInstruction();
  ASSERT_TRUE(request);
  contexts_.clear();
  views_->SetTrackerPalette(nullptr);
  palette_ = nullptr;
  EXPECT_EQ(request->GetPalette(), nullptr);
  // A late completion does nothing.
  request->ProcessingDone(ZPProcessInstruction::kDone, 0);
  request->ProcessingDone(ZPProcessInstruction::kAborted, 0);
  for (int32_t round = 0; round < 3; ++round) RunJobsKW();
}

TEST_F(TrackerPaletteTest, APaletteDestroyedWhileItsFrameRendersIsNotCalledBack) {
  app_->SetPlayRange(0.0, 20.0);
  Attached({{SquareOperator::CenterX(0), SquareOperator::CenterY(0)}}, 0x1);
  palette_->TrackForward();
  KWCShdPtr<TrackerInstruction> request = palette_->GetPendingInstruction();
  ASSERT_TRUE(request);
  op_->hook = [this] {
    contexts_.clear();
    views_->SetTrackerPalette(nullptr);
    palette_ = nullptr;
  };
  for (int32_t round = 0; round < 5; ++round) RunJobsKW();
  EXPECT_EQ(palette_, nullptr);
  EXPECT_EQ(request->GetPalette(), nullptr);
  EXPECT_EQ(app_->GetProcessManager()->QueuedCount(), 0);
}

// The point picker's context on a real view of the square: tracking keys its point channel.
class PointPickerTrackingTest : public TrackerPaletteTest {
 protected:
  void SetUp() override {
    TrackerPaletteTest::SetUp();
    if (HasFatalFailure()) return;
    previousHooks_ = InstallTestDisplayHooks();
    // A pick keys the point only while animating.
    animate_ = app_->GetPreferenceManager()->Animate;
    ASSERT_NE(animate_, nullptr);
    animateBefore_ = *animate_;
    *animate_ = 1;
    anchor_ = std::make_unique<ZPChannel2DPoint>(root_.get(), "Anchor", SquareOperator::CenterX(0),
                                                 SquareOperator::CenterY(0), 1, 30);
    anchor_->SetOperators(op_);
    KWRectT<int32_t> rect{0, 0, 240, 240};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    ZPRouteDesc route(op_);
    view_ = new PlainView(pane_.get(), &route, nullptr, op_);
    view_->SetContentSize(0, 0, 200, 120);
    KWTimeValue time{0.0, 30.0};
    app_->GetTimeManager()->SetGlobalTime(&time, 0);
    views_->ActivateView(view_, 1, 0, false, false);
    tools_ = app_->GetToolManager();
    picker_ = new ZPSimplePointPickerTool(nullptr, anchor_.get());
    tools_->AddTool(picker_, 777, 0, 0, kToolOwnedByPalette);
    tools_->SetCurrentTool(picker_);
    palette_->ResetRouteDesc(&route);
  }
  void TearDown() override {
    if (app_) {
      palette_->Set_Context(nullptr, 0.0);
      tools_->SetCurrentTool(nullptr);
      tools_->DeleteTool(picker_);
      views_->DeactivateCurrentView();
    }
    pane_.reset();
    anchor_.reset();
    if (animate_) *animate_ = animateBefore_;
    SetDisplayHooksKW(&previousHooks_);
    TrackerPaletteTest::TearDown();
  }

  // One tracker made in the picker's context, which shows on the view; null where either fails.
  ZPTracker* MakeTracker() {
    context_ = picker_->GetTrackerContext();
    if (!context_) return nullptr;
    context_->view = view_;
    palette_->Set_Context(context_, 0.0);
    if (palette_->Get_Context() != context_ || palette_->Create_Trackers(0x1) != 1) return nullptr;
    ZPTrackerNode* it = nullptr;
    return palette_->Next_Tracker(&it);
  }

  std::unique_ptr<ZPChannel2DPoint> anchor_;
  std::unique_ptr<ZPViewPane> pane_;
  PlainView* view_ = nullptr;
  ZPToolManager* tools_ = nullptr;
  ZPSimplePointPickerTool* picker_ = nullptr;
  ZPTrackerContext* context_ = nullptr;
  KWDisplayHooks previousHooks_{};
  int* animate_ = nullptr;
  int animateBefore_ = 0;
};

TEST_F(PointPickerTrackingTest, ForwardTrackingKeysTheAnchorOnTheSquareAndOneUndoRestoresIt) {
  app_->SetPlayRange(0.0, 6.0);
  ZPTracker* tracker = MakeTracker();
  ASSERT_NE(tracker, nullptr);
  tracker->absoluteApply = 1;
  palette_->TrackForward();
  RunAnalysis();
  EXPECT_EQ(palette_->Is_Analyzing(), 0);
  for (int32_t t = 1; t <= 6; ++t) {
    SCOPED_TRACE(t);
    double x = 0.0, y = 0.0;
    anchor_->GetPoint(t, &x, &y);
    EXPECT_NEAR(x, SquareOperator::CenterX(t), 0.1);
    EXPECT_NEAR(y, SquareOperator::CenterY(t), 0.1);
  }
  // The analysis was one undo step: the anchor and the tracker's shift go back together.
  app_->GetUndoManager()->Undo();
  double x = 0.0, y = 0.0;
  anchor_->GetPoint(4.0, &x, &y);
  EXPECT_EQ(x, SquareOperator::CenterX(0));
  EXPECT_EQ(y, SquareOperator::CenterY(0));
  EXPECT_FALSE(ZPTracker::HasKeyAt(tracker->shiftX.get(), 4.0));
}

// Turning a tracker off in the list takes its box off the view at once: the overlay is
// rebuilt and the view's overlay manager shows the change (its damage goes to the pane).
TEST_F(PointPickerTrackingTest, TurningATrackerOffShowsTheOverlayAtOnce) {
  ZPTracker* tracker = MakeTracker();
  ASSERT_NE(tracker, nullptr);
  ZPOverlayManager& overlays = view_->GetOverlayManager();
  overlays.AddToDamage(20, 20);
  palette_->SetEnableState(tracker->GetFolder(), 0);
  EXPECT_EQ(tracker->active, 0);
  KWRectT<int32_t> damage{};
  overlays.GetDamage(&damage);
  EXPECT_TRUE(damage.width <= 0 || damage.height <= 0);
}

// Stabilising with the tracked anchor: each frame moved bilinearly by Target − Anchor, with
// Target held at the anchor's frame-0 value, puts the square back where frame 0 has it.
TEST_F(PointPickerTrackingTest, TheTrackedAnchorHoldsTheSquareStillWhenItIsTheTarget) {
  constexpr int32_t kLast = 23;
  app_->SetPlayRange(0.0, kLast);
  ZPTracker* tracker = MakeTracker();
  ASSERT_NE(tracker, nullptr);
  tracker->absoluteApply = 1;
  palette_->TrackForward();
  RunAnalysis();
  ASSERT_EQ(palette_->Is_Analyzing(), 0);
  double targetX = 0.0, targetY = 0.0;
  anchor_->GetPoint(0.0, &targetX, &targetY);

  // Frame t moved by (dx, dy) with bilinear weights, as an anchor shift renders it.
  auto stabilised = [&](double t) -> std::unique_ptr<KWBitmap, void (*)(KWBitmap*)> {
    std::unique_ptr<KWBitmap, void (*)(KWBitmap*)> out(nullptr, FreeBitmapKW);
    KWCShdPtr<ZPBitmapCacheEntry> entry = palette_->GetSourceBitmapPacket(t);
    if (!entry || !entry->GetBitmap()) return out;
    const KWBitmap& in = *entry->GetBitmap();
    double ax = 0.0, ay = 0.0;
    anchor_->GetPoint(t, &ax, &ay);
    const double dx = targetX - ax, dy = targetY - ay;
    out.reset(AllocBitmapKW(kwBitmapRGBA8, in.width, in.height));
    auto at = [&](int32_t x, int32_t y, int32_t c) -> double {
      if (x < 0 || y < 0 || x >= in.width || y >= in.height) return c == 3 ? 255.0 : 0.0;
      return in.data[y * in.rowBytes + 4 * x + c];
    };
    for (int32_t y = 0; y < in.height; ++y)
      for (int32_t x = 0; x < in.width; ++x) {
        const double sx = x - dx, sy = y - dy;
        const int32_t x0 = static_cast<int32_t>(std::floor(sx));
        const int32_t y0 = static_cast<int32_t>(std::floor(sy));
        const double fx = sx - x0, fy = sy - y0;
        for (int32_t c = 0; c < 4; ++c) {
          const double v = (1 - fy) * ((1 - fx) * at(x0, y0, c) + fx * at(x0 + 1, y0, c)) +
                           fy * ((1 - fx) * at(x0, y0 + 1, c) + fx * at(x0 + 1, y0 + 1, c));
          out->data[y * out->rowBytes + 4 * x + c] = static_cast<uint8_t>(std::lround(v));
        }
      }
    return out;
  };

  const auto first = stabilised(0.0);
  ASSERT_NE(first, nullptr);
  const double x0 = SquareOperator::CenterX(0), y0 = SquareOperator::CenterY(0);
  TrackerCorrelator correlator;
  // Inside the square: its hard edges fall on whole pixels, only its texture moves finely.
  ASSERT_TRUE(correlator.SetReference(first.get(), x0, y0, 24, 24, 20, 20));
  for (int32_t t = 1; t <= kLast; ++t) {
    SCOPED_TRACE(t);
    const auto frame = stabilised(t);
    ASSERT_NE(frame, nullptr);
    double x = x0, y = y0;
    ASSERT_GT(correlator.Match(frame.get(), x, y), 0.0);
    EXPECT_NEAR(x, x0, 0.2);
    EXPECT_NEAR(y, y0, 0.2);
  }
  // Without the anchor the square is far from there by the last frame.
  ASSERT_GT(std::hypot(SquareOperator::CenterX(kLast) - x0, SquareOperator::CenterY(kLast) - y0),
            10.0);
}

// A search box leaving the pane's right edge by about 12 pixels pans the view by its overhang
// over the display scale, which brings the box's edge back onto the pane's.
TEST_F(PointPickerTrackingTest, AutoPanBringsASearchBoxLeavingThePaneBackByItsOverhang) {
  for (const double zoom : {2.0, 0.5}) {
    SCOPED_TRACE(zoom);
    app_->SetPlayRange(0.0, 1.0);
    ZPTracker* tracker = MakeTracker();
    ASSERT_NE(tracker, nullptr);
    tracker->absoluteApply = 1;
    palette_->SetFlags(palette_->GetFlags() | ZPTrackerPalette::kFlagAutoPan);
    view_->SetZoom(zoom);
    view_->SetPan(0.0, 0.0);
    double sx = 0.0, sy = 0.0;
    view_->GetScale(&sx, &sy);
    ASSERT_EQ(sx, zoom);
    // Where the square's search box at frame 1 ends on screen, then a pan that puts that end
    // 12 pixels past the pane's last column.
    const double halfWidth = tracker->GetTrackWidth(1.0) / 2.0;
    const double halfHeight = tracker->GetTrackHeight(1.0) / 2.0;
    const double right = pane_->GetRect().left + pane_->GetRect().width - 1.0;
    auto boxRight = [&](double x, double y) {
      double x1 = x - halfWidth, y1 = y - halfHeight, x2 = x + halfWidth, y2 = y + halfHeight;
      context_->LineDocCoords_to_ScreenCoords(0.0, &x1, &y1, &x2, &y2);
      return x2;
    };
    const double unpanned = boxRight(SquareOperator::CenterX(1), SquareOperator::CenterY(1));
    view_->SetPan((right + 12.0 - unpanned) / sx, 0.0);
    double px = 0.0, py = 0.0;
    view_->GetPan(&px, &py);
    // The square stays inside the pane vertically, so only x moves. A picture that starts
    // inside the pane starts on a whole pixel, so the pan lands within a pixel of its aim.
    const double overhang =
        boxRight(SquareOperator::CenterX(1), SquareOperator::CenterY(1)) - right;
    ASSERT_NEAR(overhang, 12.0, 1.0);
    palette_->TrackForward();
    RunAnalysis();
    ASSERT_EQ(palette_->Is_Analyzing(), 0);
    double x = 0.0, y = 0.0;
    ASSERT_TRUE(tracker->TrackedPosition(1.0, &x, &y));
    double qx = 0.0, qy = 0.0;
    view_->GetPan(&qx, &qy);
    // The tracked position is within 0.1 document pixels of the square's centre; the pan is
    // the overhang in whole pane pixels, rounded up.
    EXPECT_NEAR((qx - px) * sx, -overhang, 1.0 + 0.1 * sx);
    EXPECT_EQ((qx - px) * sx, std::round((qx - px) * sx));
    EXPECT_EQ(qy, py);
    EXPECT_LE(boxRight(x, y), right + 1e-6) << "the box is still past the pane's edge";
    EXPECT_GE(boxRight(x, y), right - 1.0 - 1e-6);
    palette_->Delete_All_Trackers();
    palette_->Set_Context(nullptr, 0.0);
  }
}

TEST_F(TrackerPaletteTest, SourceSizeFollowsTheMetricsAndASingularTransformHasNone) {
  Attached({{50.0, 40.0}}, 0x1);
  KWRectT<long> rect{};
  palette_->GetSourceSize(0.0, &rect);
  EXPECT_EQ(rect, (KWRectT<long>{0, 0, 200, 120}));
  op_->singular = true;
  palette_->GetSourceSize(0.0, &rect);
  EXPECT_EQ(rect.width, 0);
  EXPECT_EQ(rect.height, 0);
}

}  // namespace
