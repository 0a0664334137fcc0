/*
 * Tests the LUT editor from its parts up to the gadget. Layout, hit test, drag, cursor and
 * histogram bars are free functions checked with plain numbers, mostly in fractions of the plot.
 * The gadget tests then join them: Render sets the layout and the axes, which turn pixels into
 * those fractions for mouse events. Handle codes are bits, so a corner reports two handles at
 * once. The last test covers the axis alone.
 */
#include <gtest/gtest.h>

#include <array>

#include "display/view_lut.h"
#include "palettes/lut_editor.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/item.h"
#include "timeline/axis.h"

namespace {

// Which channels are shown, in the order red, green, blue; hidden ones neither get hit nor move.
constexpr int32_t kAll[3] = {1, 1, 1};

// Besides the label bands, 4 pixels go in each direction: 300 - 40 - 4 = 256 and 200 - 16 - 4 =
// 180. A gadget with no room yields a width of 0 or less, which means there is no plot.
TEST(LutEditorLayoutTest, PlotLeavesTheLabelBands) {
  const ZPLutEditorLayout layout = LutEditorLayoutZP(300, 200, 40, 16);
  EXPECT_EQ(layout.left, 40);
  EXPECT_EQ(layout.top, 2);
  EXPECT_EQ(layout.width, 256);
  EXPECT_EQ(layout.height, 180);
  EXPECT_LE(LutEditorLayoutZP(40, 10, 40, 16).width, 0);
}

// Gives all three channels the same handles and leaves gamma at its default, which the drag test
// expects to be 1.
ZPLutHandles Straight(double black, double white, double shadow, double highlight) {
  ZPLutHandles h;
  for (int32_t c = 0; c < 3; ++c) {
    h.black[c] = black;
    h.white[c] = white;
    h.shadow[c] = shadow;
    h.highlight[c] = highlight;
  }
  return h;
}

// The tolerance is 0.01 on each axis, so 0.205 still hits black at 0.2. Black and white are
// matched against x, shadow and highlight against y: x = 0.1 equals the shadow value but hits
// nothing. Inside the box formed by the four handles the answer is gamma, outside it 0.
TEST(LutEditorHitTest, HandlesGammaAndOutsideWithBothOrientations) {
  const ZPLutHandles h = Straight(0.2, 0.8, 0.1, 0.9);
  struct Case {
    double x, y;
    int32_t code;
  } cases[] = {
      {0.2, 0.5, kLutDragBlack},  {0.205, 0.5, kLutDragBlack},  {0.8, 0.5, kLutDragWhite},
      {0.5, 0.1, kLutDragShadow}, {0.5, 0.9, kLutDragHighlight}, {0.5, 0.5, kLutDragGamma},
      {0.2, 0.9, kLutDragBlack | kLutDragHighlight},            {0.1, 0.5, 0},
      {0.5, 0.95, 0},             {0.9, 0.05, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LutEditorHitTestZP(c.x, c.y, 0.01, 0.01, h, kAll, 0), c.code) << c.x << "," << c.y;
    // Swapped axes: the same point with x and y exchanged hits the same handle.
    EXPECT_EQ(LutEditorHitTestZP(c.y, c.x, 0.01, 0.01, h, kAll, 1), c.code) << c.x << "," << c.y;
  }
  // A point inside red's range but outside green's is outside when both are shown.
  ZPLutHandles mixed = h;
  mixed.black[1] = 0.6;
  EXPECT_EQ(LutEditorHitTestZP(0.5, 0.5, 0.01, 0.01, mixed, kAll, 0), 0);
  const int32_t redOnly[3] = {1, 0, 0};
  // With green hidden its black at 0.6 no longer counts, and 0.5 lies inside red's 0.2 to 0.8.
  EXPECT_EQ(LutEditorHitTestZP(0.5, 0.5, 0.01, 0.01, mixed, redOnly, 0), kLutDragGamma);
  // The shown channels' handles are all found.
  EXPECT_EQ(LutEditorHitTestZP(0.6, 0.5, 0.01, 0.01, mixed, kAll, 0), kLutDragBlack);
}

// Handles start at 0.2, 0.8, 0.1 and 0.9. Black pushed by 5 stops at white's 0.8, and white pushed
// back stops at black's 0.2, so a pair can meet but not cross. The outer ends are 0 and 1, and
// gamma stays within 0.001 and 3.
TEST(LutEditorDragTest, EachHandleStopsAtItsPartnerAndGammaAtItsLimits) {
  struct Case {
    int32_t mode;
    double dx, dy, dGamma;
    double ZPLutHandles::*field;
    double expected;
  };
  const Case cases[] = {
      {kLutDragBlack, 0.1, 0, 0, nullptr, 0.3},   {kLutDragBlack, 5.0, 0, 0, nullptr, 0.8},
      {kLutDragBlack, -5.0, 0, 0, nullptr, 0.0},  {kLutDragWhite, -5.0, 0, 0, nullptr, 0.2},
      {kLutDragWhite, 5.0, 0, 0, nullptr, 1.0},   {kLutDragShadow, 0, 5.0, 0, nullptr, 0.9},
      {kLutDragShadow, 0, -5.0, 0, nullptr, 0.0}, {kLutDragHighlight, 0, -5.0, 0, nullptr, 0.1},
      {kLutDragHighlight, 0, 5.0, 0, nullptr, 1.0}, {kLutDragGamma, 0, 0, -5.0, nullptr, 0.001},
      {kLutDragGamma, 0, 0, 5.0, nullptr, 3.0},   {kLutDragGamma, 0, 0, 0.5, nullptr, 1.5},
  };
  for (const Case& c : cases) {
    ZPLutHandles h = Straight(0.2, 0.8, 0.1, 0.9);
    // Only green is shown, so index 1 must move and index 0 must keep its start value.
    const int32_t greenOnly[3] = {0, 1, 0};
    LutEditorDragZP(c.mode, c.dx, c.dy, c.dGamma, greenOnly, &h);
    // Picks the array the mode should have changed; a mode that is none of the four edges means
    // gamma.
    const double* moved = c.mode == kLutDragBlack       ? h.black
                          : c.mode == kLutDragWhite     ? h.white
                          : c.mode == kLutDragShadow    ? h.shadow
                          : c.mode == kLutDragHighlight ? h.highlight
                                                        : h.gamma;
    EXPECT_DOUBLE_EQ(moved[1], c.expected) << c.mode << " " << c.dx << c.dy << c.dGamma;
    const ZPLutHandles untouched = Straight(0.2, 0.8, 0.1, 0.9);
    EXPECT_EQ(moved[0], c.mode == kLutDragBlack       ? untouched.black[0]
                        : c.mode == kLutDragWhite     ? untouched.white[0]
                        : c.mode == kLutDragShadow    ? untouched.shadow[0]
                        : c.mode == kLutDragHighlight ? untouched.highlight[0]
                                                      : 1.0)
        << "a channel not shown stays";
  }
}

// Black and white move sideways, shadow and highlight up and down, and swapping the axes exchanges
// the two cursors. A corner moves both ways. Gamma and no handle share the plain arrow.
TEST(LutEditorCursorTest, CursorsFollowTheHandleAndTheOrientation) {
  EXPECT_EQ(LutEditorCursorZP(kLutDragBlack, 0), kKWCursorSizeHor);
  EXPECT_EQ(LutEditorCursorZP(kLutDragWhite, 1), kKWCursorSizeVer);
  EXPECT_EQ(LutEditorCursorZP(kLutDragShadow, 0), kKWCursorSizeVer);
  EXPECT_EQ(LutEditorCursorZP(kLutDragHighlight, 1), kKWCursorSizeHor);
  EXPECT_EQ(LutEditorCursorZP(kLutDragBlack | kLutDragShadow, 0), kKWCursorSizeAll);
  EXPECT_EQ(LutEditorCursorZP(kLutDragGamma, 0), kKWCursorArrow2);
  EXPECT_EQ(LutEditorCursorZP(0, 1), kKWCursorArrow2);
}

// The arguments are count, scale, zoom and plot height. While the scale is below the plot height,
// a count is its own height in pixels times the zoom, so 30 at zoom 2 gives 60. Above it, counts
// are scaled to fit: 180 * 500 / 1000 = 90.
TEST(LutEditorBarsTest, HeightsAndStackedColours) {
  EXPECT_EQ(LutEditorBarHeightZP(30, 0, 1.0, 180), 30);      // scale below the plot height
  EXPECT_EQ(LutEditorBarHeightZP(30, 100, 2.0, 180), 60);
  EXPECT_EQ(LutEditorBarHeightZP(500, 1000, 1.0, 180), 90);  // plot height × count / scale
  EXPECT_EQ(LutEditorBarHeightZP(5000, 1000, 1.0, 180), 180);  // clipped to the plot
  EXPECT_EQ(LutEditorBarHeightZP(5, 0, 1.0, 0), 0);           // an empty plot draws no bars
  EXPECT_EQ(LutEditorBarHeightZP(5, 0, 1.0, -3), 0);

  // Sorted heights 10, 20 and 30 cut the bar into three pieces, each coloured by the channels that
  // reach that high. The array needs room for three pieces.
  const int32_t heights[3] = {10, 30, 20};
  ZPLutBarSegment s[3];
  ASSERT_EQ(LutEditorStackedBarZP(heights, s), 3);
  EXPECT_EQ(s[0].from, 0);
  EXPECT_EQ(s[0].to, 10);
  EXPECT_EQ(s[0].colour, 0xAAAAAAu);
  EXPECT_EQ(s[1].from, 10);
  EXPECT_EQ(s[1].to, 20);
  EXPECT_EQ(s[1].colour, 0x00AAAAu);  // green and blue, the two larger
  EXPECT_EQ(s[2].from, 20);
  EXPECT_EQ(s[2].to, 30);
  EXPECT_EQ(s[2].colour, 0x00AA00u);  // green, the largest
  // Equal heights leave no length for the upper pieces, so one grey piece remains.
  const int32_t equal[3] = {7, 7, 7};
  ASSERT_EQ(LutEditorStackedBarZP(equal, s), 1);
  EXPECT_EQ(s[0].colour, 0xAAAAAAu);
}

// The gadget without an item: its drawn bitmap and its hit test through its axes.
class LutEditorGadgetTest : public ::testing::Test {
 protected:
  // The render at the end is needed before X and Y mean anything, since it sets the layout and the
  // axes they read.
  LutEditorGadgetTest() : editor(nullptr, kLutEditorGadgetId, record.GetParams()) {
    editor.BuildTables(255);
    editor.SetEditable(1);
    editor.Render(300, 200, 0);
  }
  // The drawn bitmap's pixel of axis values (h, v).
  int32_t X(double h) { return editor.GetLayout().left + static_cast<int32_t>(editor.GetHorizontalAxis().Transform(h)); }
  // Larger values lie higher, so this pixel row falls as v rises.
  int32_t Y(double v) { return editor.GetLayout().top + static_cast<int32_t>(editor.GetVerticalAxis().Transform(v)); }
  // Must stay declared before editor: members are built in this order, and the editor's
  // constructor is given this record's parameters.
  ZPViewLut record;
  BitDepthLutEditor editor;
};

// The axes run from 0 to 255 while handles are fractions, so black at 0.5 lies at 127.5. That puts
// 64 left of it, outside the box, and the hit is 0.
TEST_F(LutEditorGadgetTest, HitTestThroughTheAxesAndSwapped) {
  EXPECT_EQ(editor.GetLayout().width, 256);
  EXPECT_EQ(editor.HitTest(X(0.5), Y(128)), kLutDragBlack);
  EXPECT_EQ(editor.HitTest(X(254.5), Y(128)), kLutDragWhite);
  EXPECT_EQ(editor.HitTest(X(128), Y(0.5)), kLutDragShadow);
  EXPECT_EQ(editor.HitTest(X(128), Y(128)), kLutDragGamma);
  double black[3] = {0.5, 0.5, 0.5}, white[3] = {1, 1, 1}, shadow[3] = {0, 0, 0},
         highlight[3] = {1, 1, 1}, gamma[3] = {1, 1, 1};
  editor.SetHandles(black, white, shadow, highlight, gamma);
  EXPECT_EQ(editor.HitTest(X(64), Y(128)), 0);
  // Swapped: black is a horizontal line at half height.
  editor.SetSwapped(1);
  EXPECT_EQ(editor.HitTest(X(200), Y(127.5)), kLutDragBlack);
  // A gadget that cannot be edited reports no handle, even right on one.
  editor.SetEditable(0);
  EXPECT_EQ(editor.HitTest(X(200), Y(127.5)), 0);
}

// Drags go through the mouse events, so the conversion from pixels to fractions is tested along
// with the limits.
TEST_F(LutEditorGadgetTest, DragsMoveTheHandlesWithTheAxesScale) {
  KWCustomEvent down;
  // Events count from the gadget's edge, the bitmap from inside a one-pixel border, hence the 1
  // added here and below.
  down.x = X(0.5) + 1;
  down.y = Y(128) + 1;
  editor.OnMouseDown(&down);
  EXPECT_EQ(editor.GetDragMode(), kLutDragBlack);
  EXPECT_TRUE(editor.IsDragging());
  KWCustomEvent move;
  move.dx = 1000;  // far past white
  editor.OnMouseMove(&move);
  EXPECT_DOUBLE_EQ(editor.GetHandles().black[0], 1.0);
  EXPECT_DOUBLE_EQ(editor.GetHandles().black[2], 1.0);
  KWCustomEvent up;
  editor.OnMouseUp(&up);
  EXPECT_FALSE(editor.IsDragging());

  // With the axes swapped the same handle follows vertical motion (upwards is larger).
  editor.SetSwapped(1);
  double black[3] = {0.5, 0.5, 0.5}, white[3] = {1, 1, 1}, shadow[3] = {0, 0, 0},
         highlight[3] = {1, 1, 1}, gamma[3] = {1, 1, 1};
  editor.SetHandles(black, white, shadow, highlight, gamma);
  down.x = X(200) + 1;
  down.y = Y(127.5) + 1;
  editor.OnMouseDown(&down);
  ASSERT_EQ(editor.GetDragMode(), kLutDragBlack);
  // Sideways motion must do nothing now, because swapped black is a horizontal line.
  move.dx = 50;
  move.dy = 0;
  editor.OnMouseMove(&move);
  EXPECT_DOUBLE_EQ(editor.GetHandles().black[0], 0.5);
  move.dx = 0;
  // Negative dy is upward, which raises the value.
  move.dy = -25;
  editor.OnMouseMove(&move);
  EXPECT_GT(editor.GetHandles().black[0], 0.5);
  editor.OnMouseUp(&up);
}

TEST_F(LutEditorGadgetTest, BarsAndCurvesInTheDrawnBitmap) {
  std::array<uint32_t, 256> r{}, g{}, b{};
  r.fill(10);
  g.fill(30);
  b.fill(20);
  editor.SetHistogram(r.data(), g.data(), b.data());
  EXPECT_EQ(editor.GetHistogramScale(), 20u);  // blue falls after green; below the plot height
  editor.SetEditable(0);
  const KWNativeBitmap* bitmap = editor.Render(300, 200, 0);
  ASSERT_NE(bitmap, nullptr);
  // 300 less one border pixel on each side.
  EXPECT_EQ(bitmap->width, 298);
  const int32_t bottom = editor.GetLayout().top + editor.GetLayout().height - 1;
  const int32_t x = editor.GetLayout().left + 190;  // between two ticks of the axis
  EXPECT_EQ(GetNativePixelKW(bitmap, x, bottom), 0u);  // the horizontal axis's base line
  // The scale of 20 is below the plot height, so the bars are 10, 20 and 30 rows high. Rows 1, 15
  // and 25 fall into the three pieces, and row 35 is above them all.
  EXPECT_EQ(GetNativePixelKW(bitmap, x, bottom - 1), 0xAAAAAAu);
  EXPECT_EQ(GetNativePixelKW(bitmap, x, bottom - 15), 0x00AAAAu);
  EXPECT_EQ(GetNativePixelKW(bitmap, x, bottom - 25), 0x00AA00u);
  EXPECT_NE(GetNativePixelKW(bitmap, x, bottom - 35), 0x00AA00u);
  // The identity curves run along the diagonal: some channel colour lies at the middle.
  const int32_t mx = X(128);
  const int32_t my = Y(128);
  bool found = false;
  // Rounding may put the curve a row off, so three rows are searched. The bars end about 60 rows
  // lower and cannot supply the colour.
  for (int32_t dy = -1; dy <= 1; ++dy)
    found = found || (GetNativePixelKW(bitmap, mx, my + dy) & 0xFF0000) > 0x800000 ||
            (GetNativePixelKW(bitmap, mx, my + dy) & 0xFF) > 0x80;
  EXPECT_TRUE(found);
  // A gadget too small for a plot draws only its background.
  const KWNativeBitmap* tiny = editor.Render(44, 30, 0);
  ASSERT_NE(tiny, nullptr);
  EXPECT_LE(editor.GetLayout().width, 0);
}

// With 256 units over 256 pixels the scale is 1, and the vertical axis counts from the far end:
// 256 - 100 = 156. Zooming by 2 keeps the middle at 128 and halves the span to 64 to 192. Centring
// on 50 keeps that span of 128 and starts at 50 - 64 = -14.
TEST(AxisTest, TransformZoomPanAndRescale) {
  ZPAxis h(1), v(0);
  h.SetRange(0, 255);
  v.SetRange(0, 255);
  h.SetViewLength(256);
  v.SetViewLength(256);
  h.SetVisible(0, 256);
  v.SetVisible(0, 256);
  EXPECT_DOUBLE_EQ(h.Transform(100), 100);
  EXPECT_DOUBLE_EQ(v.Transform(100), 156);
  EXPECT_DOUBLE_EQ(v.Untransform(156), 100);
  h.ZoomAboutMiddle(2);
  EXPECT_DOUBLE_EQ(h.GetVisibleStart(), 64);
  EXPECT_DOUBLE_EQ(h.GetVisibleEnd(), 192);
  h.CenterOn(50);
  EXPECT_DOUBLE_EQ(h.GetVisibleStart(), -14);
  // The margin is a share of the range at each end: 255 * 0.001 = 0.255, giving a span of 255.51.
  h.ShowWholeRange(0.001);
  EXPECT_NEAR(h.GetVisibleStart(), -0.255, 1e-12);
  h.SetVisible(5, 5);  // refused
  EXPECT_NEAR(h.GetVisibleSpan(), 255.51, 1e-9);
  const double steps[] = {64, 16, 4};
  h.SetStepSizes(steps, 3);
  // Picks the finest step whose ticks are at least the given pixels apart. At about one pixel per
  // unit, 16 is too close for 40, so 64 is taken; for 10, 16 fits and 4 does not.
  EXPECT_DOUBLE_EQ(h.ChooseStep(40), 64);
  EXPECT_DOUBLE_EQ(h.ChooseStep(10), 16);
}

}  // namespace
