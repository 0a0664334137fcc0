// The operator view: how notifications reach a render, the degraded render's quality levels
// on a test clock, the comparison image, the title and the colour readout.

#include "viewer/operator_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_folder.h"
#include "core/descriptor_manager.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "document/creation_context.h"
#include "document/snapshot_manager.h"
#include "document/route_desc.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/display_info.h"
#include "platform/kw/env.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/job.h"
#include "render/cache_manager.h"
#include "render/packet_request.h"
#include "render/process_control.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/document/simple_operator_kinds.h"
#include "tests/render/process_doubles.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// Frames of solid colours, 4 × 4 of a chosen type. A render may take time on the test clock,
// abort, fail, or run a hook (an event handled while the render pumps).
class ViewFrameOperator : public TestOperatorBase {
 public:
  // The operator keeps the pointer to `root` but never frees it; the fixture owns the folder and
  // must release it after the operator.
  explicit ViewFrameOperator(uint32_t id, ZPChannelFolder* root = nullptr) : TestOperatorBase(id) {
    SetRootChannel(root);
  }

  // Neighbouring frames always differ, so a pixel tells which frame was rendered: frame 0 gives
  // 0xE04010 and frame 1 gives 0x20C040.
  static uint32_t ColourOf(int32_t frame) { return frame % 2 ? 0x20C040u : 0xE04010u; }

  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = 30.0; }
  // Only bitmap packets can be cached. With `cacheable` off a repeated request has to render
  // again, which is what lets the tests count renders.
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override {
    return cacheable && id->type == kPacketBitmap;
  }
  // A custom size in the request wins over the 4 × 4 default. GetResultSub sizes its cache entry
  // through this same method, so the announced and the allocated dimensions agree.
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc* request) override {
    *out = ZPOutputMetrics{};
    out->width = request->HasCustomSize() ? static_cast<int32_t>(request->GetCustomWidth()) : 4;
    out->height = request->HasCustomSize() ? static_cast<int32_t>(request->GetCustomHeight()) : 4;
    out->bitmapType = type;
  }
  // Records the quality, lets time pass, runs the hook and only then produces pixels. `renders`
  // goes up before the abort and failure exits, so aborted and failed renders count as well.
  void GetResultSub(ZPProcessControl* control, const ZPResultDesc* request) override {
    const auto frame = static_cast<int32_t>(request->GetNodeAdjustedTime().value);
    qualities.push_back(request->GetGlobalOptionsToUse().GetQuality());
    // `depth` is above 1 only if another render of this operator starts before this one has left
    // the hook; `maxDepth` keeps the peak for a test to check afterwards.
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    if (clock)
      clock->Advance(renderMs);
    if (hook) {
      // Taken out of the member before the call, because a hook is meant for one render: the
      // render it provokes must not run it again.
      auto run = std::move(hook);
      run();
    }
    --depth;
    ++renders;
    // The abort comes after the clock has moved, so the caller sees both an aborted render and the
    // time it used. The packet is left in the request, unfilled.
    if (abortRender && control) {
      control->Abort();
      return;
    }
    ZPCacheID id;
    // The slot is null when the request wants no bitmap. With `failing` set the packet is taken
    // but its slot stays empty, so the render ends without a result and without an abort.
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    if (!slot || failing)
      return;
    ZPOutputMetrics metrics;
    GetOutputMetricsSub(&metrics, request);
    KWCShdPtr<ZPBitmapCacheEntry> entry = GetCacheManager()->AllocBitmapCacheEntry(id, metrics, type);
    if (!entry)
      return;
    Fill(*entry->GetBitmap(), ColourOf(frame));
    *slot = entry;
  }

  // 8-bit frames in their colour; deeper ones at `level` in every channel.
  void Fill(KWBitmap& bitmap, uint32_t colour) const {
    // Bytes per pixel, used to step along a row; rows themselves are stepped by `rowBytes`, which
    // may be larger than width times this size.
    const int32_t size = GetPackSizeKW(bitmap.type);
    for (int32_t y = 0; y < bitmap.height; ++y)
      for (int32_t x = 0; x < bitmap.width; ++x) {
        uint8_t* p = bitmap.data + y * bitmap.rowBytes + int64_t{x} * size;
        switch (bitmap.type) {
          case kwBitmapRGBA8:
            // The colour is 0xRRGGBB: 0xE04010 becomes the bytes E0, 40, 10. Alpha is 255, so
            // drawing over the background leaves these values unchanged.
            p[0] = static_cast<uint8_t>(colour >> 16);
            p[1] = static_cast<uint8_t>(colour >> 8);
            p[2] = static_cast<uint8_t>(colour);
            p[3] = 255;
            break;
          case kwBitmapRGBA16:
            // All four channels get `level`, alpha included. The value is copied bytewise because
            // `p` is a plain byte pointer.
            for (int c = 0; c < 4; ++c) {
              const uint16_t v = static_cast<uint16_t>(level);
              std::memcpy(p + 2 * c, &v, 2);
            }
            break;
          case kwBitmapRGBAFloat:
            for (int c = 0; c < 4; ++c) {
              const float v = static_cast<float>(level);
              std::memcpy(p + 4 * c, &v, 4);
            }
            break;
          // Other bitmap types keep whatever the allocation put in them; the tests use only the
          // three types above.
          default:
            break;
        }
      }
  }

  KWBitmapType type = kwBitmapRGBA8;
  // In the units of the bitmap type, such as 30000 for 16-bit or 0.25 for float. 8-bit frames
  // ignore it and use the frame colour.
  double level = 0.0;
  bool cacheable = true;
  bool failing = false;
  bool abortRender = false;
  // Milliseconds added to `clock` per render; without a clock it has no effect.
  int64_t renderMs = 0;
  FakeClock* clock = nullptr;
  std::function<void()> hook;
  // One entry per render, in order. Tests clear it before a step so that the first entry belongs
  // to that step.
  std::vector<uint32_t> qualities;
  int32_t renders = 0;
  int32_t depth = 0;
  int32_t maxDepth = 0;
};

