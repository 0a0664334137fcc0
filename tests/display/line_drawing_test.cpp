// Lines drawn straight into display bitmaps: clipping, the Bresenham walk and its painters,
// saving and restoring the pixels under a line, antialiased and translucent lines, and
// pictures of every kind over a grey ramp at 16 and 32 bits.

#include "display/line_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "platform/kw/native_bitmap.h"
#include "tests/support/picture_compare.h"
#include "tests/support/non_finite.h"

namespace {

struct LineBitmapDeleter {
  void operator()(KWNativeBitmap* bitmap) const { FreeNativeBitmapKW(bitmap); }
};
using LineBitmap = std::unique_ptr<KWNativeBitmap, LineBitmapDeleter>;

LineBitmap MakeBitmap(int32_t depth, int32_t width, int32_t height, uint32_t fill = 0) {
  LineBitmap bitmap(AllocNativeBitmapKW(depth, width, height));
  if (bitmap && fill != 0)
    FillBitmapKW(bitmap.get(), fill);
  return bitmap;
}

std::vector<uint8_t> Bytes(const KWNativeBitmap* bitmap) {
  return {bitmap->bits, bitmap->bits + bitmap->rowBytes * bitmap->height};
}

// The pixels that differ from the fill colour.
std::set<std::pair<int32_t, int32_t>> Painted(const KWNativeBitmap* bitmap, uint32_t fill) {
  std::set<std::pair<int32_t, int32_t>> painted;
  for (int32_t y = 0; y < bitmap->height; ++y)
    for (int32_t x = 0; x < bitmap->width; ++x)
      if (GetNativePixelKW(bitmap, x, y) != fill)
        painted.insert({x, y});
  return painted;
}

using Pixels = std::set<std::pair<int32_t, int32_t>>;


// ---- Clipping ----

TEST(LineClipTest, ClipsToTheRectangleOrLeavesTheEndPointsAlone) {
  struct Case {
    const char* what;
    double in[4];
    int result;
    double out[4];
  } cases[] = {
      {"wholly above", {2, -8, 7, -1}, 0, {2, -8, 7, -1}},
      {"wholly below", {2, 11, 7, 30}, 0, {2, 11, 7, 30}},
      {"wholly left", {-9, 2, -1, 8}, 0, {-9, 2, -1, 8}},
      {"wholly right", {11, 2, 19, 8}, 0, {11, 2, 19, 8}},
      {"vertical through", {5, -5, 5, 15}, 1, {5, 0, 5, 10}},
      {"horizontal through, right to left", {15, 4, -5, 4}, 1, {0, 4, 10, 4}},
      {"inside, ordered by x", {8, 1, 2, 9}, 1, {2, 9, 8, 1}},
      {"edges are inside", {0, 10, 10, 0}, 1, {0, 10, 10, 0}},
      {"diagonal through two corners", {-5, -5, 15, 15}, 1, {0, 0, 10, 10}},
      {"enters the top, leaves the right", {4, -2, 16, 4}, 1, {8, 0, 10, 1}},
      {"passes outside a corner", {-10, 5, 5, -10}, 0, {-10, 5, 5, -10}},
      {"not a number", {kNaN, 2, 5, 5}, 0, {kNaN, 2, 5, 5}},
      {"infinite", {1, 2, kInf, 5}, 0, {1, 2, kInf, 5}},
  };
  for (const Case& c : cases) {
    double v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    EXPECT_EQ(ClipLineToRectZP(&v[0], &v[1], &v[2], &v[3], 0, 0, 10, 10), c.result) << c.what;
    for (int i = 0; i < 4; ++i) {
      if (std::isnan(c.out[i]))
        EXPECT_TRUE(std::isnan(v[i])) << c.what << " " << i;
      else
        EXPECT_DOUBLE_EQ(v[i], c.out[i]) << c.what << " " << i;
    }
  }
}

TEST(LineClipTest, BoundsAreTheRectangleFromTheOrigin) {
  double x1 = -4, y1 = 3, x2 = 20, y2 = 3;
  EXPECT_EQ(ClipLineToBoundsZP(&x1, &y1, &x2, &y2, 12.5, 8), 1);
  EXPECT_DOUBLE_EQ(x1, 0);
  EXPECT_DOUBLE_EQ(x2, 12.5);
  double a = 1, b = 1, c = 2, d = 2;
  EXPECT_EQ(ClipLineToBoundsZP(&a, &b, &c, &d, kNaN, 8), 0);
  EXPECT_EQ(a, 1);
}

// ---- The walk and the integer painters ----

TEST(LineWalkTest, StepsAlongTheMajorAxisWithBothEndPoints) {
  struct Case {
    int32_t x1, y1, x2, y2;
    std::vector<std::pair<int32_t, int32_t>> pixels;
  } cases[] = {
      {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
      {3, 3, 3, 3, {{3, 3}}},
      {5, 1, 2, 1, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int32_t, int32_t>> walked;
    int64_t expectedIndex = 0;
    WalkNativeLineZP(c.x1, c.y1, c.x2, c.y2, [&](int32_t x, int32_t y, int64_t index) {
      EXPECT_EQ(index, expectedIndex++);
      walked.push_back({x, y});
    });
    EXPECT_EQ(walked, c.pixels) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    EXPECT_EQ(NativeLinePixelsZP(c.x1, c.y1, c.x2, c.y2), int64_t(c.pixels.size()));
  }
}

TEST(LinePaintTest, WritesThePenInEachDepth) {
  for (int32_t depth : {8, 16, 24, 32}) {
    LineBitmap bitmap = MakeBitmap(depth, 6, 5);
    ASSERT_NE(bitmap, nullptr);
    std::memset(bitmap->bits, 0x11, bitmap->rowBytes * bitmap->height);
    DrawNativeLineZP(bitmap.get(), 0, 0, 4, 2, 0xFF8040);
    const uint8_t* pixel = NativePixelAddressKW(bitmap.get(), 4, 2);
    switch (depth) {
      case 8:
        EXPECT_EQ(pixel[0], 0x40);
        break;
      case 16:
        EXPECT_EQ(pixel[0] | pixel[1] << 8, 0x7E08);
        break;
      default:
        EXPECT_EQ(pixel[0], 0x40);
        EXPECT_EQ(pixel[1], 0x80);
        EXPECT_EQ(pixel[2], 0xFF);
        // Neither a 32-bit pixel's fourth byte nor the next 24-bit pixel is written.
        EXPECT_EQ(pixel[3], 0x11);
    }
    const uint32_t fill = GetNativePixelKW(bitmap.get(), 5, 4);
    EXPECT_EQ(Painted(bitmap.get(), fill), (Pixels{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}))
        << depth;
  }
}

TEST(LinePaintTest, DottedAndSpacedLinesSkipPixels) {
  struct Case {
    const char* what;
    int32_t spacing;  // −1: dotted
    Pixels painted;
  } cases[] = {
      {"dotted", -1, {{0, 0}, {4, 0}, {8, 0}}},
      {"spacing 2", 2, {{0, 0}, {3, 0}, {6, 0}}},
      {"spacing 0", 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}},
      {"negative spacing", -5, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}},
  };
  for (int32_t depth : {8, 16, 24, 32})
    for (const Case& c : cases) {
      LineBitmap bitmap = MakeBitmap(depth, 10, 2);
      ASSERT_NE(bitmap, nullptr);
      if (c.spacing == -1)
        DrawNativeDottedLineZP(bitmap.get(), 0, 0, 8, 0, 0xFFFFFF);
      else
        DrawNativeSpacedLineZP(bitmap.get(), 0, 0, 8, 0, c.spacing, 0xFFFFFF);
      EXPECT_EQ(Painted(bitmap.get(), 0), c.painted) << c.what << " at " << depth;
    }
}

#ifndef NDEBUG
TEST(LinePaintTest, UnclippedPaintersCheckTheirEndPointsInDebugBuilds) {
  LineBitmap bitmap = MakeBitmap(32, 4, 4);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_THROW(DrawNativeLineZP(bitmap.get(), 0, 0, 4, 3, 0xFFFFFF), KWAssertFail);
  EXPECT_THROW(DrawNativeDottedLineZP(bitmap.get(), -1, 0, 3, 3, 0xFFFFFF), KWAssertFail);
}
#endif

// ---- Saving and restoring ----

// Lines drawn and removed again over random pixels: the bitmap comes back byte for byte, the
// save position moves past exactly the pixels saved, and nothing is written beyond a block of
// NativeLineSaveSlotsZP slots (guards here; under AddressSanitizer the exact heap block).
TEST(LineSaveTest, RestoringGivesTheBitmapBackByteForByte) {
  struct Line {
    int32_t x1, y1, x2, y2;
  } lines[] = {
      {0, 0, 6, 0},   // horizontal: |dx| + |dy| pixels would be one short
      {6, 4, 0, 4},   // right to left, ending in the first column
      {3, 0, 3, 4},   // vertical
      {6, 4, 6, 4},   // a single point, the bitmap's last pixel
      {0, 0, 6, 4},   // ending on the last pixel
      {6, 0, 0, 3},   // right to left, shallow
      {5, 4, 1, 0},   // right to left, up, diagonal
  };
  std::mt19937 random(43);
  // 7 pixels of 4 bytes and of 3 bytes: 24-bit rows of 21 bytes padded to 24; 28-byte rows at
  // 32 bits; a last pixel at the very end of the allocation at 32 bits.
  for (int32_t depth : {16, 24, 32})
    for (const Line& line : lines) {
      LineBitmap bitmap = MakeBitmap(depth, 7, 5);
      ASSERT_NE(bitmap, nullptr);
      for (uint8_t* p = bitmap->bits; p < bitmap->bits + bitmap->rowBytes * 5; ++p)
        *p = static_cast<uint8_t>(random());
      const std::vector<uint8_t> before = Bytes(bitmap.get());

      const int64_t slots = NativeLineSaveSlotsZP(line.x1, line.y1, line.x2, line.y2);
      const int64_t pixels = NativeLinePixelsZP(line.x1, line.y1, line.x2, line.y2);
      EXPECT_EQ(slots, pixels);
      constexpr int32_t kGuard = 0x5A5A5A5A;
      std::vector<int32_t> guarded(static_cast<size_t>(slots) + 4, kGuard);
      int32_t* position = guarded.data();
      DrawNativeLineSaveUnderZP(&position, bitmap.get(), line.x1, line.y1, line.x2, line.y2,
                                0x00FF00);
      const int64_t used = depth == 16 ? (pixels + 1) / 2 : pixels;
      EXPECT_EQ(position - guarded.data(), used) << depth;
      for (size_t i = static_cast<size_t>(slots); i < guarded.size(); ++i)
        EXPECT_EQ(guarded[i], kGuard) << "guard " << i << " at " << depth;
      EXPECT_NE(Bytes(bitmap.get()), before);

      RestoreNativeLineUnderZP(bitmap.get(), line.x1, line.y1, line.x2, line.y2,
                               guarded.data());
      EXPECT_EQ(Bytes(bitmap.get()), before)
          << depth << ": " << line.x1 << "," << line.y1 << " - " << line.x2 << "," << line.y2;

      // The block sized exactly, on the heap, where AddressSanitizer watches its end.
      std::unique_ptr<int32_t[]> exact(new int32_t[static_cast<size_t>(slots)]);
      position = exact.get();
      DrawNativeLineSaveUnderZP(&position, bitmap.get(), line.x1, line.y1, line.x2, line.y2,
                                0xFF00FF);
      RestoreNativeLineUnderZP(bitmap.get(), line.x1, line.y1, line.x2, line.y2, exact.get());
      EXPECT_EQ(Bytes(bitmap.get()), before) << depth;
    }
}

// Two saving lines in a row share one block: the second saves after the first.
TEST(LineSaveTest, ConsecutiveLinesShareOneBlock) {
  for (int32_t depth : {16, 24, 32}) {
    LineBitmap bitmap = MakeBitmap(depth, 8, 8, 0x406080);
    ASSERT_NE(bitmap, nullptr);
    const std::vector<uint8_t> before = Bytes(bitmap.get());
    std::vector<int32_t> block(static_cast<size_t>(NativeLineSaveSlotsZP(0, 0, 6, 6) +
                                                   NativeLineSaveSlotsZP(0, 6, 6, 0)));
    int32_t* position = block.data();
    DrawNativeLineSaveUnderZP(&position, bitmap.get(), 0, 0, 6, 6, 0xFFFFFF);
    int32_t* second = position;
    DrawNativeLineSaveUnderZP(&position, bitmap.get(), 0, 6, 6, 0, 0x000000);
    RestoreNativeLineUnderZP(bitmap.get(), 0, 6, 6, 0, second);
    RestoreNativeLineUnderZP(bitmap.get(), 0, 0, 6, 6, block.data());
    EXPECT_EQ(Bytes(bitmap.get()), before) << depth;
  }
}

TEST(LineSaveTest, EightBitBitmapsAreLeftAlone) {
  LineBitmap bitmap = MakeBitmap(8, 4, 4, 0x22);
  ASSERT_NE(bitmap, nullptr);
  const std::vector<uint8_t> before = Bytes(bitmap.get());
  int32_t block[4] = {};
  int32_t* position = block;
  DrawNativeLineSaveUnderZP(&position, bitmap.get(), 0, 0, 3, 3, 0xFFFFFF);
  EXPECT_EQ(position, block);
  EXPECT_EQ(Bytes(bitmap.get()), before);
}

// ---- Antialiased lines ----

// (old × keep + pen × (255 − keep)) / 255 per channel.
uint32_t Mix(uint32_t old, uint32_t pen, int32_t keep) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const int32_t o = old >> shift & 0xFF;
    const int32_t p = pen >> shift & 0xFF;
    out |= static_cast<uint32_t>((o * keep + p * (255 - keep)) / 255) << shift;
  }
  return out;
}

