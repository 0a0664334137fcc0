// The tracker's boxes under the mouse and the keys: hits, drags, resizes, selection, nudges and
// deleting keys.

#include "tracker/tracker_palette.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "platform/kw/user_message.h"
#include "tests/tracker/tracker_palette_fixture.h"
#include "tracker/tracking_control.h"
#include "viewer/point_picker_tool.h"

namespace {

using tracker_palette_test::FakeContext;
using tracker_palette_test::Key;
using tracker_palette_test::TrackerPaletteTest;
using tracker_palette_test::UndoEntries;

// ---- Mouse and keys ----

TEST(TrackerMouse, ResizeTableAndConstrainedMoves) {
  struct Case {
    int32_t part;
    uint32_t flags;
    std::array<double, 4> box;
  };
  // The box {0, 0, 20, 10} dragged by (4, 2).
  const Case cases[] = {
      {3, 0, {4, 2, 20, 10}},      {4, 0, {0, 2, 20, 10}},   {5, 0, {0, 2, 24, 10}},
      {6, 0, {4, 0, 20, 10}},      {7, 0, {0, 0, 24, 10}},   {8, 0, {4, 0, 20, 12}},
      {9, 0, {0, 0, 20, 12}},      {10, 0, {0, 0, 24, 12}},  {3, 0x200, {2, 1, 18, 9}},
      {10, 0x200, {-2, -1, 22, 11}}, {10, 0x400, {0, 0, 24, 24}}, {4, 0x400, {6, 2, 14, 10}},
      {7, 0x400, {0, -7, 24, 17}},
  };
  for (const Case& c : cases)
    for (int32_t offset : {0, 9}) {
      SCOPED_TRACE(testing::Message() << c.part + offset << " " << c.flags);
      double box[4] = {0, 0, 20, 10};
      ZPTrackerPalette::ResizeBox(c.part + offset, 4, 2, c.flags, box);
      EXPECT_EQ((std::array<double, 4>{box[0], box[1], box[2], box[3]}), c.box);
    }
  // Past the opposite corner the box stops at 8 × 8.
  double small[4] = {0, 0, 20, 10};
  ZPTrackerPalette::ResizeBox(10, -30, -30, 0, small);
  EXPECT_EQ((std::array<double, 4>{small[0], small[1], small[2], small[3]}),
            (std::array<double, 4>{0, 0, 8, 8}));

  const std::array<double, 4> moves[] = {
      {10, 3, 10, 0}, {3, 10, 0, 10}, {10, 8, 10, 10}, {-4, 6, -6, 6}, {5, -5, 5, -5}};
  for (const auto& m : moves) {
    double dx = m[0], dy = m[1];
    ZPTrackerPalette::ConstrainDelta(&dx, &dy);
    EXPECT_EQ(dx, m[2]);
    EXPECT_EQ(dy, m[3]);
  }
}

TEST_F(TrackerPaletteTest, HandlesAreHitWithinFivePixels) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  // Reference box 20 × 20 with its top-left corner at (40, 30); search box 60 × 60.
  Key(tracker->trackW.get(), 60.0, 0.0);
  Key(tracker->trackH.get(), 60.0, 0.0);
  palette_->Check_Mouse_Pos(tracker, 35.0, 25.0);
  EXPECT_EQ(palette_->GetHoverPart(), 3);
  EXPECT_EQ(palette_->GetCursorId(), 1020u);
  palette_->Check_Mouse_Pos(tracker, 34.0, 30.0);
  EXPECT_EQ(palette_->GetHoverPart(), 11);
  palette_->Check_Mouse_Pos(tracker, 79.0, 69.0);
  EXPECT_EQ(palette_->GetHoverPart(), 19);
  palette_->Check_Mouse_Pos(tracker, 50.0, 40.0);
  EXPECT_EQ(palette_->GetHoverPart(), 2);
  palette_->Check_Mouse_Pos(tracker, 50.0, 76.0);
  EXPECT_EQ(palette_->GetHoverPart(), 0);
}

TEST_F(TrackerPaletteTest, ABoxDraggedOutStaysInsideAndOneDragIsOneUndoEntry) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  palette_->SetMagnifyMode(ZPTrackerPalette::kMagnifyNone);
  ZPUndoManager* undo = app_->GetUndoManager();
  const int32_t before = UndoEntries(undo);
  ASSERT_EQ(palette_->MouseDown(nullptr, 50.0, 40.0, 0x80), 1);
  EXPECT_EQ(palette_->GetDragMode(), 2);
  // Without the move flag the drag is not ours.
  EXPECT_EQ(palette_->MouseMove(nullptr, 60.0, 40.0, 0), 0);
  EXPECT_EQ(palette_->MouseMove(nullptr, 500.0, 40.0, 0x80), 1);
  EXPECT_EQ(palette_->MouseMove(nullptr, 900.0, -300.0, 0x80), 1);
  EXPECT_EQ(palette_->MouseUp(nullptr), 1);
  // The 200 × 120 source ends at column 199 and row 0.
  EXPECT_EQ(tracker->GetRefX(0.0), 189.0);
  EXPECT_EQ(tracker->GetRefY(0.0), 10.0);
  EXPECT_EQ(UndoEntries(undo), before + 1);
  EXPECT_EQ(palette_->MouseUp(nullptr), 0);
}