// Counts the overlay redraws the road asks for.
class CountingOperatorView : public ZPOperatorView {
 public:
  using ZPOperatorView::ZPOperatorView;
  // Records the arguments and draws nothing, so no overlay pixels disturb the colours the tests
  // read back. The pair (0, 0) marks a redraw of overlays alone.
  void DrawOverlay(int32_t final, int32_t degraded) override {
    overlays.push_back({final, degraded});
  }
  std::vector<std::pair<int32_t, int32_t>> overlays;
};

// The static loads the table once per process. ASSERT_TRUE returns only from this helper, so SetUp
// carries on after a failure, with the test already marked as failed.
void ViewLoadStrings() {
  static const bool loaded =
      LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt") > 0;
  ASSERT_TRUE(loaded);
}

// An opaque pixel over black as the 8-bit kernels draw it: its own values.
uint32_t ViewOpaque(uint32_t rgb) { return rgb & 0xFFFFFFu; }

// Shows a 4 × 4 operator at zoom 2 in a 32 × 24 pane. The image covers 8 × 8 display pixels and is
// centred, so it starts at ((32 - 8) / 2, (24 - 8) / 2) = (12, 8); the pixel helpers depend on
// these numbers.
class OperatorViewTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
    // here before `app_` is used.
    if (HasFatalFailure())
      return;
    previousHooks_ = InstallTestDisplayHooks();
    ViewLoadStrings();
    root_ = std::make_unique<ZPChannelFolder>(nullptr, "Gain", 9);
    op_ = new ViewFrameOperator(901, root_.get());
    KWRectT<int32_t> rect{0, 0, 32, 24};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    ZPRouteDesc route(op_);
    // Nothing in the tests deletes this view directly; it goes when its pane is closed or
    // destroyed, so `view_` must not be used after that.
    view_ = new CountingOperatorView(&route, nullptr, pane_.get(), op_);
    view_->SetContentSize(0, 0, 4, 4);
    view_->SetZoom(2.0);
    views_ = app_->GetViewManager();
    // Every test starts on frame 0, whose colour is 0xE04010.
    SetFrame(0.0);
  }
  // Takes things down from user to used: the current view is deactivated, the pane goes with its
  // view, then the operators, then the channel folder they point to. `app_` may be null when SetUp
  // stopped early.
  void TearDown() override {
    if (app_)
      views_->DeactivateCurrentView();
    pane_.reset();
    // Either pointer may be null: `other_` exists only in the comparison tests. Operators are
    // released through DeleteThis, not `delete`.
    for (ZPOperator* op : {static_cast<ZPOperator*>(op_), static_cast<ZPOperator*>(other_)})
      if (op)
        op->DeleteThis();
    root_.reset();
    ClearMenuBarKW();
    SetDisplayHooksKW(&previousHooks_);
    WorkspaceHostTest::TearDown();
  }
  // The frame number is counted at 30 frames per second, matching the rate the operator reports.
  void SetFrame(double frame) {
    KWTimeValue time{frame, 30.0};
    app_->GetTimeManager()->SetGlobalTime(&time, 0);
  }
  void MakeCurrent() { views_->ActivateView(view_, 0, 0, false, false); }
  // The preference is reached through a pointer and stored as 1 or 0.
  void SetRealTime(bool on) { *app_->GetPreferenceManager()->RealTimeUpdates = on ? 1 : 0; }
  int32_t Queued() { return app_->GetProcessManager()->QueuedCount(); }
  // Display pixel of document pixel (x, y) of the 4 × 4 frame at zoom 2.
  uint32_t Shown(int32_t x, int32_t y) {
    // Reads the top left pixel of the 2 × 2 block for a document pixel. Document (3, 0) is display
    // (18, 8). The mask drops the top byte, leaving 0xRRGGBB.
    return GetNativePixelKW(view_->GetDisplayBitmap(), 12 + 2 * x, 8 + 2 * y) & 0xFFFFFFu;
  }

  std::unique_ptr<ZPChannelFolder> root_;
  ViewFrameOperator* op_ = nullptr;
  // Created by the tests that need a second operator and released in TearDown.
  ViewFrameOperator* other_ = nullptr;
  std::unique_ptr<ZPViewPane> pane_;
  CountingOperatorView* view_ = nullptr;
  ZPViewManager* views_ = nullptr;
  KWDisplayHooks previousHooks_{};
};