TEST(SmoothLineTest, ExactRowsTakeTheWholeColour) {
  for (int32_t depth : {16, 24, 32}) {
    LineBitmap bitmap = MakeBitmap(depth, 12, 8, 0x204060);
    ASSERT_NE(bitmap, nullptr);
    const uint32_t ground = GetNativePixelKW(bitmap.get(), 0, 0);
    // Slope 1/2 from a pixel row: even columns sit exactly on a row, odd ones half way.
    DrawNativeSmoothLineZP(bitmap.get(), 0, 2, 8, 6, 0xF0F0F0, 0);
    const uint32_t full = depth == 16 ? 0xF0F0F0 & 0xF8F8F8 : 0xF0F0F0;
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 0, 2) & 0xF8F8F8, full & 0xF8F8F8) << depth;
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 0, 3), ground) << depth;
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 4, 4) & 0xF8F8F8, full & 0xF8F8F8) << depth;
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 4, 5), ground) << depth;
    if (depth != 16) {
      // Half way: f = 127, the upper pixel keeps 127 of its old value, the lower 128.
      EXPECT_EQ(GetNativePixelKW(bitmap.get(), 1, 2), Mix(0x204060, 0xF0F0F0, 127));
      EXPECT_EQ(GetNativePixelKW(bitmap.get(), 1, 3), Mix(0x204060, 0xF0F0F0, 128));
    }
  }
}

