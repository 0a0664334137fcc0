// The packet, point and colour pickers on a position-coded render kind: what reaches
// SetPoint, the point picker's grab, hand-over and keys, and the colour picker's sampling.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "channels/color_channel.h"
#include "channels/point_channel.h"
#include "core/descriptor_manager.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/undo_manager.h"
#include "document/creation_context.h"
#include "document/route_desc.h"
#include "document/snapshot_manager.h"
#include "platform/kw/display_info.h"
#include "platform/kw/event.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/global_cache_manager.h"
#include "tests/document/simple_operator_kinds.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_view.h"
#include "tests/viewer/picker_doubles.h"
#include "viewer/color_picker_tool.h"
#include "viewer/overlay.h"
#include "viewer/packet_picker_tool.h"
#include "viewer/point_picker_tool.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// Drives the packet, point and colour pickers through their mouse, key and tracker entry points
// and checks what they deliver. The shared fixture shows one operator whose pixels encode x, y and
// frame, so a picked value reveals which place, time and operator was read. Recording subclasses
// store what reaches their overrides. Some tests go through MouseDown, MouseMove and MouseUp and
// so render, while others pass hand-made entries straight to SetPoint. Tools made by Current are
// handed to the tool manager's catalogue, and the tests keep only raw pointers to them.
struct PointCall {
  double x, y;
  uint32_t modifiers;
  int32_t red, green, blue;  // the packet's pixel at the point, -1 outside
};

// Records what the packet picker delivers.
class RecordingPacketPicker : public ZPPacketPickerTool {
 public:
  // A null `wanted` leaves the choice to the view, so the pick reads the operator the view shows.
  // The options pointer is left as the caller set it.
  void GetWanted(ZPView*, ZPOperator** op, uint32_t* packet, ZPViewOptions**) override {
    *op = wanted;
    *packet = kPacketBitmap;
  }
  // The colour stays at -1 when the packet is no bitmap entry or the point lies outside the
  // bitmap. The point is cut to whole pixels, and the values are kept as levels: pixel (6, 7) of
  // an 8-bit render gives red 6 and green 7.
  void SetPoint(KWCShdPtr<ZPCacheEntry> packet, double x, double y, uint32_t modifiers) override {
    PointCall call{x, y, modifiers, -1, -1, -1};
    auto entry = CacheEntryCast<ZPBitmapCacheEntry>(packet);
    float p[4];
    if (entry && ReadFloatPixelKW(entry->GetBitmap(), static_cast<int32_t>(x),
                                  static_cast<int32_t>(y), p)) {
      call.red = static_cast<int32_t>(p[0]);
      call.green = static_cast<int32_t>(p[1]);
      call.blue = static_cast<int32_t>(p[2]);
    }
    points.push_back(call);
  }
  void GetFailed(ZPOperator* op) override { failed.push_back(op); }

  using ZPPacketPickerTool::CancelPicking;

  ZPOperator* wanted = nullptr;
  std::vector<PointCall> points;
  std::vector<ZPOperator*> failed;
};

// A colour picker whose colours live in the test: every SetFGColor/SetBGColor is recorded.
class RecordingColorPicker : public ZPColorPickerTool {
 public:
  void GetFGColor(ZPView*, KWFloatRGB* c) override { *c = fg; }
  // Writes the colour back to `fg`, so the next GetFGColor returns it. That is what lets a test
  // see a picker put the old colour back. The colour is stored by value because the argument is
  // just a pointer.
  void SetFGColor(ZPView*, KWFloatRGB* c, uint32_t modifiers) override {
    fg = *c;
    fgCalls.push_back({*c, modifiers});
  }
  int32_t AllowBGPick() override { return allowBG; }
  void GetBGColor(ZPView*, KWFloatRGB* c) override { *c = bg; }
  void SetBGColor(ZPView*, KWFloatRGB* c, uint32_t modifiers) override {
    bg = *c;
    bgCalls.push_back({*c, modifiers});
  }
  struct Call {
    KWFloatRGB colour;
    uint32_t modifiers;
  };
  // The two defaults differ in red, green and blue, so a test can tell which one was written and
  // which was left alone.
  KWFloatRGB fg{0.1, 0.2, 0.3, 1.0};
  KWFloatRGB bg{0.9, 0.8, 0.7, 1.0};
  int32_t allowBG = 0;
  std::vector<Call> fgCalls;
  std::vector<Call> bgCalls;
};

void PickerLoadStrings() {
  // The static is initialised once per process, so the table is read a single time and its result
  // is kept. A failed load makes the assertion fail again on each later call.
  static const bool loaded =
      LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt") > 0;
  ASSERT_TRUE(loaded);
}

class PickerToolsTest : public WorkspaceHostTest {
 protected:
  // Builds things in the order they depend on each other: the root channel, the operator that
  // takes it, the route to the operator, then the view made from route, pane and operator.
  // Activation comes last, when the view has its content size and the time is at frame 0.
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    if (HasFatalFailure())
      return;
    previousHooks_ = InstallTestDisplayHooks();
    PickerLoadStrings();
    root_ = std::make_unique<ZPChannelFolder>(nullptr, "Position", 9);
    op_ = new PositionOperator(901, root_.get());
    KWRectT<int32_t> rect{0, 0, 240, 240};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    ZPRouteDesc route(op_);
    view_ = new PickerTestView(&route, nullptr, pane_.get(), op_);
    view_->SetContentSize(0, 0, 120, 120);
    views_ = app_->GetViewManager();
    tools_ = app_->GetToolManager();
    SetFrame(0.0);
    views_->ActivateView(view_, 1, 0, false, false);
  }
  // Undoes SetUp from the top down. The view is deactivated first, then the pane goes, then the
  // operators, and the root channel after op_, which was given it. The null checks cover a SetUp
  // that stopped early.
  void TearDown() override {
    if (app_)
      views_->DeactivateCurrentView();
    pane_.reset();
    for (ZPOperator* op : extra_)
      op->DeleteThis();
    if (op_)
      op_->DeleteThis();
    root_.reset();
    ClearMenuBarKW();
    SetDisplayHooksKW(&previousHooks_);
    WorkspaceHostTest::TearDown();
  }
  // Uses 30 frames per second, the rate PositionOperator reports as its own.
  void SetFrame(double frame) {
    KWTimeValue time{frame, 30.0};
    app_->GetTimeManager()->SetGlobalTime(&time, 0);
  }
  // A tool of the catalogue, made current.
  template <class T>
  T* Current(std::unique_ptr<T> tool, uint32_t flags = 0) {
    // Kept because release() gives up the pointer, and the caller still needs to reach the tool.
    T* raw = tool.get();
    // The id is 500 plus the number of tools already there, so the first tool in an empty
    // catalogue gets 500 and the next 501. Tools a test adds itself need ids outside that run, as
    // the 600 used for the second point picker.
    tools_->AddTool(tool.release(), 500 + static_cast<uint32_t>(tools_->GetToolCatalog().size()),
                    0, 0, flags);
    tools_->SetCurrentTool(raw);
    return raw;
  }

  std::unique_ptr<ZPChannelFolder> root_;
  PositionOperator* op_ = nullptr;
  std::vector<ZPOperator*> extra_;
  std::unique_ptr<ZPViewPane> pane_;
  PickerTestView* view_ = nullptr;
  ZPViewManager* views_ = nullptr;
  ZPToolManager* tools_ = nullptr;
  KWDisplayHooks previousHooks_{};
};