// ---- Notification routing ----

TEST_F(OperatorViewTest, NotificationsChooseAsyncDegradedOrOverlaysOnly) {
  // One row per notification: the state of the view beforehand, the mask sent, and which of the
  // three reactions must follow.
  struct Case {
    const char* name;
    bool current;
    bool realTime;
    bool otherViewCurrent;  // another view of the same operator is current
    uint32_t mask;
    int32_t queued;         // async requests
    int32_t syncRenders;    // degraded renders
    bool overlays;          // DrawOverlay(0, 0) at once (the frame is not cached)
  };
  // Time changes (0x10000) are queued even for a view that is not current, while 0x20000 and
  // 0x80000 render at once, and only on the current view with real-time updates on. A view that
  // may not render 0x80000 still redraws its overlays if it, or another view of the same operator,
  // is current.
  const Case cases[] = {
      {"time on the current view", true, true, false, 0x10000, 1, 0, true},
      {"interactive time", true, true, false, 0x20000, 0, 1, false},
      {"channel changed", true, true, false, 0x80000, 0, 1, false},
      {"connections", true, true, false, 0x800000, 1, 0, true},
      {"no real-time updates", true, false, false, 0x80000, 0, 0, true},
      {"not current, same operator", false, true, true, 0x80000, 0, 0, true},
      {"not current, nothing current", false, true, false, 0x80000, 0, 0, false},
      {"not current, time", false, true, false, 0x10000, 1, 0, false},
      {"overlays bit", true, true, false, 0x200000, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the request an earlier row may have left behind, so `queued` counts this row's
    // requests only.
    app_->GetProcessManager()->Abort();
    views_->DeactivateCurrentView();
    op_->renders = 0;
    // A cached frame would satisfy the request without a render and hide the difference between
    // the rows.
    op_->cacheable = false;
    SetRealTime(c.realTime);
    // Lives for one row. The view in it may be current, so the deactivation at the end of the loop
    // body has to run before this pane is destroyed.
    std::unique_ptr<ZPViewPane> otherPane;
    if (c.current) {
      MakeCurrent();
    } else if (c.otherViewCurrent) {
      KWRectT<int32_t> rect{0, 0, 8, 8};
      otherPane = std::make_unique<ZPViewPane>(nullptr, 1, 0, &rect);
      ZPRouteDesc route(op_);
      auto* other = new ZPOperatorView(&route, nullptr, otherPane.get(), op_);
      views_->ActivateView(other, 0, 0, false, false);
    }
    // Activation redraws the views it switches; only the notification's drawing counts.
    view_->overlays.clear();
    view_->Notification(c.mask);
    EXPECT_EQ(Queued(), c.queued);
    // The job queue is not run in this test, so any render counted here happened inside
    // Notification itself.
    EXPECT_EQ(op_->renders, c.syncRenders);
    // Looks at the first overlay call only: a degraded render also reports overlays, but with
    // other arguments, and must not pass for an overlay-only redraw.
    const bool overlaysOnly = !view_->overlays.empty() && view_->overlays.front().first == 0 &&
                              view_->overlays.front().second == 0;
    EXPECT_EQ(overlaysOnly, c.overlays);
    views_->DeactivateCurrentView();
  }
  app_->GetProcessManager()->Abort();
}

// Both the route and the operator are null. Neither a notification nor ApplySettings may queue a
// request, yet a display bitmap must exist, and its centre pixel (16, 12) carries the window
// colour.
TEST_F(OperatorViewTest, WithoutAnOperatorTheViewShowsTheBackground) {
  ZPRouteDesc route(op_);
  KWRectT<int32_t> rect{0, 0, 32, 24};
  ZPViewPane pane(nullptr, 2, 0, &rect);
  auto* empty = new ZPOperatorView(nullptr, nullptr, &pane, nullptr);
  empty->Notification(0x10000);
  empty->ApplySettings(nullptr);
  EXPECT_EQ(Queued(), 0);
  ASSERT_NE(empty->GetDisplayBitmap(), nullptr);
  EXPECT_EQ(GetNativePixelKW(empty->GetDisplayBitmap(), 16, 12) & 0xFFFFFFu,
            GetEnvKW().windowColor.load() & 0xFFFFFFu);
}

// Shows a good frame first, so the second half proves that a failed render replaces the old
// picture instead of leaving it standing.
TEST_F(OperatorViewTest, AFailingRenderShowsTheBackground) {
  pane_->ApplySettings(nullptr);
  EXPECT_EQ(Shown(1, 1), ViewOpaque(ViewFrameOperator::ColourOf(0)));
  op_->failing = true;
  // Needed so that the good frame just rendered is not served from the cache, in which case the
  // failure would never be reached.
  op_->cacheable = false;
  pane_->ApplySettings(nullptr);
  EXPECT_EQ(Shown(1, 1), GetEnvKW().windowColor.load() & 0xFFFFFFu);
}

// ---- Degraded renders ----

TEST_F(OperatorViewTest, DegradedRendersMoveTheLevelByTheirTimeAgainstTheBudget) {
  // Time passes only when the operator advances this clock, so every duration below is exact and
  // no real waiting takes place.
  FakeClock clock;
  FakePump pump;
  op_->clock = &clock;
  op_->cacheable = false;
  SetRealTime(true);
  MakeCurrent();
  // The limits in the table follow from this budget: late means over 90 ms, nine tenths of it, and
  // early means under a quarter of that, 22.5 ms.
  ASSERT_EQ(app_->GetProcessManager()->GetSuggestedMinimumRunTime(), 100);
  struct Case {
    int32_t level;
    int64_t ms;
    bool abort;
    int32_t after;
  };
  const Case cases[] = {
      {0, 95, true, 1},   // aborted late (over 90 ms): less next time
      {0, 85, true, 0},   // aborted early: stays
      {1, 22, false, 0},  // finished well inside a quarter (22 < 22.5): more
      {1, 23, false, 1},  // finished just outside: stays
      {3, 95, true, 3},   // the lowest level stays
      {0, 5, false, 0},   // full quality stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.ms << " " << c.abort);
    // Set afresh for each row, so no row depends on where the previous one left the level.
    view_->SetDegradationLevel(c.level);
    op_->renderMs = c.ms;
    op_->abortRender = c.abort;
    op_->qualities.clear();
    view_->Notification(0x20000);
    // Holds even at level 0: a render at full quality that took the degraded road still counts as
    // degraded.
    EXPECT_EQ(view_->IsDegraded(), 1);
    EXPECT_EQ(view_->GetDegradationLevel(), c.after);
    // The level of the render itself: 9, 7, 6, 5 for levels 0 to 3.
    ASSERT_EQ(op_->qualities.size(), 1u);
    // Indexed by the level before the render, because the change applies to the next one. In the
    // first row the render runs at quality 9 although the level is 1 afterwards.
    const uint32_t expected[] = {9, 7, 6, 5};
    EXPECT_EQ(op_->qualities[0], expected[c.level]);
  }
  EXPECT_EQ(Queued(), 0);

  // Disabled: the budget is 5000 ms and the quality is never lowered.
  app_->GetProcessManager()->degradationEnabled(false);
  view_->SetDegradationLevel(2);
  op_->renderMs = 95;
  op_->abortRender = true;
  // Level 2 would render at quality 6; with degradation disabled the recorded quality is 9. The
  // abort at 95 ms is far from the new limit, so the level stays.
  op_->qualities.clear();
  view_->Notification(0x20000);
  EXPECT_EQ(view_->GetDegradationLevel(), 2);
  ASSERT_EQ(op_->qualities.size(), 1u);
  EXPECT_EQ(op_->qualities[0], 9u);
  // Nine tenths of 5000 ms is 4500 ms, so an abort at 4600 ms is late and the level goes from 2 to
  // 3, even though quality is not lowered.
  op_->renderMs = 4600;
  view_->Notification(0x20000);
  EXPECT_EQ(view_->GetDegradationLevel(), 3);
}

TEST_F(OperatorViewTest, ANotificationDuringADegradedRenderWaitsForItToReturn) {
  SetRealTime(true);
  MakeCurrent();
  op_->cacheable = false;
  // While the first render pumps, another change arrives for the view.
  op_->hook = [this] { view_->Notification(0x80000); };
  view_->Notification(0x20000);
  // A peak of 1 shows that the hook's notification did not start a render inside the running one.
  EXPECT_EQ(op_->maxDepth, 1);
  // The held change was handled after the first render: a second degraded render.
  EXPECT_EQ(op_->renders, 2);
  // The held change was rendered directly and did not turn into a request on the queue.
  EXPECT_EQ(Queued(), 0);
  // The view keeps answering afterwards.
  view_->Notification(0x20000);
  EXPECT_EQ(op_->renders, 3);
}

// Notification has to return cleanly even though its own view is destroyed while it is still on
// the call stack.
TEST_F(OperatorViewTest, AViewClosedWhileItsRenderPumpsIsLeftAlone) {
  SetRealTime(true);
  MakeCurrent();
  op_->cacheable = false;
  op_->hook = [this] {
    // Deactivated first, so the view manager no longer has the view as current when the pane
    // closes it.
    views_->DeactivateCurrentView();
    pane_->CloseView();
  };
  view_->Notification(0x20000);
  // The object is gone; clearing the pointer keeps later code from using it.
  view_ = nullptr;
  EXPECT_EQ(pane_->GetView(), nullptr);
  // The closed view starts no further render.
  EXPECT_EQ(op_->renders, 1);
}

// ---- Compare ----

TEST_F(OperatorViewTest, CompareMixesTheOtherFrameIntoRegionB) {
  // `a` is the view's own frame 0 and `b` the comparison's frame 1, so each checked pixel names
  // its source.
  const uint32_t a = ViewOpaque(ViewFrameOperator::ColourOf(0));
  const uint32_t b = ViewOpaque(ViewFrameOperator::ColourOf(1));
  struct Case {
    const char* name;
    // Left, top, width and height in document pixels: {2, 0, 2, 4} covers columns 2 and 3 over the
    // full height, so pixel (3, 0) is inside and (0, 0) outside.
    KWRectT<int32_t> region;
    int32_t invert;
    bool failing;            // the comparison cannot be rendered
    uint32_t left, right;    // doc pixels (0, 0) and (3, 0)
  };
  const Case cases[] = {
      {"right half", {2, 0, 2, 4}, 0, false, a, b},
      {"inverted", {2, 0, 2, 4}, 1, false, b, a},
      {"outside the bitmap", {10, 10, 2, 2}, 0, false, a, a},
      {"empty region", {2, 0, 0, 4}, 0, false, a, a},
      {"failed comparison", {2, 0, 2, 4}, 0, true, a, a},
  };
  // A reference into the view, so values carry over from one row to the next; the loop therefore
  // sets every field it relies on.
  ZPBitmapCompareTool::CompareData& data = view_->GetCompareData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    other_ = other_ ? other_ : new ViewFrameOperator(902);
    other_->failing = c.failing;
    // Comes after `failing` is changed, so that a comparison frame cached by an earlier row cannot
    // stand in for this row's render.
    other_->Damage();
    data.active = 1;
    data.showOutline = 0;
    data.compareOperator = other_;
    // The view is on frame 0, so an offset of 1 makes the other operator render frame 1, the
    // colour `b`.
    data.frameOffset = 1;
    data.regionB = c.region;
    data.invert = c.invert;
    pane_->ApplySettings(nullptr);
    EXPECT_EQ(Shown(0, 0), c.left);
    EXPECT_EQ(Shown(3, 0), c.right);
  }

  // The divider of a vertical split is drawn in white at region A's width.
  data.invert = 0;
  // In this mode the divider sits at region A's width: 2 puts it on column 2, which turns white,
  // while column 3 still shows the comparison.
  data.mode = 2;
  data.showOutline = 1;
  data.regionA = {0, 0, 2, 4};
  data.regionB = {2, 0, 2, 4};
  // The last row of the table left this switched on.
  other_->failing = false;
  pane_->ApplySettings(nullptr);
  EXPECT_EQ(Shown(2, 1), 0xFFFFFFu);
  EXPECT_EQ(Shown(3, 1), b);
}