TEST(SmoothLineTest, SixteenBitPairsReadAndPackFiveBitChannels) {
  LineBitmap bitmap = MakeBitmap(16, 4, 4);
  ASSERT_NE(bitmap, nullptr);
  uint8_t* pixel = NativePixelAddressKW(bitmap.get(), 1, 1);
  pixel[0] = 0x1F;  // word 0x7C1F: red 31, green 0, blue 31 → read as 248, 0, 248
  pixel[1] = 0x7C;
  BlendNativePixelPair16ZP(bitmap.get(), 1, 1, 1, 2, 0.5, 0x00FF00);
  const uint32_t mixed = Mix(0xF800F8, 0x00FF00, 127);
  EXPECT_EQ(pixel[0] | pixel[1] << 8, PackNative16ZP(mixed));
  const uint8_t* below = NativePixelAddressKW(bitmap.get(), 1, 2);
  EXPECT_EQ(below[0] | below[1] << 8, PackNative16ZP(Mix(0, 0x00FF00, 128)));
}

// The minor position is measured from the end point as given: a line entering from the left
// keeps its course instead of starting at its clamped x.
TEST(SmoothLineTest, LinesEnteringFromOutsideKeepTheirCourse) {
  LineBitmap bitmap = MakeBitmap(32, 12, 8);
  ASSERT_NE(bitmap, nullptr);
  DrawNativeSmoothLineZP(bitmap.get(), -4, 0, 8, 6, 0xFFFFFF, 0);
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 0, 2), 0xFFFFFFu);  // y = 0 + 4 × 0.5
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 0, 0), 0u);
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 8, 6), 0xFFFFFFu);
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 9, 6), 0u);  // the walk ends at x2
}

