// The moving-square workspace loaded with the test plug-in: a textured square keyed along a
// curved sub-pixel path under "Anchor Shift". The point picker's context on the shift's
// "Anchor" tracks the square through the real process manager, and the tracked anchor
// stabilises the shift's output.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "channels/point_channel.h"
#include "core/descriptor_manager.h"
#include "core/preference_manager.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/job.h"
#include "render/cache_entry.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_view.h"
#include "tracker/correlator.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"
#include "viewer/point_picker_tool.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// The textured square's clip has 24 frames, 0 to 23; this has to change together with kFrames in
// the plug-in.
constexpr int32_t kLast = 23;

// Builds a whole application around the workspace for each test. SetUp ends with a picker tool on
// "Anchor" whose context the palette can track, Track runs the analysis to its end, and the
// remaining helpers compare the keyed anchor with the square's own "Center".
class MovingSquareTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    // Set before LoadPlugins, because the test plug-in lies in this folder's Plugins tree.
    GetEnvKW().appFolder = VANDREL_TRACKER_TEST_APP;
    // The static makes the string table load once per process; later tests reuse the result.
    static const bool loaded =
        LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt") > 0;
    ASSERT_TRUE(loaded);
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    app_->GetDescriptorManager()->LoadPlugins(nullptr);
    app_->GetScriptManager()->SetSuppressMessages(1);
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    {
      // The inner block limits the guard's lifetime to this one load.
      ZPScriptManager::EncryptGuard plain(false);
      ASSERT_EQ(app_->GetScriptManager()->LoadScript(
                    VANDREL_TRACKER_TEST_APP "/moving_square.vwk", 0, nullptr),
                1);
    }
    // The IDs 1 and 2 are those the operators carry in the workspace file.
    shift_ = app_->GetOperatorManager()->FindOperatorByID(1);
    square_ = app_->GetOperatorManager()->FindOperatorByID(2);
    ASSERT_NE(shift_, nullptr);
    ASSERT_NE(square_, nullptr);
    anchor_ = Point(shift_, "Anchor");
    target_ = Point(shift_, "Target");
    center_ = Point(square_, "Center");
    ASSERT_NE(anchor_, nullptr);
    ASSERT_NE(target_, nullptr);
    ASSERT_NE(center_, nullptr);

    // Kept so TearDown can put the earlier hooks back for whatever runs next in this process.
    previousHooks_ = InstallTestDisplayHooks();
    // A pick keys the point only while animating.
    animate_ = app_->GetPreferenceManager()->Animate;
    ASSERT_NE(animate_, nullptr);
    animateBefore_ = *animate_;
    *animate_ = 1;
    views_ = app_->GetViewManager();
    views_->SetTrackerPalette(std::make_unique<ZPTrackerPalette>());
    palette_ = views_->GetTrackerPalette();
    KWRectT<int32_t> rect{0, 0, 240, 240};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    ZPRouteDesc route(shift_);
    view_ = new PlainView(pane_.get(), &route, nullptr, shift_);
    view_->SetContentSize(0, 0, 200, 120);
    KWTimeValue time{0.0, 30.0};
    app_->GetTimeManager()->SetGlobalTime(&time, 0);
    views_->ActivateView(view_, 1, 0, false, false);
    tools_ = app_->GetToolManager();
    picker_ = new ZPSimplePointPickerTool(nullptr, anchor_);
    tools_->AddTool(picker_, 777, 0, 0, kToolOwnedByPalette);
    // The tool has to be current before its context is fetched below.
    tools_->SetCurrentTool(picker_);
    palette_->ResetRouteDesc(&route);
    context_ = picker_->GetTrackerContext();
    ASSERT_NE(context_, nullptr);
    context_->view = view_;
  }
  void TearDown() override {
    // tools_ is set late in SetUp, and no assertion lies between it and picker_. When it is
    // non-null, the palette, views and picker are therefore set too; when SetUp stopped earlier,
    // this part is skipped.
    if (app_ && tools_) {
      // The palette lets go of the context before the tool that supplied it is deleted.
      palette_->Set_Context(nullptr, 0.0);
      tools_->SetCurrentTool(nullptr);
      tools_->DeleteTool(picker_);
      views_->DeactivateCurrentView();
    }
    pane_.reset();
    // animate_ points at a preference reached through app_, so it is written back before app_ is
    // destroyed. A non-null value also tells that the hooks were installed, as it is assigned
    // after them.
    if (animate_) *animate_ = animateBefore_;
    if (animate_) SetDisplayHooksKW(&previousHooks_);
    app_.reset();
    HostAppTest::TearDown();
  }

  // Gives null both when no channel has that name and when it is not a 2-D point; SetUp asserts on
  // the result.
  static ZPChannel2DPoint* Point(ZPOperator* op, const char* name) {
    ZPChannelFolder* root = op->GetRootChannel();
    return root ? dynamic_cast<ZPChannel2DPoint*>(root->FindChannel(KWCString(name))) : nullptr;
  }
  // The path the square is drawn along, and so the true position that tracked values are measured
  // against.
  void Center(double t, double* x, double* y) const { center_->GetPoint(t, x, y); }

  // Tracks the anchor from `from` in the direction of `forward` over the play range.
  ZPTracker* Track(double from, bool forward) {
    // The current tool's context is attached already; the palette follows the frame shown.
    palette_->Set_Context(context_, from);
    palette_->Set_Frame(from);
    EXPECT_EQ(palette_->Get_Context(), context_);
    EXPECT_EQ(palette_->Create_Trackers(0x1), 1);
    // A null iterator starts at the first tracker.
    ZPTrackerNode* it = nullptr;
    ZPTracker* tracker = palette_->Next_Tracker(&it);
    // ASSERT macros need a void function, so null is returned and the caller asserts on it.
    if (!tracker) return nullptr;
    tracker->absoluteApply = 1;
    if (forward)
      palette_->TrackForward();
    else
      palette_->TrackBackward();
    EXPECT_EQ(palette_->Is_Analyzing(), 1);
    // The analysis advances only as jobs are run here. The cap of 2000 rounds turns a stalled run
    // into a failed expectation instead of an endless loop.
    for (int32_t round = 0; round < 2000 && palette_->Is_Analyzing(); ++round) RunJobsKW();
    EXPECT_EQ(palette_->Is_Analyzing(), 0);
    return tracker;
  }

  // Both ends are included. Callers leave out the starting frame, whose anchor was set and not
  // tracked.
  void ExpectAnchorOnTheSquare(int32_t first, int32_t last) {
    for (int32_t t = first; t <= last; ++t) {
      SCOPED_TRACE(t);
      double x = 0.0, y = 0.0, cx = 0.0, cy = 0.0;
      anchor_->GetPoint(t, &x, &y);
      Center(t, &cx, &cy);
      EXPECT_NEAR(x, cx, 0.1);
      EXPECT_NEAR(y, cy, 0.1);
    }
  }

  // What the shift renders at `frame`.
  static KWCShdPtr<ZPBitmapCacheEntry> Render(ZPOperator* op, double frame) {
    ZPProcessControl control(false);
    ZPResultDesc request(KWTimeValue{frame, 30.0});
    request.RequestBitmapPacket();
    // GetResult returns zero on success here, hence EXPECT_FALSE.
    EXPECT_FALSE(op->GetResult(&control, request));
    // The shared pointer keeps the cache entry alive after the request goes out of scope.
    return request.GetBitmapPacket();
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPOperator* shift_ = nullptr;
  ZPOperator* square_ = nullptr;
  ZPChannel2DPoint* anchor_ = nullptr;
  ZPChannel2DPoint* target_ = nullptr;
  ZPChannel2DPoint* center_ = nullptr;
  ZPViewManager* views_ = nullptr;
  ZPTrackerPalette* palette_ = nullptr;
  std::unique_ptr<ZPViewPane> pane_;
  PlainView* view_ = nullptr;
  ZPToolManager* tools_ = nullptr;
  ZPSimplePointPickerTool* picker_ = nullptr;
  ZPTrackerContext* context_ = nullptr;
  KWDisplayHooks previousHooks_{};
  int* animate_ = nullptr;
  int animateBefore_ = 0;
};