// The compare tool's default layout in mode 2: the view's frame left of a divider through the
// pane's centre, the other operator's right of it.
TEST_F(OperatorViewTest, TheCompareToolSplitsTheViewAtThePaneCentre) {
  const uint32_t a = ViewOpaque(ViewFrameOperator::ColourOf(0));
  const uint32_t b = ViewOpaque(ViewFrameOperator::ColourOf(1));
  other_ = new ViewFrameOperator(902);
  pane_->ApplySettings(nullptr);
  ZPBitmapCompareTool::CompareData& data = view_->GetCompareData();
  // The tool works on the view's own compare data, so the regions DrawDefault lays out are the
  // ones the next ApplySettings renders with.
  ZPBitmapCompareTool tool(&data);
  data.active = 1;
  data.showOutline = 0;
  data.compareOperator = other_;
  data.frameOffset = 1;
  tool.DrawDefault(view_);
  pane_->ApplySettings(nullptr);
  // The pane's centre is document (2, 2): the divider lies after column 2.
  EXPECT_EQ(data.regionB.left, 3);
  // The top and bottom rows are both checked because the split must run the full height.
  for (int32_t y : {0, 3}) {
    EXPECT_EQ(Shown(0, y), a);
    EXPECT_EQ(Shown(2, y), a);
    EXPECT_EQ(Shown(3, y), b);
  }
}