TEST_F(TrackerPaletteTest, ASearchDragBackToItsStartWritesNoKeysAndACornerResizes) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  Key(tracker->trackW.get(), 60.0, 0.0);
  Key(tracker->trackH.get(), 60.0, 0.0);
  ASSERT_EQ(palette_->MouseDown(nullptr, 25.0, 60.0, 0x80), 1);
  EXPECT_EQ(palette_->GetDragMode(), 11);
  EXPECT_EQ(palette_->MouseMove(nullptr, 25.0, 60.0, 0x80), 1);
  palette_->MouseUp(nullptr);
  EXPECT_TRUE(tracker->trackX->GetKeyframes().IsEmpty());
  EXPECT_EQ(tracker->trackW->GetKeyframes().GetSize(), 1);

  // The reference box's bottom-right corner (60, 50) dragged by (6, 4).
  ASSERT_EQ(palette_->MouseDown(nullptr, 60.0, 50.0, 0), 1);
  EXPECT_EQ(palette_->GetDragMode(), 10);
  palette_->MouseMove(nullptr, 66.0, 54.0, 0);
  palette_->MouseUp(nullptr);
  EXPECT_EQ(tracker->GetRefWidth(0.0), 26.0);
  EXPECT_EQ(tracker->GetRefHeight(0.0), 24.0);
  EXPECT_EQ(tracker->GetRefX(0.0), 53.0);
  EXPECT_EQ(tracker->GetRefY(0.0), 42.0);
}

// A reference box shown only 10 pixels wide: its handles would cover all of it. A point well
// inside grabs the box to move it; its corners still resize it.
TEST_F(TrackerPaletteTest, InsideASmallBoxThePointerGrabsTheBoxAndAtItsCornersAHandle) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  Key(tracker->refW.get(), 10.0, 0.0);
  Key(tracker->refH.get(), 10.0, 0.0);
  const struct {
    double x, y;
    int32_t part;
  } cases[] = {{50.0, 40.0, 2}, {52.0, 38.0, 2}, {45.0, 35.0, 3}, {55.5, 45.5, 10}};
  for (const auto& c : cases) {
    palette_->Check_Mouse_Pos(tracker, c.x, c.y);
    EXPECT_EQ(palette_->GetHoverPart(), c.part) << c.x << ", " << c.y;
  }
}

TEST_F(TrackerPaletteTest, ClicksSelectAndAModifierKeepsTheSelection) {
  FakeContext* context = Attached({{50.0, 40.0}, {150.0, 80.0}}, 0x1);
  std::vector<ZPTracker*> trackers = context->Trackers();
  EXPECT_EQ(palette_->MouseDown(nullptr, 150.0, 80.0, 0x400), 1);
  palette_->MouseUp(nullptr);
  EXPECT_EQ(trackers[0]->selection, 1);
  EXPECT_EQ(trackers[1]->selection, 1);
  EXPECT_EQ(context->currentTracker, trackers[1]);
  // A click on nothing leaves the selection as it was.
  EXPECT_EQ(palette_->MouseDown(nullptr, 100.0, 110.0, 0), 0);
  EXPECT_EQ(trackers[0]->selection, 1);
  EXPECT_EQ(trackers[1]->selection, 1);
  EXPECT_EQ(context->currentTracker, trackers[1]);

}

