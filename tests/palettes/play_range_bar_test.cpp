/*
 * Checks the play-range bar as plain geometry and state, with no window: the tests feed it pixel
 * positions and read back frames. A press chooses what is dragged (the current frame, the in mark
 * or the out mark), moves then change that one value, and a release ends the drag. Press, Move and
 * Release answer a reason code, or 0 when there is nothing to tell. Positions are mostly found by
 * asking the bar which frame lies under a column, so the tests do not repeat its rounding.
 */
#include "palettes/play_range_bar.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A bar 100 pixels wide inside its border over frames 0-99, play range 10-50, current 30.
class PlayRangeBarTest : public ::testing::Test {
 protected:
  // Of the 102 columns 2 are border, which leaves 100. With 100 frames the handle falls to its
  // least width of 5, so a block can travel 95 columns.
  void SetUp() override {
    bar.SetSize(102, 20);
    bar.SetRange(0, 99);
    bar.SetPlayRange(10, 50);
    bar.SetCurrent(30);
  }
  // The first column whose frame is f.
  int32_t XFor(int32_t f) const {
    // Walks right from the first column inside the border. The frame must be one the bar can
    // reach, or the loop does not end.
    int32_t x = 1;
    while (bar.FrameAt(x) < f) ++x;
    return x;
  }
  // Heights on either side of the split in a bar 20 high: the upper part belongs to the current
  // frame, the lower one to the two marks.
  static constexpr int32_t kUpper = 3;
  static constexpr int32_t kLower = 16;
  ZPPlayRangeBar bar;
};

TEST_F(PlayRangeBarTest, GeometryFollowsTheRangeAndTheWidth) {
  struct Case {
    int32_t minimum, maximum, current, handle;
  };
  const Case cases[] = {
      {0, 99, 30, 5},    // 100 / 100 frames is below the least handle
      {0, 9, 3, 10},     // 100 / 10 frames
      {5, 5, 5, 100},    // one frame: the whole width
      {0, 0, 0, 100},    // a maximum of 0 with no current frame: the whole width
      {-20, 0, 4, 25},   // a maximum of 0 divides by the current frame
  };
  for (const Case& c : cases) {
    ZPPlayRangeBar b;
    b.SetSize(102, 20);
    b.SetRange(c.minimum, c.maximum);
    b.SetCurrent(c.current);
    EXPECT_EQ(b.HandleWidth(), c.handle) << c.minimum << ".." << c.maximum;
  }
  EXPECT_EQ(bar.InnerWidth(), 100);
  // 95 is the inner width less the handle, 99 the span of the range, and the division drops the
  // remainder: 2850 / 99 gives 28, plus 2 is 30.
  EXPECT_EQ(bar.BlockX(30), 30 * 95 / 99 + 2);
  EXPECT_EQ(bar.BlockX(0), 2);
  EXPECT_EQ(bar.BlockX(99), 97);
}

TEST_F(PlayRangeBarTest, APressOnTheUpperPartJumpsTheCurrentFrame) {
  EXPECT_EQ(bar.Press(XFor(60), kUpper, 0), ZPPlayRangeBar::kReasonPress);
  EXPECT_EQ(bar.GetPick(), ZPPlayRangeBar::kPickCurrent);
  EXPECT_EQ(bar.GetCurrent(), 60);
  EXPECT_EQ(bar.Move(XFor(70), 5, 0), ZPPlayRangeBar::kReasonDrag);
  EXPECT_EQ(bar.GetCurrent(), 70);
  // Dragged off the right end the frame stays at the maximum; an unchanged value tells nothing.
  EXPECT_EQ(bar.Move(500, 50, 0), ZPPlayRangeBar::kReasonDrag);
  EXPECT_EQ(bar.GetCurrent(), 99);
  EXPECT_EQ(bar.Move(600, 50, 0), 0u);
  // The height no longer matters once a drag has begun: positions above or below the bar still
  // count, and the frame is held at either end.
  EXPECT_EQ(bar.Move(-40, -50, 0), ZPPlayRangeBar::kReasonDrag);
  EXPECT_EQ(bar.GetCurrent(), 0);
  EXPECT_EQ(bar.GetIn(), 10);
  EXPECT_EQ(bar.GetOut(), 50);
}