// A comparison with a snapshot switches the operator's channels in only for its own render
// (and the readout's): the switch and its undo tell no one, or every view would render again
// after every command.
TEST_F(OperatorViewTest, ComparingWithASnapshotPostsNoChange) {
  auto kind = std::make_unique<PassThroughDesc>();
  // Kept because ownership moves to the descriptor manager on the next line; the pointer serves
  // only to create the operator.
  PassThroughDesc* desc = kind.get();
  app_->GetDescriptorManager()->AddDescriptor(std::move(kind));
  ZPCreationContext context;
  auto* simple = static_cast<PassThroughOperator*>(desc->CreateOperator(&context));
  ASSERT_NE(simple, nullptr);
  const auto setGain = [simple](double value) {
    simple->Gain().SetValue(value, simple, 1, 0, static_cast<const char*>(nullptr));
  };
  setGain(3.0);
  // The switch makes slot 1 active, so the gain of 8 set next goes there, and the two snapshots
  // differ.
  simple->GetSnapShotManager()->SwitchToIdx(1);  // slot 0 keeps gain 3
  setGain(8.0);
  ASSERT_TRUE(simple->GetSnapShotManager()->IsIdxFull(0));
  ZPNotificationManager& notes = app_->GetNotificationManager();
  // Setting gains and switching slots post notifications themselves. They are flushed here, and
  // the assertion below confirms that the 0x40000 bit starts clear.
  notes.ProcessNotifications();
  ASSERT_EQ(notes.GetPendingNotifications(nullptr) & 0x40000u, 0u);

  ZPBitmapCompareTool::CompareData& data = view_->GetCompareData();
  data.active = 1;
  data.compareOperator = simple;
  // Slot 1 is active, so comparing with slot 0 forces the channels to be switched in and back.
  data.snapshotIndex = 0;
  data.regionB = {2, 0, 2, 4};
  pane_->ApplySettings(nullptr);
  // Document (3, 1) lies in region B, so the readout has to evaluate the comparison too and takes
  // the same switch and undo as the render.
  view_->MouseMove(3.0, 1.0, 0);
  EXPECT_EQ(notes.GetPendingNotifications(nullptr) & 0x40000u, 0u);
  EXPECT_EQ(simple->Gain().GetValue(0.0), 8.0);
  EXPECT_EQ(simple->GetSnapShotManager()->GetActiveIdx(), 1);

  // The view must let go of the operator before it is deleted below, since its compare data holds
  // a bare pointer.
  data.active = 0;
  data.compareOperator = nullptr;
  simple->DeleteThis();
}