// A pair tracks together: a click on either of its boxes selects both; each box stands on a
// feature of its own, so the box dragged moves alone.
TEST_F(TrackerPaletteTest, APairIsSelectedTogetherAndItsBoxesAreDraggedOneByOne) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1 | 0x2);
  std::vector<ZPTracker*> pair = context->Trackers();
  ASSERT_EQ(pair.size(), 2u);
  // Made one box apart, diagonally: the second box is moved off the first's corner handle.
  Key(pair[1]->refX.get(), 120.0, 0.0);
  Key(pair[1]->refY.get(), 80.0, 0.0);
  EXPECT_EQ(pair[1]->selection, 0);
  const double x0 = pair[0]->GetRefX(0.0), y0 = pair[0]->GetRefY(0.0);
  const double x1 = pair[1]->GetRefX(0.0), y1 = pair[1]->GetRefY(0.0);
  for (ZPTracker* grabbed : {pair[1], pair[0]}) {
    SCOPED_TRACE(grabbed->name);
    const double gx = grabbed->GetRefX(0.0), gy = grabbed->GetRefY(0.0);
    EXPECT_EQ(palette_->MouseDown(nullptr, gx, gy, 0), 1);
    EXPECT_EQ(palette_->MouseMove(nullptr, gx + 6.0, gy + 4.0, 0x80), 1);
    palette_->MouseUp(nullptr);
    EXPECT_EQ(context->currentTracker, grabbed);
    EXPECT_EQ(pair[0]->selection, 1);
    EXPECT_EQ(pair[1]->selection, 1);
  }
  EXPECT_EQ(pair[0]->GetRefX(0.0), x0 + 6.0);
  EXPECT_EQ(pair[0]->GetRefY(0.0), y0 + 4.0);
  EXPECT_EQ(pair[1]->GetRefX(0.0), x1 + 6.0);
  EXPECT_EQ(pair[1]->GetRefY(0.0), y1 + 4.0);
}

TEST_F(TrackerPaletteTest, KeysSelectNudgeAndChangeTheMagnifier) {
  FakeContext* context = Attached({{50.0, 40.0}, {150.0, 80.0}, {100.0, 60.0}}, 0x1);
  std::vector<ZPTracker*> trackers = context->Trackers();
  ASSERT_EQ(trackers.size(), 3u);
  EXPECT_EQ(palette_->KeyHit(0, '5', 0), 0);
  EXPECT_EQ(context->currentTracker, trackers[0]);
  EXPECT_EQ(palette_->KeyHit(0, '2', 0), 1);
  EXPECT_EQ(context->currentTracker, trackers[1]);
  EXPECT_EQ(trackers[0]->selection, 0);
  EXPECT_EQ(trackers[1]->selection, 1);
  EXPECT_EQ(palette_->KeyHit(0, '2', 0x4000), 0);
  EXPECT_EQ(palette_->KeyHit(0, '2', 0x800), 0);
  EXPECT_EQ(palette_->KeyHit(0, ' ', 0), 0);

  // Arrows move the reference box one unit, ten with the modifier, and stop at the edge.
  EXPECT_EQ(palette_->KeyHit(0, 304, 0), 1);
  EXPECT_EQ(trackers[1]->GetRefX(0.0), 151.0);
  EXPECT_EQ(palette_->KeyHit(0, 306, 0x400), 1);
  EXPECT_EQ(trackers[1]->GetRefY(0.0), 90.0);
  EXPECT_EQ(palette_->KeyHit(0, 306, 0x400), 1);
  EXPECT_EQ(palette_->KeyHit(0, 306, 0x400), 1);
  EXPECT_EQ(trackers[1]->GetRefY(0.0), 110.0);
  EXPECT_EQ(palette_->KeyHit(0, 306, 0x400), 1);
  EXPECT_EQ(trackers[1]->GetRefY(0.0), 110.0);

  // Deleting a key with no shift keys changes nothing.
  palette_->KeyHit(0, 308, 0);
  EXPECT_TRUE(trackers[1]->shiftX->GetKeyframes().IsEmpty());

  // '+' at level 8 with the magnifier shown: nothing changes, the key is taken.
  palette_->SetMagnifyLevel(8);
  context->flags |= ZPTrackerContext::kMagnifierShown;
  EXPECT_EQ(palette_->KeyHit(0, '+', 0x1000), 1);
  EXPECT_EQ(palette_->GetMagnifyLevel(), 8);
  EXPECT_EQ(palette_->KeyHit(0, '-', 0x1000), 1);
  EXPECT_EQ(palette_->GetMagnifyLevel(), 7);
  context->flags &= ~ZPTrackerContext::kMagnifierShown;
}

TEST_F(TrackerPaletteTest, DeletingAKeyRemovesItEverywhereAtThatFrame) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  for (double t : {0.0, 3.0, 6.0}) {
    Key(tracker->shiftX.get(), t, t);
    Key(tracker->shiftY.get(), t, t);
    Key(tracker->confidence.get(), 1.0, t);
  }
  palette_->Set_Frame(4.0);
  EXPECT_EQ(palette_->KeyHit(0, 308, 0), 1);
  EXPECT_FALSE(ZPTracker::HasKeyAt(tracker->shiftX.get(), 3.0));
  EXPECT_FALSE(ZPTracker::HasKeyAt(tracker->confidence.get(), 3.0));
  EXPECT_TRUE(ZPTracker::HasKeyAt(tracker->shiftX.get(), 6.0));
  ASSERT_FALSE(context->Object(0)->removed.empty());
  EXPECT_EQ(context->Object(0)->removed.back(), (std::pair<double, int32_t>{3.0, 0x1}));
}

}  // namespace