TEST_F(PlayRangeBarTest, TheInMarkDraggedPastTheOutMarkStopsOneFrameBeforeIt) {
  // Frame 12 is 2 frames from the in mark and 38 from the out mark. The press alone already moves
  // the mark to 12.
  bar.Press(XFor(12), kLower, 0);
  ASSERT_EQ(bar.GetPick(), ZPPlayRangeBar::kPickIn);
  EXPECT_EQ(bar.GetIn(), 12);
  bar.Move(XFor(80), 40, 0);
  // The dragged mark gives way at 50 - 1 and does not push the other one along.
  EXPECT_EQ(bar.GetIn(), 49);
  EXPECT_EQ(bar.GetOut(), 50);
  EXPECT_EQ(bar.GetCurrent(), 30);
  EXPECT_EQ(bar.StoredIn(), 49);
  EXPECT_EQ(bar.StoredOut(), 50);
}

TEST_F(PlayRangeBarTest, TheOutMarkStopsOneFrameAfterTheInMark) {
  bar.Press(XFor(48), kLower, 0);
  ASSERT_EQ(bar.GetPick(), ZPPlayRangeBar::kPickOut);
  // The choice made at the press holds: frame 2 lies beyond the in mark, yet the out mark is still
  // the one that moves, down to 10 + 1.
  bar.Move(XFor(2), -40, 0);
  EXPECT_EQ(bar.GetOut(), 11);
  EXPECT_EQ(bar.GetIn(), 10);
}

TEST_F(PlayRangeBarTest, TheRangeModifierOnTheUpperPartMovesTheNearerMark) {
  EXPECT_EQ(bar.Press(XFor(45), kUpper, ZPPlayRangeBar::kRangeModifier),
            ZPPlayRangeBar::kReasonPress);
  // Frame 45 is 35 frames from the in mark and 5 from the out mark.
  EXPECT_EQ(bar.GetPick(), ZPPlayRangeBar::kPickOut);
  EXPECT_EQ(bar.GetOut(), 45);
  EXPECT_EQ(bar.GetCurrent(), 30);
  bar.Release(0);
  // Equally near both marks the out mark is taken (the in mark must be strictly nearer).
  bar.SetPlayRange(10, 50);
  // 30 is 20 frames from both 10 and 50.
  bar.Press(XFor(30), kUpper, ZPPlayRangeBar::kRangeModifier);
  EXPECT_EQ(bar.GetPick(), ZPPlayRangeBar::kPickOut);
  EXPECT_EQ(bar.GetOut(), 30);
  EXPECT_EQ(bar.GetIn(), 10);
}

TEST_F(PlayRangeBarTest, TheToggleModifierStepsOneFramePerMove) {
  EXPECT_EQ(bar.Press(XFor(80), kUpper, ZPPlayRangeBar::kToggleModifier), 0u);
  EXPECT_EQ(bar.GetCurrent(), 30);  // no jump
  EXPECT_TRUE(bar.UnboundedMoves());
  const uint32_t step = ZPPlayRangeBar::kToggleModifier;
  // In this mode the second argument is a movement, not a position, and only its sign counts: 7
  // steps up by one frame. The column is ignored, or the frame would jump to 90.
  EXPECT_EQ(bar.Move(XFor(90), 7, step), ZPPlayRangeBar::kReasonDrag);
  EXPECT_EQ(bar.GetCurrent(), 31);
  bar.Move(XFor(90), -3, step);
  EXPECT_EQ(bar.GetCurrent(), 30);
  bar.Move(XFor(90), 0, step);  // a zero move steps down
  EXPECT_EQ(bar.GetCurrent(), 29);
  EXPECT_EQ(bar.Release(0), ZPPlayRangeBar::kReasonRelease);
  EXPECT_FALSE(bar.UnboundedMoves());
  EXPECT_FALSE(bar.IsPressed());

  // Stepping the in mark stops below the out mark.
  bar.SetPlayRange(48, 50);
  // With the toggle modifier the press chooses the mark but leaves it at 48.
  bar.Press(XFor(47), kLower, step);
  ASSERT_EQ(bar.GetPick(), ZPPlayRangeBar::kPickIn);
  bar.Move(0, 1, step);
  bar.Move(0, 1, step);
  bar.Move(0, 1, step);
  // The first step went from 48 to 49; the other two were held there, one frame before the out
  // mark.
  EXPECT_EQ(bar.GetIn(), 49);
  // The button flag changes only the reason that the release answers.
  EXPECT_EQ(bar.Release(ZPPlayRangeBar::kButtonFlag), ZPPlayRangeBar::kReasonReleaseButton);
}