TEST_F(OperatorViewTest, ScaleRegionRectScalesThenMoves) {
  struct Case {
    KWRectT<int32_t> in;
    double sx, sy, tx, ty;
    KWRectT<int32_t> out;
  };
  // Scaling applies to position and size, the move to position only, with a cut to whole numbers
  // after each step. In the last row left is 3 × 0.5 = 1.5, cut to 1, then 1 + 1.5 = 2.5, cut to
  // 2; cutting once at the end would give 3. Width is 5 × 0.5 = 2.5, cut to 2.
  const Case cases[] = {
      {{2, 4, 6, 8}, 1.0, 1.0, 0.0, 0.0, {2, 4, 6, 8}},
      {{2, 4, 6, 8}, 0.5, 0.5, 0.0, 0.0, {1, 2, 3, 4}},
      {{3, 3, 5, 5}, 0.5, 1.0, 1.5, -2.0, {2, 1, 2, 5}},
  };
  for (const Case& c : cases) {
    KWRectT<int32_t> r = c.in;
    ZPOperatorView::ScaleRegionRect(r, c.sx, c.sy, c.tx, c.ty);
    EXPECT_EQ(r, c.out);
  }
}

TEST_F(OperatorViewTest, ADeletedCompareOperatorFallsBackToTheViewsOwn) {
  ZPBitmapCompareTool::CompareData& data = view_->GetCompareData();
  other_ = new ViewFrameOperator(903);
  data.compareOperator = other_;
  data.source = 2;
  // The deletion of an operator that is not being compared must leave the comparison alone. Only
  // the notices are sent here; both operators stay alive until TearDown.
  view_->OperatorDeleted(op_);
  EXPECT_EQ(data.compareOperator, other_);
  view_->OperatorDeleted(other_);
  EXPECT_EQ(data.compareOperator, op_);
  EXPECT_EQ(data.source, 1);
}

// ---- Title ----