TEST(SmoothLineTest, DashesCountColumnsFromZero) {
  LineBitmap bitmap = MakeBitmap(32, 12, 4);
  ASSERT_NE(bitmap, nullptr);
  DrawNativeSmoothLineZP(bitmap.get(), 0, 1, 11, 1, 0xFFFFFF, 2);
  Pixels expected;
  for (int32_t x : {2, 3, 6, 7, 10, 11})
    expected.insert({x, 1});
  EXPECT_EQ(Painted(bitmap.get(), 0), expected);
}

// At 8 bits only the solid axis-parallel lines are drawn; the other lines need blending.
TEST(SmoothLineTest, EightBitBitmapsGetAxisParallelLinesOnly) {
  LineBitmap bitmap = MakeBitmap(8, 10, 10);
  ASSERT_NE(bitmap, nullptr);
  DrawNativeSmoothLineZP(bitmap.get(), 1.7, 2.2, 6.9, 2.2, 0x123456, 0);
  DrawNativeSmoothLineZP(bitmap.get(), 8.5, 1, 8.5, 3.9, 0x123456, 0);
  DrawNativeSmoothLineZP(bitmap.get(), 4.2, 7.5, 4.2, 7.5, 0x123456, 0);
  const Pixels axis = Painted(bitmap.get(), 0);
  Pixels expected{{8, 1}, {8, 2}, {8, 3}, {4, 7}};
  for (int32_t x = 1; x <= 6; ++x)
    expected.insert({x, 2});
  EXPECT_EQ(axis, expected);
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 3, 2), 0x56u);
  DrawNativeSmoothLineZP(bitmap.get(), 0, 0, 9, 9, 0x123456, 0);
  DrawNativeSmoothLineZP(bitmap.get(), 0, 5, 9, 5, 0x123456, 3);
  EXPECT_EQ(Painted(bitmap.get(), 0), axis);
}