TEST_F(PlayRangeBarTest, AReleaseWithoutPressTellsNothing) {
  EXPECT_EQ(bar.Release(0), 0u);
  EXPECT_EQ(bar.Move(XFor(60), 3, 0), 0u);
  EXPECT_EQ(bar.GetCurrent(), 30);
}

TEST_F(PlayRangeBarTest, ARangeOfOneFrameAtZeroPutsTheMarksAtZeroAndMinusOne) {
  ZPPlayRangeBar b;
  b.SetSize(102, 20);
  b.SetRange(0, 0);
  b.SetPlayRange(0, 0);
  EXPECT_EQ(b.GetIn(), 0);
  EXPECT_EQ(b.GetOut(), -1);
  EXPECT_EQ(b.StoredOut(), -1);
  // The handle fills the whole width here, so both the travel (100 - 100) and the span (0 - 0) are
  // zero and the usual division cannot be used.
  EXPECT_EQ(b.BlockX(b.GetCurrent()), 2);
  EXPECT_EQ(b.BlockX(b.GetOut()), 1);
  // A press and a drag keep everything where it is and never divide by zero.
  b.Press(40, 16, 0);
  b.Move(90, 10, 0);
  b.Release(0);
  EXPECT_EQ(b.GetIn(), 0);
  EXPECT_EQ(b.StoredOut(), -1);
  EXPECT_EQ(b.GetCurrent(), 0);
}

TEST_F(PlayRangeBarTest, AStoredEndBelowZeroReadsAsTheMaximum) {
  bar.SetPlayRange(10, -1);
  EXPECT_EQ(bar.GetOut(), 99);
  // The stored value is replaced as well, not just the one that is read.
  EXPECT_EQ(bar.StoredOut(), 99);
}

TEST_F(PlayRangeBarTest, TheCursorShowsOverTheBlocks) {
  const int32_t current = bar.BlockX(30);
  // The block of frame 30 covers the columns 30 to 34, and it counts only in the upper part.
  EXPECT_EQ(bar.CursorAt(current + 1, kUpper), ZPPlayRangeBar::kDragCursor);
  EXPECT_EQ(bar.CursorAt(current + 1, kLower), 0);
  EXPECT_EQ(bar.CursorAt(bar.BlockX(10), kLower), ZPPlayRangeBar::kDragCursor);
  // A block is 5 columns wide, so an offset of 4 is its last column.
  EXPECT_EQ(bar.CursorAt(bar.BlockX(50) + 4, kLower), ZPPlayRangeBar::kDragCursor);
  EXPECT_EQ(bar.CursorAt(bar.BlockX(80), kUpper), 0);
}

TEST_F(PlayRangeBarTest, CachedFramesMakeOneRunPerStretch) {
  std::vector<int32_t> frames;
  for (int32_t f = 0; f < 20; ++f) frames.push_back(f);
  frames.push_back(40);
  frames.push_back(41);
  frames.push_back(60);
  frames.push_back(150);  // outside the range: not drawn
  const std::vector<ZPPlayRangeBar::Run> runs = bar.CachedRuns(frames);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].x0, 2);
  // A run ends where the frame after its last one begins, here 20: 1960 / 100 gives 19, plus 2 is
  // 21. The factor 98 is the inner width less 2, and 100 is the number of frames.
  EXPECT_EQ(runs[0].x1, 20 * 98 / 100 + 2);
  EXPECT_EQ(runs[1].x0, 40 * 98 / 100 + 2);
  EXPECT_EQ(runs[1].x1, 42 * 98 / 100 + 2);
  EXPECT_EQ(runs[2].x0, 60 * 98 / 100 + 2);
  EXPECT_TRUE(bar.CachedRuns({}).empty());
}

TEST(PlayRangeBarColours, TheMarksTakeTheirColourFromTheBarsBlue) {
  EXPECT_EQ(ZPPlayRangeBar::InMarkGreen(100), 150);
  // One and a half times 200 would be 300, so the result is held at 255.
  EXPECT_EQ(ZPPlayRangeBar::InMarkGreen(200), 255);
  EXPECT_EQ(ZPPlayRangeBar::OutMarkRed(100), 200);
  // Doubling still fits a colour byte at 127; from 128 on it would not, so the red is 255 there.
  EXPECT_EQ(ZPPlayRangeBar::OutMarkRed(127), 254);
  EXPECT_EQ(ZPPlayRangeBar::OutMarkRed(128), 255);
}

}  // namespace