TEST_F(OperatorViewTest, TitleNamesTheOperatorAndCutsItToFit) {
  char title[256];
  view_->GetTitle(title, sizeof title);
  EXPECT_STREQ(title, "Gain -  (RGB, 200%)");

  ZPBitmapCompareTool::CompareData& data = view_->GetCompareData();
  data.active = 1;
  data.compareOperator = op_;
  view_->GetTitle(title, sizeof title);
  EXPECT_STREQ(title, "Gain - A|B -  (RGB, 200%)");
  // Switched off again so that the "A|B" part does not appear in the shortened titles below.
  data.active = 0;

  // 40 bytes leave no room for a name: none, and no "...".
  ASSERT_NE(op_->RootChannel(), nullptr);
  op_->RootChannel()->SetName("A thirty character long name!!");
  char small[40];
  view_->GetTitle(small, sizeof small);
  EXPECT_STREQ(small, " -  (RGB, 200%)");
  // 60 bytes keep 7 characters and "...".
  char medium[60];
  // The result is 7 + 3 + 15 = 25 characters, well under 60: the name is cut against a reserve
  // kept for the rest of the title, not against the end of the buffer.
  view_->GetTitle(medium, sizeof medium);
  EXPECT_STREQ(medium, "A thirt... -  (RGB, 200%)");
}

// ---- Colour readout ----

