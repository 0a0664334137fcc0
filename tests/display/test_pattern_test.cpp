/*
 * Draws fills, ramps, patterns and solid colours into small bitmaps held in memory, then reads the
 * pixels back and compares them with values worked out in the test. Expected colours go through
 * the same renderer as the drawing, so the checks cover geometry, input levels and whether the
 * view LUT is applied, not the shape of the gamma curve. Each test owns its bitmaps and its LUT,
 * so the tests share no changing state and run in any order.
 */
#include <gtest/gtest.h>

#include <memory>

#include "display/display_renderer.h"
#include "display/test_pattern.h"
#include "display/view_lut.h"
#include "platform/kw/native_bitmap.h"

namespace {

struct NativeDeleter {
  void operator()(KWNativeBitmap* b) const { FreeNativeBitmapKW(b); }
};
using NativePtr = std::unique_ptr<KWNativeBitmap, NativeDeleter>;

// Three different bytes, so that swapped channels would show.
constexpr uint32_t kBackground = 0x123456;

// A renderer for 8-bit sources through a view LUT of gamma `gamma` on every channel.
struct Lut {
  // The channels must be set before Setup, which receives the record's params. With slope 1 and
  // offset 0 only the gamma differs from an identity.
  explicit Lut(double gamma) {
    for (int32_t c = 0; c < 3; ++c) record.SetChannel(c, gamma, 1.0, 0.0);
    renderer.Setup(255, record.GetParams());
  }
  // MapColor changes the by-value arguments in place; the result is packed as 0xRRGGBB, the form
  // GetNativePixelKW is compared in.
  uint32_t Map(uint8_t r, uint8_t g, uint8_t b) const {
    renderer.MapColor(&r, &g, &b);
    return uint32_t{r} << 16 | uint32_t{g} << 8 | b;
  }
  // Declared before the renderer and so destroyed after it: the params handed to Setup outlive the
  // renderer.
  ZPViewLut record;
  DisplayRenderer renderer;
};

TEST(FillNativeRectTest, BoundsAreInclusiveClippedAndPackedPerDepth) {
  for (int32_t depth : {16, 24, 32}) {
    NativePtr bitmap(AllocNativeBitmapKW(depth, 6, 5));
    // bottom, left, top, right
    FillNativeRect(bitmap.get(), 3, 1, 2, 4, 0xFF8000);
    FillNativeRect(bitmap.get(), 100, 5, -7, 100, 0x0000FF);  // clipped to column 5
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        // Pixels outside both fills must read 0, so the test relies on a new bitmap starting out
        // cleared.
        uint32_t expected = 0;
        if (x == 5)
          expected = 0x0000FF;
        else if (y >= 2 && y <= 3 && x >= 1 && x <= 4)
          expected = depth == 16 ? 0xFF8400 : 0xFF8000;  // 5-bit components expand back
        // At 16 bits 0x80 keeps 16 of 31 levels and reads back as 16 * 8 + 16 / 4 = 132, or 0x84,
        // while 0xFF returns unchanged.
        EXPECT_EQ(GetNativePixelKW(bitmap.get(), x, y), expected) << depth << " " << x << "," << y;
      }
  }
  FillNativeRect(nullptr, 1, 0, 0, 1, 0);
}

