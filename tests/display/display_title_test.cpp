// The safe zones (their rectangles, fallbacks, shapes, labels, centre cross and slicing) and
// the view title with its shadow, inside the rulers and clipped to its strip.

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "display/display_generator.h"
#include "tests/display/display_test_support.h"
#include "tests/support/fixed_text_painter.h"

namespace {

constexpr uint32_t kZone = 0xFF00FF;

TEST(SafeZones, RectanglesAndTheirFallbacks) {
  struct Case {
    int32_t percent;
    int32_t fallback;
    int32_t left, top, right, bottom;
  } cases[] = {{80, 20, 72, 48, 647, 436},  {90, 10, 36, 24, 683, 460},
               {120, 20, 72, 48, 647, 436}, {-5, 20, 72, 48, 647, 436},
               {100, 20, 0, 0, 719, 485},   {0, 20, 360, 243, 359, 242},
               {INT_MIN, 10, 36, 24, 683, 460}, {INT_MAX, 10, 36, 24, 683, 460}};
  for (const Case& c : cases) {
    KWRectT<int32_t> expected;
    expected.SetRB(c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(ZPDisplayGenerator::SafeZone(c.percent, c.fallback, 720, 486), expected)
        << c.percent;
  }
}

// A black source shown 1:1 on a display of its size, safe zones on.
class ZonesTest : public ::testing::Test {
 protected:
  DisplayPtr Draw(int32_t w, int32_t h, int32_t titleSafe = 80, int32_t actionSafe = 90,
                  int32_t depth = 32) {
    source_ = MakeSource(w, h);
    FillSource(source_.get(), 0, 0, 0, 255);
    DisplayPtr display = MakeDisplay(depth, w, h);
    generator_.SetSafeZones(1);
    generator_.SetSafeColor(kZone);
    generator_.SetTitleSafeSize(titleSafe);
    generator_.SetActionSafeSize(actionSafe);
    generator_.Generate(source_.get(), display.get(), nullptr);
    return display;
  }
  static bool IsZone(const DisplayPtr& d, int32_t x, int32_t y) {
    return GetNativePixelKW(d.get(), x, y) == kZone;
  }

  WindowColorScope window_;
  SourcePtr source_;
  ZPDisplayGenerator generator_;
};

TEST_F(ZonesTest, EdgesTicksLabelsAndCrossOfAVideoFrame) {
  DisplayPtr d = Draw(720, 486);
  // Title safe: corners (72, 48) and (648, 437), centre (360, 242).
  for (auto [x, y] : {std::pair{72, 48}, {81, 48}, {126, 48}, {647, 48}, {648, 48}, {648, 436},
                      {72, 436}, {72, 437}, {648, 437}, {360, 53}, {360, 432}, {77, 242},
                      {643, 242}, {344, 242}, {376, 242}, {360, 226}, {360, 258}})
    EXPECT_TRUE(IsZone(d, x, y)) << x << ", " << y;
  // The label's gap in the top edge, its column that is never drawn, the ends of ticks and
  // cross.
  for (auto [x, y] : {std::pair{82, 48}, {83, 48}, {125, 48}, {360, 54}, {360, 431},
                      {78, 242}, {642, 242}, {343, 242}, {377, 242}, {360, 225}, {360, 259},
                      {649, 100}, {71, 100}})
    EXPECT_FALSE(IsZone(d, x, y)) << x << ", " << y;
  // "Title" from (85, 42): its T's bar on the label's row 1, columns 1 to 5.
  EXPECT_FALSE(IsZone(d, 85, 43));
  for (int32_t x = 86; x <= 90; ++x)
    EXPECT_TRUE(IsZone(d, x, 43)) << x;
  // Action safe: corners (36, 24) and (684, 461), no cross; its label "Action" from (49, 18).
  for (auto [x, y] : {std::pair{36, 24}, {45, 24}, {90, 24}, {684, 461}, {36, 460}})
    EXPECT_TRUE(IsZone(d, x, y)) << x << ", " << y;
  EXPECT_FALSE(IsZone(d, 46, 24));
  EXPECT_TRUE(IsZone(d, 52, 19));  // the A's apex: label row 1, column 3
}

TEST_F(ZonesTest, LabelsAndCrossOnlyWhereTheyFit) {
  struct Case {
    int32_t w, h, titleSafe, actionSafe;
    bool labels;
    bool cross;
  } cases[] = {
      {720, 486, 80, 90, true, true},
      // Tops less than 10 rows apart.
      {720, 486, 80, 82, false, true},
      // A title zone of 119 pixels: a quarter is under 40.
      {150, 100, 80, 90, false, true},
      {60, 60, 80, 90, false, false},
      {100, 100, 80, 90, false, true},
  };
  for (const Case& c : cases) {
    DisplayPtr d = Draw(c.w, c.h, c.titleSafe, c.actionSafe);
    const KWRectT<int32_t> z = ZPDisplayGenerator::SafeZone(c.titleSafe, 20, c.w, c.h);
    // The top edge's gap is where the label goes.
    EXPECT_EQ(IsZone(d, z.left + 11, z.top), !c.labels) << c.w << " " << c.actionSafe;
    const int32_t cx = (z.left + z.left + z.width) / 2;
    const int32_t cy = (z.top + z.top + z.height) / 2;
    EXPECT_EQ(IsZone(d, cx - 16, cy), c.cross) << c.w << "x" << c.h;
  }
}

TEST_F(ZonesTest, OneSliceAndEightSlicesDrawTheSameBytes) {
  for (int32_t depth : {16, 24, 32}) {
    source_ = MakeSource(720, 486);
    FillSource(source_.get(), 0, 0, 0, 255);
    DisplayPtr one = MakeDisplay(depth, 1100, 740);
    generator_.SetZoomLevel(1.5);
    generator_.SetSafeColor(kZone);
    generator_.Generate(source_.get(), one.get(), nullptr);
    DisplayPtr eight = MakeDisplay(depth, 1100, 740);
    std::memcpy(eight->bits, one->bits, static_cast<size_t>(one->rowBytes * one->height));
    const KWRectT<int32_t> title = ZPDisplayGenerator::SafeZone(80, 20, 720, 486);
    const KWRectT<int32_t> action = ZPDisplayGenerator::SafeZone(90, 10, 720, 486);
    const KWRectT<int32_t> whole{0, 0, 720, 486};
    for (const KWRectT<int32_t>* zone : {&title, &action})
      generator_.Draw_Zone(one.get(), zone, &whole, ZPDisplayGenerator::kTitleLabel.data(), 1);
    for (int32_t piece = 0; piece < 8; ++piece) {
      const int32_t top = 486 * piece / 8;
      const KWRectT<int32_t> slice{0, top, 720, 486 * (piece + 1) / 8 - top};
      for (const KWRectT<int32_t>* zone : {&title, &action})
        generator_.Draw_Zone(eight.get(), zone, &slice, ZPDisplayGenerator::kTitleLabel.data(),
                             1);
    }
    EXPECT_EQ(DisplayBytes(one.get()), DisplayBytes(eight.get())) << depth;
    // An empty slice draws nothing.
    const KWRectT<int32_t> empty{0, 100, 720, 0};
    DisplayPtr none = MakeDisplay(depth, 1100, 740);
    generator_.Draw_Zone(none.get(), &title, &empty, nullptr, 1);
    EXPECT_EQ(DisplayBytes(none.get()), DisplayBytes(MakeDisplay(depth, 1100, 740).get()));
  }
}

// ---- Title ----

class TitleTest : public ::testing::Test {
 protected:
  void SetUp() override { generator_.SetTextPainter(&painter_); }
  WindowColorScope window_;
  // Boxes of 6 × 8 pixels every 7.
  vandrel_test::FixedTextPainter painter_{7, 8};
  ZPDisplayGenerator generator_;
};

TEST_F(TitleTest, TextAndShadowSitInsideTheRulers) {
  for (int32_t ruler : {0, 16}) {
    for (int32_t depth : {16, 32}) {
      DisplayPtr d = MakeDisplay(depth, 100, 60);
      FillBitmapKW(d.get(), 0x808080);
      const uint32_t grey = GetNativePixelKW(d.get(), 0, 0);
      generator_.SetTitle("AB");
      generator_.SetTitleColor(0xFFFFFF);
      generator_.SetRulerSize(ruler);
      generator_.RedrewBorder(0);
      generator_.Draw_Title(d.get(), nullptr);
      const int32_t m = ruler ? ruler + 4 : 0;
      const auto at = [&](int32_t x, int32_t y) { return GetNativePixelKW(d.get(), x + m, y + m); };
      const uint32_t text = depth == 16 ? GetNativePixelKW(d.get(), 5 + m, 3 + m) : 0xFEFEFE;
      // The text's first box from (5, 3), the second from (12, 3); the shadow one pixel down
      // and right, black where the text does not cover it.
      EXPECT_EQ(at(5, 3), text) << ruler << " " << depth;
      EXPECT_EQ(at(10, 10), text);
      EXPECT_EQ(at(12, 3), text);
      EXPECT_EQ(at(11, 4), 0u);
      EXPECT_EQ(at(6, 11), 0u);
      EXPECT_EQ(at(5, 11), grey);
      EXPECT_EQ(at(4, 3), grey);
      EXPECT_EQ(at(5, 2), grey);
      EXPECT_EQ(at(18, 4), 0u);
      EXPECT_EQ(at(19, 4), grey);
      // Its rectangle is where it is drawn, inside the rulers.
      EXPECT_EQ(generator_.GetTitleRect(), (KWRectT<int32_t>{m, m, 14, 11}));
      EXPECT_EQ(generator_.RedrewBorder(), 1);
    }
  }
  // With a ruler the text starts at display (25, 23).
  DisplayPtr d = MakeDisplay(32, 100, 60);
  FillBitmapKW(d.get(), 0x808080);
  generator_.SetRulerSize(16);
  generator_.Draw_Title(d.get(), nullptr);
  EXPECT_EQ(GetNativePixelKW(d.get(), 25, 23), 0xFEFEFEu);
  EXPECT_EQ(GetNativePixelKW(d.get(), 24, 23), 0x808080u);
  EXPECT_EQ(GetNativePixelKW(d.get(), 31, 31), 0u);
}

TEST_F(TitleTest, RectanglesWiderThanTheStripOrTheDisplayStayInside) {
  // A title longer than the display, a display lower than the strip, and rectangles past
  // every edge: nothing outside the display's bytes is read or written.
  generator_.SetTitle("A title much longer than this display is wide");
  generator_.SetRulerSize(16);
  struct Case {
    KWRectT<int32_t> rect;
    bool drawn;
  } cases[] = {{{0, 0, 5000, 5000}, true},
               {{-50, -50, 200, 200}, true},
               {{INT_MAX - 5, INT_MAX - 5, 100, 100}, false}};
  for (const Case& c : cases) {
    DisplayPtr d = MakeDisplay(24, 41, 25);
    generator_.Draw_Title(d.get(), &c.rect);
    EXPECT_EQ(GetNativePixelKW(d.get(), 40, 24) == 0xFEFEFEu, c.drawn) << c.rect.left;
  }
  // The image out of view: the whole display is filled and the title drawn with the source's
  // rectangle, which is wider than the display.
  SourcePtr source = MakeSource(640, 480);
  FillSource(source.get(), 10, 20, 30, 255);
  DisplayPtr d = MakeDisplay(32, 64, 48);
  generator_.SetPan(5000, 5000);
  generator_.SetRulerSize(0);
  generator_.Generate(source.get(), d.get(), nullptr);
  EXPECT_EQ(GetNativePixelKW(d.get(), 5, 3), 0xFEFEFEu);
  EXPECT_EQ(GetNativePixelKW(d.get(), 63, 47), kTestWindowColor);
}

}  // namespace