TEST_F(OperatorViewTest, TheReadoutScalesByTheResultsDepth) {
  struct Case {
    KWBitmapType type;
    double level;
    int32_t range;
  };
  // The readout stays in the result's own units: 30000 is reported as such against a range of
  // 65535. The value 0.25 is exact in a float, so the comparison as doubles holds.
  const Case cases[] = {
      {kwBitmapRGBA16, 30000.0, 65535},
      {kwBitmapRGBAFloat, 0.25, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    op_->type = c.type;
    op_->level = c.level;
    // Without this the result cached with the previous bitmap type could be read again.
    op_->Damage();
    view_->MouseMove(1.0, 2.0, 0);
    EXPECT_EQ(views_->Info_GetColorRange(), c.range);
    EXPECT_DOUBLE_EQ(views_->Info_GetColor().red, c.level);
    EXPECT_DOUBLE_EQ(views_->Info_GetColor().blue, c.level);
  }
  op_->type = kwBitmapRGBA8;
  op_->Damage();
  view_->MouseMove(1.0, 2.0, 0);
  EXPECT_EQ(views_->Info_GetColorRange(), 255);
  EXPECT_DOUBLE_EQ(views_->Info_GetColor().red, 0xE0);
  // Outside the result: black.
  view_->MouseMove(-3.0, 2.0, 0);
  // The value from the previous move, 0xE0, must be overwritten and not left standing.
  EXPECT_DOUBLE_EQ(views_->Info_GetColor().red, 0.0);
}

// ---- Tools, commands and menus ----

TEST_F(OperatorViewTest, TheCatalogueGroupsTheComparePairByState) {
  ZPToolManager* tools = app_->GetToolManager();
  view_->MakeToolCatalog();
  const auto ids = [&] {
    std::vector<uint32_t> out;
    for (const auto& tool : tools->GetToolCatalog())
      out.push_back(tool->GetToolID());
    return out;
  };
  // Tools 6 and 5 trade places when a comparison is active; the rest of the order is the same in
  // both states.
  EXPECT_EQ(ids(), (std::vector<uint32_t>{4, 3, 6, 5, 1, 2}));
  // Empties the catalogue first, so the list made next holds one set of tools.
  view_->DeleteViewTools();
  view_->GetCompareData().active = 1;
  view_->MakeToolCatalog();
  EXPECT_EQ(ids(), (std::vector<uint32_t>{4, 3, 5, 6, 1, 2}));
  view_->DeleteViewTools();

  // Refreshing the catalogue is needed unless the previous view compares alike.
  EXPECT_EQ(view_->ForceRefreshToolCatalog(nullptr), 1);
  ZPRouteDesc route(op_);
  // A view without a pane is enough here, since only its compare state is looked at. It starts
  // inactive while `view_` is active, so a refresh is needed until both agree.
  ZPOperatorView same(&route, nullptr, nullptr, op_);
  EXPECT_EQ(view_->ForceRefreshToolCatalog(&same), 1);
  same.GetCompareData().active = 1;
  EXPECT_EQ(view_->ForceRefreshToolCatalog(&same), 0);
}

TEST_F(OperatorViewTest, MarqueeAndToolCommands) {
  MakeCurrent();
  view_->MakeToolCatalog();
  // The command is checked against the current value, so the test does not depend on the marquee's
  // default.
  const bool marquee = view_->GetShowMarquee();
  view_->ActionFunc(kOperatorViewHideShowMarquee, nullptr);
  EXPECT_NE(view_->GetShowMarquee(), marquee);
  view_->ActionFunc(kOperatorViewShowMesh, nullptr);
  EXPECT_TRUE(view_->GetShowMesh());
  view_->ActionFunc(kOperatorViewZoomTool, nullptr);
  EXPECT_EQ(app_->GetToolManager()->GetCurrentToolID(), kMagnifierToolID);
  view_->ActionFunc(kOperatorViewPanTool, nullptr);
  EXPECT_EQ(app_->GetToolManager()->GetCurrentToolID(), kPanToolID);
  // The section chains to the bitmap view's.
  EXPECT_EQ(ZPOperatorView::GetOperatorViewKeySection()->next,
            ZPBitmapView::GetBitmapViewKeySection());
  EXPECT_EQ(view_->GetInputContext()->GetKeySection(), ZPOperatorView::GetOperatorViewKeySection());
  // The pan tool was chosen last, and the view remembers it.
  EXPECT_EQ(view_->GetLastToolId(), kPanToolID);
}

TEST_F(OperatorViewTest, ActivationAddsTheMarqueeAndMeshItemsAndDeactivationTakesThemAway) {
  // The view adds its items to the Window menu, so the test builds one, with the view manager's
  // key section. TearDown clears the menu bar again.
  InitMenuKW(kKWWindowMenuID, "Window", views_->GetKeySection());
  EndMenuKW();
  MakeCurrent();
  view_->SetShowMarquee(true);
  ASSERT_EQ(view_->Activate(0), 1);
  ASSERT_NE(FindMenuItemKW(kOperatorViewMarqueeItem), nullptr);
  EXPECT_TRUE(FindMenuItemKW(kOperatorViewMarqueeItem)->checked);
  ASSERT_NE(FindMenuItemKW(kOperatorViewMeshItem), nullptr);
  // Choosing the item reaches the view through its section.
  EXPECT_EQ(ChooseMenuItemKW(FindMenuItemKW(kOperatorViewMarqueeItem)), 1);
  EXPECT_FALSE(view_->GetShowMarquee());
  EXPECT_FALSE(FindMenuItemKW(kOperatorViewMarqueeItem)->checked);
  // A second activation does not add the items twice.
  ASSERT_EQ(view_->Activate(0), 1);
  // Counts over all menus, so a duplicate added elsewhere would be found as well.
  int32_t items = 0;
  for (const auto& menu : GetMenuBarKW())
    for (const auto& item : menu->items)
      items += item->id == kOperatorViewMarqueeItem;
  EXPECT_EQ(items, 1);
  // Without a mesh the general-state notification disables the mesh item.
  view_->Notification(kOperatorViewStateMask);
  EXPECT_FALSE(FindMenuItemKW(kOperatorViewMeshItem)->enabled);
  EXPECT_EQ(view_->Deactivate(), 1);
  EXPECT_EQ(FindMenuItemKW(kOperatorViewMarqueeItem), nullptr);
  EXPECT_EQ(FindMenuItemKW(kOperatorViewMeshItem), nullptr);
}

// ---- Through the player ----

TEST_F(OperatorViewTest, AnAsyncFrameIsShownWhenTheQueueRunsAndNotOnceItsViewWent) {
  KWRectT<int32_t> rect{0, 0, 32, 24};
  // The view manager owns this pane, unlike the fixture's own; the raw pointer is only borrowed.
  ZPViewPane* pane = views_->AddPane(std::make_unique<ZPViewPane>(nullptr, 3, 0, &rect));
  ZPRouteDesc route(op_);
  auto* view = new ZPOperatorView(&route, nullptr, pane, op_);
  view->SetContentSize(0, 0, 4, 4);
  view->SetZoom(2.0);
  view->Notification(0x10000);
  ASSERT_EQ(Queued(), 1);
  // A request may need several turns of the job queue. The limit of 20 makes a stuck queue fail
  // the test instead of hanging it.
  for (int32_t round = 0; Queued() > 0 && round < 20; ++round)
    RunJobsKW();
  EXPECT_EQ(GetNativePixelKW(view->GetDisplayBitmap(), 12, 8) & 0xFFFFFFu,
            ViewOpaque(ViewFrameOperator::ColourOf(0)));
  EXPECT_EQ(op_->renders, 1);

  // The next frame's request outlives its view: nothing is shown, nothing breaks.
  SetFrame(1.0);
  // Frame 1 has not been rendered yet, so a real request is pending when the view closes before
  // the queue runs.
  view->Notification(0x10000);
  pane->CloseView();
  for (int32_t round = 0; Queued() > 0 && round < 20; ++round)
    RunJobsKW();
  EXPECT_EQ(Queued(), 0);
}

TEST_F(OperatorViewTest, WhilePlayingNotificationsDoNothingAndTheTitleShowsTheRate) {
  ZPViewPlayer* player = view_->GetPlayer();
  ASSERT_NE(player, nullptr);
  player->SetPlayRange(0.0, 10.0);
  player->PlayForward();
  ASSERT_EQ(player->IsPlaying(), 1);
  // Rules out a cached frame as the reason for the render count of zero below.
  op_->cacheable = false;
  view_->Notification(0x10000);
  view_->Notification(0x20000);
  EXPECT_EQ(Queued(), 0);
  EXPECT_EQ(op_->renders, 0);
  char title[256];
  view_->GetTitle(title, sizeof title);
  // The queue never ran, so no frame has been shown and the measured rate is still 0.
  EXPECT_STREQ(title, "Gain -  (RGB, 200% 0 fps)");
  player->StopPlaying();
}

}  // namespace