TEST(TestPatternTest, RampsOn300By220ThroughIdentityAndGamma) {
  ZPRampsGeometry geometry;
  // Seven bands of 20 rows and eight gaps of 10 fill the 220 rows exactly.
  ASSERT_TRUE(GetRampsGeometryZP(300, 220, &geometry));
  EXPECT_EQ(geometry.rampEntries, 281);
  EXPECT_EQ(geometry.bandHeight, 20);
  const bool shows[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1},
                            {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
  for (double gamma : {1.0, 2.2}) {
    Lut lut(gamma);
    NativePtr bitmap(AllocNativeBitmapKW(32, 300, 220));
    DrawRampsZP(bitmap.get(), lut.renderer, kBackground);
    for (int32_t y = 0; y < 220; ++y) {
      // Rows above 10 need their own case: division truncates towards zero, so row 5 would
      // otherwise count as band 0.
      const int32_t band = y >= 10 ? (y - 10) / 30 : -1;
      const bool inBand = band >= 0 && band < 7 && (y - 10) % 30 < 20;
      for (int32_t x = 0; x < 300; ++x) {
        uint32_t expected = kBackground;
        if (inBand && x >= 10 && x < 290) {
          // The last column drawn is k = 279, so the ramp ends at 1 and never reaches 0.
          const auto v = static_cast<uint8_t>((281 - (x - 10)) * 255 / 281);
          // The grey is mapped first and masked afterwards, so a channel the band leaves out is
          // exactly 0 whatever the LUT does to 0.
          const uint32_t grey = lut.Map(v, v, v);
          expected = (shows[band][0] ? grey & 0xFF0000 : 0) |
                     (shows[band][1] ? grey & 0x00FF00 : 0) | (shows[band][2] ? grey & 0xFF : 0);
        }
        ASSERT_EQ(GetNativePixelKW(bitmap.get(), x, y), expected)
            << "gamma " << gamma << " at " << x << "," << y;
      }
    }
    if (gamma == 1.0) {
      EXPECT_EQ(GetNativePixelKW(bitmap.get(), 10, 10), 0xFF0000u);  // the ramp starts at 255
      EXPECT_EQ(GetNativePixelKW(bitmap.get(), 289, 190), 0x010101u);  // 2 × 255 / 281 at k 279
    } else {
      // A gamma above 1 brightens the middle of an identity ramp.
      EXPECT_GT(GetNativePixelKW(bitmap.get(), 150, 190) & 0xFF,
                static_cast<uint32_t>((281 - 140) * 255 / 281));
    }
  }
}

TEST(TestPatternTest, PatternsOn300By220HaveTheCellGeometryAndEqualAverages) {
  ZPPatternsGeometry g;
  ASSERT_TRUE(GetPatternsGeometryZP(300, 220, &g));
  EXPECT_EQ(g.cell, 20);
  EXPECT_EQ(g.pitch, 30);
  EXPECT_EQ(g.columns, 9);
  EXPECT_EQ(g.half, 10);
  EXPECT_EQ(g.firstRow, 10);
  // Nine cells at pitch 30 span 260 columns, which leaves 20 on either side.
  EXPECT_EQ(g.firstColumn, 20);
  for (double gamma : {1.0, 2.2}) {
    Lut lut(gamma);
    NativePtr bitmap(AllocNativeBitmapKW(24, 300, 220));
    DrawPatternsZP(bitmap.get(), lut.renderer, kBackground);
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 19, 10), kBackground);
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 20, 9), kBackground);
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 40, 10), kBackground);  // the gap between cells
    // Row 0 (red), column 1: red × 1/10 = 0.1 → 25; lines 0.2 → 51 and 0.
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 20, 10), lut.Map(25, 0, 0));
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 29, 29), lut.Map(25, 0, 0));
    // The right half alternates bright and dark rows whose mean is the solid left half: (0.2 + 0)
    // / 2 = 0.1.
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 30, 10), lut.Map(51, 0, 0));
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 39, 11), lut.Map(0, 0, 0));
    // Row 6 (white), column 9: 0.9 → 229; lines 1 → 255 and 0.8 → 204.
    const int32_t top = 10 + 6 * 30;
    const int32_t left = 20 + 8 * 30;
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), left, top), lut.Map(229, 229, 229));
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), left + 10, top + 18), lut.Map(255, 255, 255));
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), left + 19, top + 19), lut.Map(204, 204, 204));
    // Row 3 (cyan), column 5: 0.5 → 127 in green and blue; lines 1 and 0.
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 20 + 4 * 30, 10 + 3 * 30), lut.Map(0, 127, 127));
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 20 + 4 * 30 + 10, 10 + 3 * 30 + 1),
              lut.Map(0, 0, 0));
    EXPECT_EQ(GetNativePixelKW(bitmap.get(), 20 + 4 * 30, 10 + 6 * 30 + 20), kBackground);
  }
}

TEST(TestPatternTest, ViewsTooSmallForTheGeometryShowOnlyTheBackground) {
  Lut lut(1.0);
  struct Size {
    int32_t w, h;
  } sizes[] = {{19, 220}, {300, 10}, {300, 86}};
  for (const Size& s : sizes)
    for (int32_t mode : {kTestPatternRamps, kTestPatternPatterns}) {
      NativePtr bitmap(AllocNativeBitmapKW(32, s.w, s.h));
      // The call returns 1 even when no ramp or cell fits, because the background is still
      // painted.
      EXPECT_EQ(DrawTestPatternZP(bitmap.get(), mode, lut.renderer, kBackground, 0), 1);
      for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x)
          ASSERT_EQ(GetNativePixelKW(bitmap.get(), x, y), kBackground)
              << s.w << "x" << s.h << " mode " << mode;
    }
  // The smallest view with a ramp: one column, one-row bands.
  NativePtr smallest(AllocNativeBitmapKW(16, 21, 87));
  DrawRampsZP(smallest.get(), lut.renderer, kBackground);
  EXPECT_EQ(GetNativePixelKW(smallest.get(), 10, 10), 0xFF0000u);
  // Compared with a corner pixel and not kBackground, which 16 bits cannot hold: its red 0x12
  // reads back as 0x10.
  EXPECT_EQ(GetNativePixelKW(smallest.get(), 10, 11), GetNativePixelKW(smallest.get(), 0, 0));
}

TEST(TestPatternTest, SolidColourGoesThroughTheLutAndModeZeroDrawsNothing) {
  Lut lut(2.2);
  NativePtr bitmap(AllocNativeBitmapKW(32, 8, 4));
  FillBitmapKW(bitmap.get(), kBackground);
  EXPECT_EQ(DrawTestPatternZP(bitmap.get(), kTestPatternOff, lut.renderer, 0, 0xFFFF00), 0);
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 3, 3), kBackground);
  EXPECT_EQ(DrawTestPatternZP(bitmap.get(), kTestPatternSolidColor, lut.renderer, 0, 0x40FF00), 1);
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 7, 3), lut.Map(0x40, 0xFF, 0));
  // Proves that the LUT changes this colour, so the check above could not pass with the unmapped
  // one.
  EXPECT_NE(lut.Map(0x40, 0xFF, 0), 0x40FF00u);
}

}  // namespace