// Axis-parallel solid lines reaching outside the bitmap are clipped to it.
TEST(SmoothLineTest, SolidFallbackIsClippedToTheBitmap) {
  LineBitmap bitmap = MakeBitmap(24, 5, 4);
  ASSERT_NE(bitmap, nullptr);
  DrawNativeSmoothLineZP(bitmap.get(), -30, 1, 1e9, 1, 0xFFFFFF, 0);
  DrawNativeSmoothLineZP(bitmap.get(), 9, -3, 9, 3, 0xFFFFFF, 0);
  DrawNativeTranslucentLineZP(bitmap.get(), 2, -5, 2, 50, 0xFFFFFF, 0.0);
  Pixels expected{{2, 0}, {2, 2}, {2, 3}};
  for (int32_t x = 0; x < 5; ++x)
    expected.insert({x, 1});
  EXPECT_EQ(Painted(bitmap.get(), 0), expected);
}

TEST(SmoothLineTest, CoordinatesThatAreNotFiniteDrawNothing) {
  for (int32_t depth : {8, 16, 32}) {
    LineBitmap bitmap = MakeBitmap(depth, 8, 8);
    ASSERT_NE(bitmap, nullptr);
    const double bad[] = {kNaN, kInf, -kInf};
    for (double v : bad) {
      DrawNativeSmoothLineZP(bitmap.get(), v, 1, 5, 5, 0xFFFFFF, 0);
      DrawNativeSmoothLineZP(bitmap.get(), 1, v, 1, v, 0xFFFFFF, 0);
      DrawNativeSmoothLineZP(bitmap.get(), 1, 1, 5, v, 0xFFFFFF, 2);
      DrawNativeTranslucentLineZP(bitmap.get(), 1, 1, v, 5, 0xFFFFFF, 0.5);
      DrawNativeTranslucentLineZP(bitmap.get(), v, 1, 5, 1, 0xFFFFFF, 0.0);
      DrawNativeTranslucentLineZP(bitmap.get(), 1, 1, 5, 5, 0xFFFFFF, v);
    }
    EXPECT_TRUE(Painted(bitmap.get(), 0).empty()) << depth;
  }
}

// ---- Translucent lines ----

TEST(TranslucentLineTest, BlendsEveryPixelOnce) {
  for (int32_t depth : {24, 32}) {
    LineBitmap bitmap = MakeBitmap(depth, 10, 10, 0x808080);
    ASSERT_NE(bitmap, nullptr);
    DrawNativeTranslucentLineZP(bitmap.get(), 0.5, 1.5, 8.5, 5.5, 0xFF0000, 0.25);
    const uint32_t blended = Mix(0x808080, 0xFF0000, 63);  // keep = trunc(0.25 × 255)
    Pixels expected;
    for (int32_t x = 0; x <= 8; ++x)
      expected.insert({x, static_cast<int32_t>(std::floor(1.5 + (x + 0.5 - 0.5) * 0.5))});
    EXPECT_EQ(Painted(bitmap.get(), 0x808080), expected) << depth;
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 2, 2), blended);

    // A vertical line takes every row between its clamped ends, the last column included.
    DrawNativeTranslucentLineZP(bitmap.get(), 9, -4, 9, 3.5, 0x0000FF, 0.5);
    for (int32_t y = 0; y <= 3; ++y)
      EXPECT_EQ(GetNativePixelKW(bitmap.get(), 9, y), Mix(0x808080, 0x0000FF, 127)) << y;
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 9, 4), 0x808080u);
    DrawNativeTranslucentLineZP(bitmap.get(), 10, 0, 10, 9, 0x0000FF, 0.5);  // outside
    DrawNativeTranslucentLineZP(bitmap.get(), 5, 8, 5, 8, 0x0000FF, 0.5);    // a point
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 5, 8), 0x808080u);
  }
}