TEST_F(MovingSquareTest, ForwardTrackingKeysTheAnchorStabilisesAndUndoesInOneStep) {
  double x0 = 0.0, y0 = 0.0;
  Center(0.0, &x0, &y0);
  double ax = 0.0, ay = 0.0;
  anchor_->GetPoint(0.0, &ax, &ay);
  // The workspace has to place the anchor exactly on the square at frame 0, since tracking takes
  // its starting position from there.
  ASSERT_EQ(ax, x0);
  ASSERT_EQ(ay, y0);
  ZPTracker* tracker = Track(0.0, true);
  ASSERT_NE(tracker, nullptr);
  ExpectAnchorOnTheSquare(1, kLast);

  // The target held at the anchor's frame-0 value keeps the square where frame 0 has it.
  anchor_->GetPoint(0.0, &ax, &ay);
  // The shift moves the picture by Target − Anchor. If the anchor goes from (60, 50) to (64, 53),
  // the picture moves by (−4, −3) and the square returns to its place. This edit must not add an
  // undo step, or the single Undo below would not reach the tracking run.
  target_->SetPoint(ax, ay, 0.0, shift_, 1, 0);
  const KWCShdPtr<ZPBitmapCacheEntry> first = Render(shift_, 0.0);
  ASSERT_TRUE(first && first->GetBitmap());
  // A separate correlator measures the rendered pictures, so this check does not depend on the
  // keys the tracker wrote.
  TrackerCorrelator correlator;
  // Inside the square: its hard edges fall on whole pixels, only its texture moves finely.
  ASSERT_TRUE(correlator.SetReference(first->GetBitmap(), x0, y0, 24, 24, 20, 20));
  for (int32_t t = 1; t <= kLast; ++t) {
    SCOPED_TRACE(t);
    const KWCShdPtr<ZPBitmapCacheEntry> frame = Render(shift_, t);
    ASSERT_TRUE(frame && frame->GetBitmap());
    // Match starts from these values and overwrites them. Starting each frame at the frame-0
    // position stops an error from carrying over to the next.
    double x = x0, y = y0;
    ASSERT_GT(correlator.Match(frame->GetBitmap(), x, y), 0.0);
    EXPECT_NEAR(x, x0, 0.2);
    EXPECT_NEAR(y, y0, 0.2);
  }

  // One undo takes the anchor and the tracker's channels back.
  app_->GetUndoManager()->Undo();
  for (const double t : {6.0, 12.0, 23.0}) {
    anchor_->GetPoint(t, &ax, &ay);
    // Exact equality holds because undo has to restore the old value, not key a close one.
    EXPECT_EQ(ax, x0);
    EXPECT_EQ(ay, y0);
    EXPECT_FALSE(ZPTracker::HasKeyAt(tracker->shiftX.get(), t));
  }
}

TEST_F(MovingSquareTest, BackwardTrackingFromTheLastFrameKeysTheAnchorOnTheSquare) {
  double cx = 0.0, cy = 0.0;
  Center(kLast, &cx, &cy);
  // Tracking needs a starting anchor on the square, and here that has to be at the last frame.
  anchor_->SetPoint(cx, cy, kLast, shift_, 1, 0);
  KWTimeValue time{static_cast<double>(kLast), 30.0};
  // The view's play frame and the global time move together, so the run starts from the frame the
  // test names.
  views_->SetUIPlayFrame(view_, &time);
  app_->GetTimeManager()->SetGlobalTime(&time, 0);
  ASSERT_NE(Track(kLast, false), nullptr);
  ExpectAnchorOnTheSquare(0, kLast - 1);
}

// Without an out point (the play range's end -1) a forward run goes to the clip's last frame.
TEST_F(MovingSquareTest, ForwardTrackingWithoutAnOutPointRunsToTheLastFrame) {
  // An end of −1 lies before the start; taken literally it would leave no frame to track.
  app_->SetPlayRange(0.0, -1.0);
  ASSERT_NE(Track(0.0, true), nullptr);
  ExpectAnchorOnTheSquare(1, kLast);
}

}  // namespace