// ---- Packet picker ----

TEST_F(PickerToolsTest, TheFirstPacketAfterAPressCarriesThePressEvenFromAMove) {
  auto* picker = Current(std::make_unique<RecordingPacketPicker>());
  SetFrame(5.0);
  // Makes the press render without producing a packet, so no point is delivered yet.
  op_->failing = true;
  picker->MouseDown(view_, 3.0, 4.0, kMousePress);
  EXPECT_TRUE(picker->points.empty());
  EXPECT_TRUE(picker->failed.empty()) << "a failure while picking stays silent";
  op_->failing = false;
  // This is the first event whose render succeeds. Its point is from the move, but it must carry
  // the press bit, because a picker starts its work on the press and would otherwise never see
  // one. The next move carries the drag bit.
  picker->MouseMove(view_, 6.0, 7.0, kMouseDragging);
  picker->MouseMove(view_, 8.0, 9.0, kMouseDragging);
  ASSERT_EQ(picker->points.size(), 2u);
  EXPECT_EQ(picker->points[0].modifiers & (kMousePress | kMouseDragging), kMousePress);
  EXPECT_EQ(picker->points[1].modifiers & (kMousePress | kMouseDragging), kMouseDragging);
  // The pixel under the point, at the route's frame.
  EXPECT_EQ(picker->points[0].red, 6);
  EXPECT_EQ(picker->points[0].green, 7);
  EXPECT_EQ(picker->points[0].blue, 5);

  op_->failing = true;
  // Throws away the cached result. Without it the release could be answered from the earlier
  // render, and `failing` would never be reached.
  op_->Damage();
  picker->MouseUp(view_, 8.0, 9.0, kMouseRelease);
  // A failure counts on the release, whereas the failed press above reported nothing.
  ASSERT_EQ(picker->failed.size(), 1u);
  EXPECT_EQ(picker->failed[0], op_);
  EXPECT_FALSE(picker->IsPicking());
  // Moves after the release request nothing.
  const int32_t renders = op_->renders;
  picker->MouseMove(view_, 9.0, 9.0, 0);
  EXPECT_EQ(op_->renders, renders);

  // A view showing no operator: nothing is rendered, delivered or reported.
  view_->SetOperator(nullptr);
  picker->MouseDown(view_, 3.0, 4.0, kMousePress);
  picker->MouseUp(view_, 3.0, 4.0, kMouseRelease);
  view_->SetOperator(op_);
  // The counts are those from before the view lost its operator: two points, one failure and no
  // further render.
  EXPECT_EQ(picker->points.size(), 2u);
  EXPECT_EQ(picker->failed.size(), 1u);
  EXPECT_EQ(op_->renders, renders);
}

TEST_F(PickerToolsTest, PointsMapByTheEntrysMatrixAndConversionsCanRefuse) {
  auto* picker = Current(std::make_unique<RecordingPacketPicker>());
  // Sets a scale of 2 and an offset of 1 for x, and a scale of 0.5 and an offset of 3 for y. The
  // press at (10, 20) must arrive as 2 × 10 + 1 = 21 and 0.5 × 20 + 3 = 13.
  op_->transform.Set(0, 0, 2.0);
  op_->transform.Set(1, 1, 0.5);
  op_->transform.Set(0, 2, 1.0);
  op_->transform.Set(1, 2, 3.0);
  op_->Damage();
  picker->MouseDown(view_, 10.0, 20.0, kMousePress);
  ASSERT_EQ(picker->points.size(), 1u);
  EXPECT_DOUBLE_EQ(picker->points[0].x, 21.0);
  EXPECT_DOUBLE_EQ(picker->points[0].y, 13.0);
  picker->MouseUp(view_, 10.0, 20.0, kMouseRelease);

  // A wanted operator converts through the view; a refused conversion ignores the press.
  picker->wanted = op_;
  // The view's shift is applied before the matrix, so x becomes (10 + 2) × 2 + 1 = 25. Applied
  // afterwards it would give 23.
  view_->shift = 2.0;
  picker->points.clear();
  picker->MouseDown(view_, 10.0, 20.0, kMousePress);
  ASSERT_EQ(picker->points.size(), 1u);
  EXPECT_DOUBLE_EQ(picker->points[0].x, 25.0);
  picker->MouseUp(view_, 10.0, 20.0, kMouseRelease);
  // Now DoctoOriginalCoords returns 0, so picking must not even begin. It is not a failed render,
  // and no point may be recorded.
  view_->refuse = true;
  picker->points.clear();
  picker->MouseDown(view_, 10.0, 20.0, kMousePress);
  EXPECT_FALSE(picker->IsPicking());
  EXPECT_TRUE(picker->points.empty());
  // A press carrying 0x10000 is no pick.
  view_->refuse = false;
  picker->MouseDown(view_, 10.0, 20.0, kMousePress | 0x10000);
  EXPECT_FALSE(picker->IsPicking());
}