TEST(TranslucentLineTest, TransparencyBeyondOneKeepsTheOldPixel) {
  LineBitmap bitmap = MakeBitmap(16, 6, 6, 0x808080);
  ASSERT_NE(bitmap, nullptr);
  const std::vector<uint8_t> before = Bytes(bitmap.get());
  DrawNativeTranslucentLineZP(bitmap.get(), 0, 0, 5, 4, 0xFFFFFF, 7.0);
  EXPECT_EQ(Bytes(bitmap.get()), before);
  DrawNativeTranslucentLineZP(bitmap.get(), 0, 0, 5, 4, 0xFFFFFF, -3.0);
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 0, 0), 0xFFFFFFu);
}

// ---- Pictures ----

// A 96 × 64 display bitmap holding a grey ramp from black on the left to white on the right.
LineBitmap GreyRamp(int32_t depth) {
  LineBitmap bitmap = MakeBitmap(depth, 96, 64);
  for (int32_t y = 0; bitmap && y < 64; ++y)
    for (int32_t x = 0; x < 96; ++x) {
      const uint32_t grey = static_cast<uint32_t>(x * 255 / 95);
      SetNativePixelKW(bitmap.get(), x, y, grey << 16 | grey << 8 | grey);
    }
  return bitmap;
}

TEST(LinePictureTest, EveryKindOfLineOverAGreyRamp) {
  for (int32_t depth : {16, 32}) {
    LineBitmap bitmap = GreyRamp(depth);
    ASSERT_NE(bitmap, nullptr);
    KWNativeBitmap* b = bitmap.get();
    // Solid: shallow, steep, and a horizontal ending on the last column.
    DrawNativeLineZP(b, 2, 2, 40, 12, 0xFF0000);
    DrawNativeLineZP(b, 4, 4, 12, 30, 0xFF0000);
    DrawNativeLineZP(b, 60, 63, 95, 63, 0xFF0000);
    // Dotted and spaced.
    DrawNativeDottedLineZP(b, 2, 16, 45, 22, 0x00FF00);
    DrawNativeSpacedLineZP(b, 2, 26, 45, 36, 2, 0x0000FF);
    DrawNativeSpacedLineZP(b, 20, 2, 24, 30, 1, 0xFFFF00);
    // Smooth: shallow, steep, dashed, entering from outside, and the solid horizontal.
    DrawNativeSmoothLineZP(b, 50.0, 2.5, 93.3, 20.7, 0xFFFF00, 0);
    DrawNativeSmoothLineZP(b, 52.2, 4.0, 60.7, 60.0, 0x00FFFF, 0);
    DrawNativeSmoothLineZP(b, 50.0, 30.25, 93.0, 45.6, 0xFF00FF, 3);
    DrawNativeSmoothLineZP(b, 70.4, 70.0, 95.0, 24.0, 0xFF8000, 2);
    DrawNativeSmoothLineZP(b, -20.0, 58.0, 40.0, 44.5, 0x80FF80, 0);
    DrawNativeSmoothLineZP(b, 62.0, 52.7, 90.2, 52.7, 0xFFFFFF, 0);
    // Translucent: half over the ramp, a quarter, three quarters vertical.
    DrawNativeTranslucentLineZP(b, 2.0, 40.5, 45.5, 60.2, 0xFFFFFF, 0.5);
    DrawNativeTranslucentLineZP(b, 30.0, 38.0, 38.5, 62.0, 0x000000, 0.25);
    DrawNativeTranslucentLineZP(b, 47.3, 5.0, 47.3, 60.0, 0xFF0000, 0.75);
    DrawNativeTranslucentLineZP(b, 2.0, 62.0, 40.0, 62.0, 0x0000FF, 0.0);
    EXPECT_TRUE(vandrel_test::MatchesReferencePicture(
        b, depth == 16 ? "overlay/lines_16.png" : "overlay/lines_32.png"));
  }
}

}  // namespace