TEST_F(PickerToolsTest, APickInRegionBReadsTheCompareOperatorAtTheCompareFrame) {
  auto* picker = Current(std::make_unique<RecordingPacketPicker>());
  auto* other = new PositionOperator(902);
  extra_.push_back(other);
  // A reference into the view, so the changes made in the loop below apply to the next pick
  // without being set again.
  ZPBitmapCompareTool::CompareData& data = view_->GetCompareData();
  data.active = 1;
  data.compareOperator = other;
  data.frameOffset = 3;
  // Left 60 and width 60, so B is the right half of the 120-wide image: x = 70 is inside it and x
  // = 10 is not.
  data.regionB = {60, 0, 60, 120};
  SetFrame(4.0);

  struct Case {
    const char* name;
    int32_t useCompare, invert, useFixed;
    double x;
    ZPOperator* op;
    int32_t frame;
  };
  // The blue level gives the frame that was read. In B it is the route's frame 4 plus the offset
  // 3, so 7, while a fixed frame of 9 replaces that sum. Inverting swaps the sides, so x = 10 then
  // reads the compare operator. If the picker did not ask for the comparison, the region has no
  // effect.
  const Case cases[] = {
      {"inside B", 1, 0, 0, 70.0, other, 7},
      {"outside B", 1, 0, 0, 10.0, op_, 4},
      {"inverted, outside B", 1, 1, 0, 10.0, other, 7},
      {"fixed frame", 1, 0, 1, 70.0, other, 9},
      {"compare not asked for", 0, 0, 0, 70.0, op_, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    picker->SetUseCompareBitmap(c.useCompare);
    data.invert = c.invert;
    data.useFixedFrame = c.useFixed;
    data.fixedFrame = 9;
    picker->points.clear();
    picker->MouseDown(view_, c.x, 5.0, kMousePress);
    picker->MouseUp(view_, c.x, 5.0, kMouseRelease);
    EXPECT_EQ(picker->GetRequestedOperator(), c.op);
    ASSERT_FALSE(picker->points.empty());
    EXPECT_EQ(picker->points[0].blue, c.frame);
  }
  // Clears the comparison so that the view no longer points at the extra operator when TearDown
  // starts taking things apart.
  data.active = 0;
  data.compareOperator = nullptr;
}

// A snapshot compared with stands in only for the pick's render: switched back afterwards and
// told nobody, even when the render fails.
TEST_F(PickerToolsTest, ACompareSnapshotIsSwitchedInAndBackWithoutANotification) {
  auto kind = std::make_unique<PassThroughDesc>();
  // Taken before the move, which hands ownership to the descriptor manager. The pointer is still
  // needed to create the operator.
  PassThroughDesc* desc = kind.get();
  app_->GetDescriptorManager()->AddDescriptor(std::move(kind));
  ZPCreationContext context;
  auto* simple = static_cast<PassThroughOperator*>(desc->CreateOperator(&context));
  ASSERT_NE(simple, nullptr);
  extra_.push_back(simple);
  // Gives the two snapshots different values, 3 before the switch to index 1 and 8 after it.
  // Reading 8 at the end then shows that index 1 is back in place, although the pick asked for
  // index 0.
  simple->Gain().SetValue(3.0, simple, 1, 0, static_cast<const char*>(nullptr));
  simple->GetSnapShotManager()->SwitchToIdx(1);
  simple->Gain().SetValue(8.0, simple, 1, 0, static_cast<const char*>(nullptr));
  ZPNotificationManager& notes = app_->GetNotificationManager();
  // Flushes what the setup itself caused, so that a bit pending at the end can only come from the
  // pick.
  notes.ProcessNotifications();

  auto* picker = Current(std::make_unique<RecordingPacketPicker>());
  picker->SetUseCompareBitmap(1);
  ZPBitmapCompareTool::CompareData& data = view_->GetCompareData();
  data.active = 1;
  data.compareOperator = simple;
  data.snapshotIndex = 0;
  data.regionB = {60, 0, 60, 120};
  picker->MouseDown(view_, 70.0, 5.0, kMousePress);
  picker->MouseUp(view_, 70.0, 5.0, kMouseRelease);
  EXPECT_EQ(picker->GetRequestedOperator(), simple);
  EXPECT_EQ(simple->GetSnapShotManager()->GetActiveIdx(), 1);
  EXPECT_EQ(simple->Gain().GetValue(0.0), 8.0);
  // Looks at this one bit only. Other notifications may be pending without failing the test.
  EXPECT_EQ(notes.GetPendingNotifications(nullptr) & 0x40000u, 0u);
  data.active = 0;
  data.compareOperator = nullptr;
}

// ---- Point picker ----

class PointPickerTest : public PickerToolsTest {
 protected:
  // Adds two points about 70 units apart, so a press close to one is never within grabbing
  // distance of the other. One picker is current and the other is merely in the catalogue, which
  // is what the hand-over test needs.
  void SetUp() override {
    PickerToolsTest::SetUp();
    if (HasFatalFailure())
      return;
    point_ = std::make_unique<ZPChannel2DPoint>(root_.get(), "Centre", 50.0, 50.0, 1, 20);
    other_ = std::make_unique<ZPChannel2DPoint>(root_.get(), "Other", 100.0, 100.0, 1, 21);
    // The points are the operator's, as every picked point is: undo finds channels through it.
    point_->SetOperators(op_);
    other_->SetOperators(op_);
    picker_ = Current(std::make_unique<ZPSimplePointPickerTool>(nullptr, point_.get()),
                      kToolOwnedByPalette);
    otherPicker_ = new ZPSimplePointPickerTool(nullptr, other_.get());
    tools_->AddTool(otherPicker_, 600, 0, 0, kToolOwnedByPalette);
  }
  // The tools go before the points they were built on, and the points before the base class
  // removes the operator and the root folder. Clearing the current tool first means no active tool
  // is deleted.
  void TearDown() override {
    if (app_) {
      tools_->SetCurrentTool(nullptr);
      tools_->DeleteTool(picker_);
      tools_->DeleteTool(otherPicker_);
    }
    point_.reset();
    other_.reset();
    PickerToolsTest::TearDown();
  }
  // Sends one event straight to the given tool, past any routing by the tool manager. The movement
  // is passed separately from the position, and a press or release leaves it at 0.
  void Event(ZPPointPickerTool* tool, double x, double y, uint32_t flags, double dx = 0.0,
             double dy = 0.0) {
    ZPMouseEvent event{x, y, dx, dy, flags};
    tool->MouseEvent(view_, &event);
  }
  // Returns both coordinates as a pair, so that one comparison covers x and y.
  std::pair<double, double> Point(ZPChannel2DPoint& channel, double frame = 0.0) {
    double x = 0.0, y = 0.0;
    channel.GetPoint(frame, &x, &y);
    return {x, y};
  }

  std::unique_ptr<ZPChannel2DPoint> point_;
  std::unique_ptr<ZPChannel2DPoint> other_;
  ZPSimplePointPickerTool* picker_ = nullptr;
  ZPSimplePointPickerTool* otherPicker_ = nullptr;
};

// The reach is measured per axis, not as a distance. The press at (31, 31) is 19 away on each axis
// but almost 27 in a straight line, and it still grabs the point. At exactly 20 the point jumps
// instead. A press outside the image, which covers 0 to 119, starts no drag and leaves the point
// alone.
TEST_F(PointPickerTest, APressWithinTwentyUnitsDragsAndFartherJumps) {
  struct Case {
    const char* name;
    double x, y;
    bool dragging;
    std::pair<double, double> after;  // the point after the press
  };
  // A press arrives at the top-left corner of the view pixel under the pointer (zoom 1 here);
  // a jump puts the point in that pixel's middle.
  const Case cases[] = {
      {"19 units right", 69.0, 50.0, true, {50.0, 50.0}},
      {"19 units up and left", 31.0, 31.0, true, {50.0, 50.0}},
      {"20 units right", 70.0, 50.0, true, {70.5, 50.5}},
      {"far inside", 10.0, 110.0, true, {10.5, 110.5}},
      {"left of the image", -1.0, 20.0, false, {50.0, 50.0}},
      {"below the image", 20.0, 120.0, false, {50.0, 50.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the point back in the middle, because the previous case moved it.
    point_->SetPoint(50.0, 50.0, 0.0, nullptr, 1, 0);
    Event(picker_, c.x, c.y, kMousePress);
    EXPECT_EQ(picker_->IsDragging() != 0, c.dragging);
    EXPECT_EQ(Point(*point_), c.after);
    if (!c.dragging)
      continue;
    // A relative drag moves by the pointer's movement, whatever the grab offset.
    Event(picker_, c.x + 5.0, c.y - 2.0, kMouseDragging, 5.0, -2.0);
    // For the first case the grab is 19 units off, yet the point goes from (50, 50) to (55, 48).
    // If it followed the pointer's position it would land near (74, 48).
    EXPECT_EQ(Point(*point_), std::make_pair(c.after.first + 5.0, c.after.second - 2.0));
    Event(picker_, c.x + 5.0, c.y - 2.0, kMouseRelease);
    EXPECT_FALSE(picker_->IsDragging());
  }
}

// The press at (101, 99) is one unit from the second point on each axis and about 50 from the
// first. The tool that received it must make the other one current and pass on the press,
// including the flag that marks who holds it, without moving its own point.
TEST_F(PointPickerTest, APressNearAnotherPickerHandsItTheDrag) {
  Event(picker_, 101.0, 99.0, kMousePress);
  EXPECT_EQ(tools_->GetCurrentTool(), otherPicker_);
  EXPECT_TRUE(otherPicker_->IsDragging());
  EXPECT_TRUE(otherPicker_->HasToolFlags(kToolHoldsPress));
  EXPECT_FALSE(picker_->IsDragging());
  EXPECT_FALSE(picker_->HasToolFlags(kToolHoldsPress));
  EXPECT_EQ(Point(*point_), std::make_pair(50.0, 50.0));
  // The test routes events itself, so the drag has to be sent to the new current tool. The
  // movement of 3 takes x from 100 to 103, while y stays at 100 although the press was at 99.
  Event(otherPicker_, 104.0, 99.0, kMouseDragging, 3.0, 0.0);
  Event(otherPicker_, 104.0, 99.0, kMouseRelease);
  EXPECT_EQ(Point(*other_), std::make_pair(103.0, 100.0));
  EXPECT_FALSE(otherPicker_->IsDragging());
}

TEST_F(PointPickerTest, ArrowsMoveByOneAndTenAndKeyAtTheRoutesFrame) {
  // Points at the stored preference itself, so the old value is saved and written back at the end.
  int* animate = app_->GetPreferenceManager()->Animate;
  ASSERT_NE(animate, nullptr);
  const int animateBefore = *animate;
  *animate = 1;
  SetFrame(7.0);
  struct Case {
    int32_t key;
    uint32_t modifiers;
    int32_t taken;
    std::pair<double, double> after;
  };
  // The cases build on each other, starting at (50, 50): right by 1 gives 51, then left by 10 with
  // 0x400 gives 41, and so on. A key with 0x4000 and a plain letter are refused with 0 and leave
  // the point where it was.
  const Case cases[] = {
      {kKWPalKeyRight, 0, 1, {51.0, 50.0}},
      {kKWPalKeyLeft, 0x400, 1, {41.0, 50.0}},
      {kKWPalKeyDown, 0, 1, {41.0, 51.0}},
      {kKWPalKeyUp, 0x400, 1, {41.0, 41.0}},
      {kKWPalKeyUp, 0x4000, 0, {41.0, 41.0}},
      {'a', 0, 0, {41.0, 41.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(picker_->KeyHit(view_, 0, c.key, c.modifiers), c.taken);
    EXPECT_EQ(Point(*point_, 7.0), c.after);
  }
  EXPECT_NE(point_->GetX().GetKeyframe(7), nullptr);
  // The moves went into a key at frame 7, so frame 0 keeps the starting position.
  EXPECT_EQ(Point(*point_, 0.0), std::make_pair(50.0, 50.0));

  // The host's key handler hands the tool the same codes: Shift+Right is 10 to the right.
  views_->SetInputContext(view_->GetInputContext(), nullptr, nullptr);
  KWEvent key;
  key.type = kKWEventKey;
  key.key = kKWKeyRight;
  key.modifiers = kKWModShift;
  app_->KeyHandler(&key);
  EXPECT_EQ(Point(*point_, 7.0), std::make_pair(51.0, 41.0));
  // The same key with the release bit must do nothing, or each keystroke would move the point
  // twice.
  key.modifiers = kKWModShift | kKWKeyRelease;
  app_->KeyHandler(&key);
  EXPECT_EQ(Point(*point_, 7.0), std::make_pair(51.0, 41.0));
  *animate = animateBefore;
}

TEST_F(PointPickerTest, TheTrackerContextOffersThePersistentPickers) {
  auto* context = static_cast<PointPickerTrackerContext*>(picker_->GetTrackerContext());
  ASSERT_NE(context, nullptr);
  context->primaryTool = picker_;
  // Null asks for the first object, and passing an object back asks for the one after it, until
  // null marks the end. The caller owns each result, hence the unique_ptr.
  std::unique_ptr<ZPTrackerObject> first(context->CreateNextObject(nullptr));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<PointPickerObject*>(first.get())->GetPicker(), picker_);
  std::unique_ptr<ZPTrackerObject> second(context->CreateNextObject(first.get()));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(static_cast<PointPickerObject*>(second.get())->GetPicker(), otherPicker_);
  EXPECT_EQ(context->CreateNextObject(second.get()), nullptr);

  char name[ZPTrackerObject::kNameSize];
  first->GetName(name);
  EXPECT_STREQ(name, "Point");
  // Each frame the tracker writes is a key of its own, whatever the Animate switch.
  double x = 7.0;
  // Null arguments mean the value is not given, so only x is written and y stays at 50. With frame
  // 3 as the sole key, frame 0 reads 7 as well.
  EXPECT_EQ(first->SetTransform(3.0, &x, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Point(*point_), std::make_pair(7.0, 50.0));
  double later = 9.0;
  EXPECT_EQ(first->SetTransform(5.0, &later, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Point(*point_, 3.0), std::make_pair(7.0, 50.0));
  EXPECT_EQ(Point(*point_, 5.0), std::make_pair(9.0, 50.0));
  // Removes just the key at frame 5. The one at frame 3 is left, so frame 5 now reads 7 instead of
  // 9.
  first->RemoveKeys(5.0, ZPTrackerContext::kTrackPosition);
  EXPECT_EQ(Point(*point_, 5.0), std::make_pair(7.0, 50.0));
  double gx = 0.0, gy = 0.0;
  first->GetTransform(0.0, &gx, &gy, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::make_pair(gx, gy), std::make_pair(7.0, 50.0));
  // Hiding disables the current operator's root channel.
  first->SetHidden(1);
  EXPECT_TRUE(root_->IsDisabled());
  EXPECT_EQ(first->IsHidden(), 1);
  first->SetHidden(0);
  EXPECT_EQ(first->IsHidden(), 0);
  // Starts at 1 so that the 0 checked below must have been written by the call.
  double offset = 1.0;
  EXPECT_EQ(context->GetSourceOperator(&offset), op_);
  EXPECT_EQ(offset, 0.0);
  EXPECT_EQ(context->GetRootFolder(), root_.get());
}

TEST_F(PointPickerTest, ALongLocaleNameIsCutToTheNameBuffer) {
  auto* context = static_cast<PointPickerTrackerContext*>(picker_->GetTrackerContext());
  ASSERT_NE(context, nullptr);
  context->primaryTool = picker_;
  std::unique_ptr<ZPTrackerObject> object(context->CreateNextObject(nullptr));
  ASSERT_NE(object, nullptr);
  // The string table is loaded once for the whole process, so the replaced text would stay for
  // later tests. It is kept here and put back at the end.
  const std::string before = GetStringKW(6028) ? GetStringKW(6028) : "";
  // A translation far longer than the buffer, its cut falling inside a two-byte character.
  const std::string longName = "P" + std::string(ZPTrackerObject::kNameSize * 2, 'o');
  // Two one-byte letters followed by two-byte characters put each é at an even offset. With an
  // even buffer size, the space left after the terminator is odd and would end on the first half
  // of an é.
  std::string accented = "Pa";
  while (accented.size() < ZPTrackerObject::kNameSize * 2)
    accented += "\xC3\xA9";  // é
  for (const std::string& text : {longName, accented}) {
    const std::string entry = "6028 \"" + text + "\"\n";
    ASSERT_EQ(ParseStringTableKW(entry.data(), entry.size(), "test"), 1);
    // The second array lies directly behind the first, with no padding between char arrays. Both
    // are filled with 0x7F, so a write past the name changes a byte that the loop below checks.
    struct {
      char name[ZPTrackerObject::kNameSize];
      char after[ZPTrackerObject::kNameSize * 2];
    } buffer;
    std::memset(&buffer, 0x7F, sizeof buffer);
    object->GetName(buffer.name);
    // strnlen stops at the end of the array, so a name without a terminator gives a failed length
    // check instead of a read past the buffer.
    const std::string cut(buffer.name, strnlen(buffer.name, sizeof buffer.name));
    EXPECT_LT(cut.size(), ZPTrackerObject::kNameSize);
    // One byte is for the terminator and one more may be lost when half a character is dropped, so
    // the result can be at most two shorter than the buffer.
    EXPECT_GE(cut.size(), ZPTrackerObject::kNameSize - 2);
    EXPECT_EQ(cut, text.substr(0, cut.size()));
    // 0xC3 is the first byte of é in UTF-8, so a name ending in it has lost the second.
    EXPECT_NE(static_cast<unsigned char>(cut.back()), 0xC3) << "a character split in two";
    for (char c : buffer.after)
      ASSERT_EQ(c, 0x7F) << "written past the name buffer";
  }
  const std::string entry = "6028 \"" + before + "\"\n";
  ParseStringTableKW(entry.data(), entry.size(), "test");
}

TEST_F(PointPickerTest, ATrackerObjectsBackupsJoinOneUndoEntry) {
  auto* context = static_cast<PointPickerTrackerContext*>(picker_->GetTrackerContext());
  context->primaryTool = picker_;
  std::unique_ptr<ZPTrackerObject> object(context->CreateNextObject(nullptr));
  ASSERT_NE(object, nullptr);
  // Counts by walking the undo list, so the test compares real entries before and after instead of
  // trusting the return values alone.
  const auto entries = [this] {
    int32_t count = 0;
    for (KWCMinNode* n = app_->GetUndoManager()->GetUndoList().GetHead(); n; n = n->GetNext())
      ++count;
    return count;
  };
  const int32_t before = entries();
  // The first call, with 1, opens an undo entry and reports it. The second, with 0, joins that
  // entry and returns 0, so the list grows by one in total.
  EXPECT_EQ(object->Backup(5778, 1), 1);
  EXPECT_EQ(object->Backup(5778, 0), 0);
  EXPECT_EQ(entries(), before + 1);
}

// ---- Colour picker ----

class ColorPickerTest : public PickerToolsTest {
 protected:
  // A w × h bitmap entry of the type, filled by `fill(x, y, rgba)` in levels of the type.
  template <class Fill>
  KWCShdPtr<ZPCacheEntry> Entry(KWBitmapType type, int32_t w, int32_t h, Fill fill) {
    ZPOutputMetrics metrics;
    metrics.width = w;
    metrics.height = h;
    metrics.bitmapType = type;
    ZPCacheID id;
    id.type = kPacketBitmap;
    KWCShdPtr<ZPBitmapCacheEntry> entry(ZPBitmapCacheEntry::Create(id, metrics, type));
    KWBitmap* b = entry->GetBitmap();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        double rgba[4];
        fill(x, y, rgba);
        // Rows are found through rowBytes because a row may be longer than its pixels. The column
        // offset depends on the type: a float pixel has four 4-byte values, an 8-bit pixel four
        // single bytes.
        uint8_t* p = b->data + y * b->rowBytes + int64_t{x} * GetPackSizeKW(type);
        for (int c = 0; c < 4; ++c) {
          if (type == kwBitmapRGBAFloat) {
            const float v = static_cast<float>(rgba[c]);
            std::memcpy(p + 4 * c, &v, 4);
          } else {
            p[c] = static_cast<uint8_t>(rgba[c]);
          }
        }
      }
    return KWCShdPtr<ZPCacheEntry>(entry.get());
  }
  // Makes the picker current and lets GetWanted tell it about view_, which SetPoint itself never
  // receives. Anything the picker should read from the view, such as its channel mode, is best set
  // before this call. The three output values are not used.
  RecordingColorPicker* Picker() {
    auto* picker = Current(std::make_unique<RecordingColorPicker>());
    ZPOperator* op = nullptr;
    uint32_t packet = 0;
    ZPViewOptions* options = nullptr;
    picker->GetWanted(view_, &op, &packet, &options);
    return picker;
  }
};

// Wide enough for the rounding of values stored as float, and far finer than one 8-bit step, which
// is about 0.004.
constexpr double kTol = 1e-6;

void ExpectColour(const KWFloatRGB& c, double r, double g, double b, double a) {
  EXPECT_NEAR(c.red, r, kTol);
  EXPECT_NEAR(c.green, g, kTol);
  EXPECT_NEAR(c.blue, b, kTol);
  EXPECT_NEAR(c.alpha, a, kTol);
}

TEST_F(ColorPickerTest, SamplingTableOnSmallBitmaps) {
  // 4 × 4: red = x, green = y (in tenths for float), alpha 0 in row 3 and at (0, 0).
  const auto fillFloat = [](int32_t x, int32_t y, double* p) {
    p[0] = x / 10.0;
    p[1] = y / 10.0;
    p[2] = 0.5;
    p[3] = (y == 3 || (x == 0 && y == 0)) ? 0.0 : 0.5;
  };
  const auto fill8 = [](int32_t x, int32_t y, double* p) {
    p[0] = x * 10.0;
    p[1] = y * 10.0;
    p[2] = 255.0;
    p[3] = (y == 3 || (x == 0 && y == 0)) ? 0.0 : 255.0;
  };
  struct Case {
    const char* name;
    KWBitmapType type;
    int32_t area;
    uint32_t region;        // press modifiers for a region
    // Both pairs are bitmap pixels. They differ only in the region cases, where they are opposite
    // corners and both belong to the region.
    double px, py, x, y;    // press pixel, release pixel
    bool restored;
    double r, g;            // expected red and green (fractions)
  };
  // Transparent pixels and pixels outside the bitmap do not count towards the mean. The 3x3 window
  // at (0, 0) keeps four pixels, of which (0, 0) is transparent, so three are averaged. The region
  // from (1, 1) to (2, 2) averages levels 10 and 20 to 15, whichever corner the drag starts from.
  // When nothing remains to average, the old colour is expected back.
  const Case cases[] = {
      {"float single", kwBitmapRGBAFloat, 0, 0, 2, 1, 2, 1, false, 0.2, 0.1},
      {"float column 0", kwBitmapRGBAFloat, 0, 0, 0, 2, 0, 2, false, 0.0, 0.2},
      {"float row 0", kwBitmapRGBAFloat, 0, 0, 2, 0, 2, 0, false, 0.2, 0.0},
      {"float 3x3 at the corner skips (0,0)", kwBitmapRGBAFloat, 1, 0, 0, 0, 0, 0, false,
       (0.1 + 0.0 + 0.1) / 3.0, (0.0 + 0.1 + 0.1) / 3.0},
      {"float single transparent", kwBitmapRGBAFloat, 0, 0, 1, 3, 1, 3, true, 0, 0},
      {"float 3x3 outside", kwBitmapRGBAFloat, 1, 0, 9, 9, 9, 9, true, 0, 0},
      {"float outside", kwBitmapRGBAFloat, 0, 0, 7, 1, 7, 1, true, 0, 0},
      {"8-bit single", kwBitmapRGBA8, 0, 0, 3, 2, 3, 2, false, 30 / 255.0, 20 / 255.0},
      {"8-bit region", kwBitmapRGBA8, 0, 0x200, 1, 1, 2, 2, false, 1.5 * 10 / 255.0,
       1.5 * 10 / 255.0},
      {"8-bit region dragged up-left", kwBitmapRGBA8, 0, 0x400, 2, 2, 1, 1, false,
       1.5 * 10 / 255.0, 1.5 * 10 / 255.0},
      {"8-bit region of row 3", kwBitmapRGBA8, 0, 0x200, 0, 3, 3, 3, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* picker = Picker();
    picker->SetAreaSample(c.area);
    KWCShdPtr<ZPCacheEntry> entry = c.type == kwBitmapRGBAFloat
                                        ? Entry(c.type, 4, 4, fillFloat)
                                        : Entry(c.type, 4, 4, fill8);
    // The colour before the pick, which the cases marked `restored` must end with.
    const KWFloatRGB before = picker->fg;
    // The press decides the region mode; the refused conversion keeps it from rendering.
    view_->refuse = true;
    picker->MouseDown(view_, 0, 0, c.region | kMousePress);
    view_->refuse = false;
    picker->SetPoint(entry, c.px, c.py, c.region | kMousePress);
    EXPECT_TRUE(picker->IsSampling());
    // A drag is sent only when the release pixel differs, so the single-pixel cases go straight
    // from press to release.
    if (c.x != c.px || c.y != c.py)
      picker->SetPoint(entry, c.x, c.y, kMouseDragging);
    picker->SetPoint(entry, c.x, c.y, kMouseRelease);
    EXPECT_FALSE(picker->IsSampling());
    ASSERT_FALSE(picker->fgCalls.empty());
    const RecordingColorPicker::Call& last = picker->fgCalls.back();
    // The colour is set one last time with the release bit, whether it was sampled or restored.
    EXPECT_EQ(last.modifiers, kMouseRelease);
    if (c.restored) {
      ExpectColour(last.colour, before.red, before.green, before.blue, before.alpha);
    } else {
      // A sampled colour is handed on with alpha 1, even though the float pixels carry 0.5, and
      // the other channels are not scaled by that alpha.
      ExpectColour(last.colour, c.r, c.g, c.type == kwBitmapRGBAFloat ? 0.5 : 1.0, 1.0);
    }
    // The tool is taken out of use before it is deleted, and the next case starts with a new
    // picker and its default colours.
    tools_->SetCurrentTool(nullptr);
    tools_->DeleteTool(picker);
  }
}

TEST_F(ColorPickerTest, TheNineViewModes) {
  struct Case {
    ZPChannelViewMode mode;
    int32_t accepted;
    // `handed` is what the picker passes on and `shown` is what the info display gets. In `shown`,
    // -1 marks a channel that the mode does not display.
    KWFloatRGB handed;
    KWFloatRGB shown;
  };
  const KWFloatRGB in{0.2, 0.4, 0.6, 0.75};
  // A single-channel mode hands on that channel as grey and keeps the alpha: red 0.2 becomes (0.2,
  // 0.2, 0.2, 0.75). The inverted mode hands on 1 - 0.75 = 0.25 but still shows the true alpha of
  // 0.75.
  const Case cases[] = {
      {zpChannelViewNormal, 1, in, in},
      {zpChannelViewTransparent, 1, in, in},
      {zpChannelViewAlphaOverlay, 1, in, in},
      {zpChannelViewColorOnly, 1, in, {0.2, 0.4, 0.6, -1.0}},
      {zpChannelViewRed, 1, {0.2, 0.2, 0.2, 0.75}, {0.2, -1.0, -1.0, -1.0}},
      {zpChannelViewGreen, 1, {0.4, 0.4, 0.4, 0.75}, {-1.0, 0.4, -1.0, -1.0}},
      {zpChannelViewBlue, 1, {0.6, 0.6, 0.6, 0.75}, {-1.0, -1.0, 0.6, -1.0}},
      {zpChannelViewAlpha, 1, {0.75, 0.75, 0.75, 0.75}, {-1.0, -1.0, -1.0, 0.75}},
      {zpChannelViewInvertedAlpha, 1, {0.25, 0.25, 0.25, 0.75}, {-1.0, -1.0, -1.0, 0.75}},
  };
  RecordingColorPicker picker;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // A new copy for each mode, because the call rewrites the colour in place.
    KWFloatRGB colour = in;
    KWFloatRGB shown;
    EXPECT_EQ(picker.AdjustColorByViewMode(c.mode, &colour, &shown), c.accepted);
    ExpectColour(colour, c.handed.red, c.handed.green, c.handed.blue, c.handed.alpha);
    ExpectColour(shown, c.shown.red, c.shown.green, c.shown.blue, c.shown.alpha);
  }
  KWFloatRGB clear{0.2, 0.4, 0.6, 0.0};
  KWFloatRGB shown;
  // With alpha 0 there is nothing visible to pick in the transparent mode, so the call returns 0.
  EXPECT_EQ(picker.AdjustColorByViewMode(zpChannelViewTransparent, &clear, &shown), 0);
}

TEST_F(ColorPickerTest, TheRedModeHandsOnGreyAndTheInfoShowsOnlyRed) {
  view_->SetChannelViewMode(zpChannelViewRed);
  auto* picker = Picker();
  auto entry = Entry(kwBitmapRGBA8, 2, 2, [](int32_t, int32_t, double* p) {
    p[0] = 51; p[1] = 102; p[2] = 153; p[3] = 255;
  });
  picker->SetPoint(entry, 1, 1, kMousePress);
  // The picker works in fractions, so level 51 is 51 / 255 = 0.2 here, while the info display
  // below holds the level itself together with its range of 255.
  ExpectColour(picker->fgCalls.back().colour, 0.2, 0.2, 0.2, 1.0);
  const KWFloatRGB& info = views_->Info_GetColor();
  EXPECT_NEAR(info.red, 51.0, kTol);
  EXPECT_EQ(info.green, -1.0);
  EXPECT_EQ(info.blue, -1.0);
  EXPECT_EQ(views_->Info_GetColorRange(), 255);
  // While picking, the view's readout does not overwrite the picked colour.
  KWFloatRGB other{1, 2, 3, 4};
  views_->Info_SetColor(&other, 0, 255);
  EXPECT_NEAR(views_->Info_GetColor().red, 51.0, kTol);
  // The release ends the hold on the readout, so the same Info_SetColor call that was ignored
  // above now takes effect.
  picker->SetPoint(entry, 1, 1, kMouseRelease);
  views_->Info_SetColor(&other, 0, 255);
  EXPECT_EQ(views_->Info_GetColor().red, 1.0);
  view_->SetChannelViewMode(zpChannelViewNormal);
}

TEST_F(ColorPickerTest, TheBackgroundIsPickedOnlyWhenAllowed) {
  auto entry = Entry(kwBitmapRGBA8, 2, 2, [](int32_t, int32_t, double* p) {
    p[0] = 255; p[1] = 0; p[2] = 0; p[3] = 255;
  });
  for (int32_t allow : {0, 1}) {
    SCOPED_TRACE(allow);
    auto* picker = Picker();
    picker->allowBG = allow;
    // The 0x800 bit asks for the background colour. The release does not carry it, so the choice
    // is made at the press. If the background is not allowed, the pick falls to the foreground
    // instead.
    picker->SetPoint(entry, 0, 0, kMousePress | 0x800);
    picker->SetPoint(entry, 0, 0, kMouseRelease);
    ExpectColour(allow ? picker->bg : picker->fg, 1.0, 0.0, 0.0, 1.0);
    // The colour that was not picked must still hold its default from RecordingColorPicker.
    ExpectColour(allow ? picker->fg : picker->bg, allow ? 0.1 : 0.9, allow ? 0.2 : 0.8,
                 allow ? 0.3 : 0.7, 1.0);
    tools_->SetCurrentTool(nullptr);
    tools_->DeleteTool(picker);
  }
}

// In the transparent display mode a release over a transparent pixel leaves the colours from
// before the press.
TEST_F(ColorPickerTest, TheTransparentModeReleaseRestores) {
  view_->SetChannelViewMode(zpChannelViewTransparent);
  auto* picker = Picker();
  auto entry = Entry(kwBitmapRGBAFloat, 2, 1, [](int32_t x, int32_t, double* p) {
    p[0] = 1; p[1] = 1; p[2] = 1; p[3] = x == 0 ? 1.0 : 0.0;
  });
  // Starts with alpha 0, unlike the default, so the last check also shows that the alpha is put
  // back and not forced to 1.
  picker->fg = {0.0, 0.0, 0.0, 0.0};
  picker->SetPoint(entry, 0, 0, kMousePress);
  ExpectColour(picker->fg, 1, 1, 1, 1);
  picker->SetPoint(entry, 1, 0, kMouseDragging);
  picker->SetPoint(entry, 1, 0, kMouseRelease);
  ExpectColour(picker->fg, 0, 0, 0, 0);
  EXPECT_EQ(picker->fgCalls.back().modifiers, kMouseRelease);
  view_->SetChannelViewMode(zpChannelViewNormal);
}

// Without real-time updates the caches take no damage while a pick runs; a pick cut short by
// Deactivate or Abort resumes it, leaves the info palettes and puts the old colour back.
TEST_F(ColorPickerTest, DeactivateOrAbortMidPickResumesDamage) {
  *app_->GetPreferenceManager()->RealTimeUpdates = 0;
  ZPGlobalCacheManager* caches = ZPGlobalCacheManager::GetInstance();
  ASSERT_NE(caches, nullptr);
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "abort" : "deactivate");
    auto* picker = Current(std::make_unique<RecordingColorPicker>());
    picker->MouseDown(view_, 10.0, 20.0, kMousePress);
    ASSERT_TRUE(picker->IsSampling());
    EXPECT_EQ(caches->IsDamageSuspended(), 1);
    // The press really renders here: pixel (10, 20) at frame 0 gives red 10, green 20 and blue 0.
    // This proves the colour had changed before the pick is cut short.
    ExpectColour(picker->fg, 10 / 255.0, 20 / 255.0, 0.0, 1.0);
    if (abort)
      tools_->AbortTools();
    else
      tools_->SetCurrentTool(nullptr);
    EXPECT_FALSE(picker->IsSampling());
    EXPECT_EQ(caches->IsDamageSuspended(), 0);
    ExpectColour(picker->fg, 0.1, 0.2, 0.3, 1.0);
    KWFloatRGB other{1, 2, 3, 4};
    views_->Info_SetColor(&other, 0, 255);
    EXPECT_EQ(views_->Info_GetColor().red, 1.0) << "the info palettes left the pick";
    // Moves and the release after the end request nothing.
    const size_t calls = picker->fgCalls.size();
    picker->MouseMove(view_, 11.0, 20.0, kMouseDragging);
    picker->MouseUp(view_, 11.0, 20.0, kMouseRelease);
    EXPECT_EQ(picker->fgCalls.size(), calls);
    // After an abort the tool may still be the current one, so it is cleared in both cases before
    // it is deleted.
    tools_->SetCurrentTool(nullptr);
    tools_->DeleteTool(picker);
  }
  *app_->GetPreferenceManager()->RealTimeUpdates = 1;
  auto* picker = Current(std::make_unique<RecordingColorPicker>());
  picker->MouseDown(view_, 10.0, 20.0, kMousePress);
  EXPECT_EQ(caches->IsDamageSuspended(), 0) << "real-time updates keep damage";
  picker->MouseUp(view_, 10.0, 20.0, kMouseRelease);
}

TEST_F(ColorPickerTest, TheValueRangeFollowsTheOperatorsDepth) {
  // The same pixel is read at both depths. The range changes from 255 to 1, but the colour handed
  // on stays the fraction 51 / 255.
  for (auto [type, range] : {std::pair{kwBitmapRGBA8, 255u}, std::pair{kwBitmapRGBAFloat, 1u}}) {
    op_->type = type;
    // Drops the bitmap cached in the earlier type, so the press renders one of the new type.
    op_->Damage();
    auto* picker = Current(std::make_unique<RecordingColorPicker>());
    picker->MouseDown(view_, 51.0, 0.0, kMousePress);
    EXPECT_EQ(picker->GetValueRange(), range);
    EXPECT_EQ(views_->Info_GetColorRange(), static_cast<int32_t>(range));
    ExpectColour(picker->fg, 51 / 255.0, 0.0, 0.0, 1.0);
    picker->MouseUp(view_, 51.0, 0.0, kMouseRelease);
    tools_->SetCurrentTool(nullptr);
    tools_->DeleteTool(picker);
  }
}

TEST_F(ColorPickerTest, TheSimplePickerKeysItsChannelAtTheRoutesFrame) {
  // The channel is local to the test, so the tool built on it is deleted at the end of the body
  // and not left to TearDown.
  ZPChannelFolderRGBColor colour(root_.get(), "Colour", 0x000000FFu, 0, 0, 30);
  auto* picker = Current(std::make_unique<ZPSimpleColorPickerTool>(nullptr, &colour));
  EXPECT_TRUE(picker->HasToolFlags(kToolTemporary | kToolToggleBack));
  // The spelling with a small t is exactly what ClassName must return.
  EXPECT_STREQ(picker->ClassName(), "ZPColorPickertool");
  SetFrame(2.0);
  picker->MouseDown(view_, 26.0, 77.0, kMousePress);
  picker->MouseUp(view_, 26.0, 77.0, kMouseRelease);
  KWFloatRGB got;
  colour.GetColor(2.0, got);
  // Red and green are the pressed position, and blue is frame 2, so the colour was both rendered
  // and stored at the route's frame.
  ExpectColour(got, 26 / 255.0, 77 / 255.0, 2 / 255.0, 1.0);
  EXPECT_EQ(picker->GetCursor(), ZPColorPickerTool::kCursor);
  tools_->SetCurrentTool(nullptr);
  tools_->DeleteTool(picker);
}

// The options palette's one check box shows and sets the "AreaSample" preference.
TEST_F(ColorPickerTest, TheAreaSampleOption) {
  RecordingColorPicker picker;
  picker.SetAreaSample(1);
  KWPalette* palette = InitPaletteKW("Options", nullptr);
  // MakeOptions adds its gadget to the palette under construction, so it must be called between
  // InitPaletteKW and EndPaletteKW.
  picker.MakeOptions();
  EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(palette, nullptr);
  picker.SetOptionsPalette(palette);
  // The gadget functions below take just an id and work on the current palette. The push has to be
  // matched by the pop.
  PushCurrentPaletteKW(palette);
  KWItem* check = FindItemKW(ZPColorPickerTool::kAreaSampleGadget);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->label, "Area Sample (3x3)");
  EXPECT_EQ(GetGadgetStateKW(ZPColorPickerTool::kAreaSampleGadget), 1);
  SetGadgetStateKW(ZPColorPickerTool::kAreaSampleGadget, 0);
  PopCurrentPaletteKW();
  KWEvent event;
  // Changing the gadget's state does not by itself tell the picker, so the event is built and
  // delivered by hand. The handler then reads the state from the palette it was given.
  event.command = ZPColorPickerTool::kAreaSampleGadget;
  picker.OptionsHandler(view_, &event);
  EXPECT_EQ(picker.GetAreaSample(), 0);
  // The preference is the class's: another picker shares it.
  RecordingColorPicker another;
  EXPECT_EQ(another.GetAreaSample(), 0);
  picker.SetAreaSample(1);
  EXPECT_EQ(another.GetAreaSample(), 1);
  // The preference is shared, so it is left at single-pixel sampling.
  picker.SetAreaSample(0);
  ClosePaletteKW(palette);
}

// ---- Box picker ----

TEST_F(ColorPickerTest, TheBoxPickersCallSequences) {
  auto entry = Entry(kwBitmapRGBA8, 3, 3, [](int32_t x, int32_t y, double* p) {
    p[0] = 51.0 * x; p[1] = 51.0 * y; p[2] = 255; p[3] = x == 2 ? 51.0 : 255.0;
  });
  auto* box = Current(std::make_unique<RecordingBoxPicker>(nullptr));
  // The active flag is masked out because Current has just made the tool active.
  EXPECT_EQ(box->GetToolFlags() & ~kToolActive, kToolOwnedByPalette | kToolToggleBack);
  ZPOperator* op = nullptr;
  uint32_t packet = 0;
  ZPViewOptions* options = nullptr;
  box->GetWanted(view_, &op, &packet, &options);

  // Point mode: press, drag, release; premultiplied by alpha.
  box->SetPremultiply(1);
  box->SetPoint(entry, 1, 0, kMousePress);
  box->SetPoint(entry, 2, 1, kMouseDragging);
  box->SetPoint(entry, 2, 1, kMouseRelease);
  // Pixel (2, 1) has levels 102, 51 and 255 and alpha 51, which is 0.2, so premultiplied it gives
  // 20, 10 and 51. The release adds its own pixel before ending, which is why that line appears
  // twice. B and E carry the modifiers in hex.
  EXPECT_EQ(box->calls, (std::vector<std::string>{"B8", "A51,0,255", "A20,10,51", "A20,10,51",
                                                  "E20"}));
  // A release outside the bitmap ends the colours.
  box->calls.clear();
  box->SetPoint(entry, 0, 0, kMousePress);
  // Column 5 does not exist in the 3-wide bitmap, so no colour is added, but the sequence begun by
  // the press must still be closed.
  box->SetPoint(entry, 5, 0, kMouseRelease);
  EXPECT_EQ(box->calls, (std::vector<std::string>{"B8", "A0,0,255", "E20"}));
  // Region mode: every pixel of the rectangle, column by column, on every call.
  box->SetPremultiply(0);
  box->calls.clear();
  box->SetPoint(entry, 0, 1, kMousePress | 0x200);
  box->SetPoint(entry, 1, 2, kMouseRelease);
  // Each call forms a complete sequence of its own, unlike point mode, where one sequence runs
  // from press to release. The press covers a single pixel. The release covers columns 0 and 1 and
  // rows 1 and 2, listing both rows of column 0 first.
  EXPECT_EQ(box->calls, (std::vector<std::string>{"B208", "A0,51,255", "E208", "B20", "A0,51,255",
                                                  "A0,102,255", "A51,51,255", "A51,102,255",
                                                  "E20"}));
  // A packet that is no bitmap entry is ignored.
  box->calls.clear();
  box->SetPoint(KWCShdPtr<ZPCacheEntry>(), 0, 0, kMousePress);
  EXPECT_TRUE(box->calls.empty());
}

}  // namespace
