// A curve sampled once per pixel column draws the very pixels of its segments drawn one by one,
// whatever mix of gentle, steep, flat, broken and clipped segments it holds, at every depth,
// and whether it wanders a row a column or drifts along one row for many columns.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "display/line_drawing.h"
#include "platform/kw/native_bitmap.h"

namespace {

struct ColumnsBitmapDeleter {
  void operator()(KWNativeBitmap* bitmap) const { FreeNativeBitmapKW(bitmap); }
};
using ColumnsBitmap = std::unique_ptr<KWNativeBitmap, ColumnsBitmapDeleter>;

// A bitmap whose bytes differ from pixel to pixel, so that every blend shows.
ColumnsBitmap Patterned(int32_t depth, int32_t width, int32_t height) {
  ColumnsBitmap bitmap(AllocNativeBitmapKW(depth, width, height));
  for (int64_t i = 0; i < int64_t{bitmap->rowBytes} * height; ++i)
    bitmap->bits[i] = static_cast<uint8_t>(i * 37 + i / 7);
  return bitmap;
}

struct Rect {
  int32_t left, top, right, bottom;
};

void DrawOneByOne(KWNativeBitmap* bitmap, int32_t x, const std::vector<double>& ys,
                  uint32_t colour, const Rect& r) {
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    double x1 = x + static_cast<double>(i);
    double x2 = x1 + 1.0;
    double y1 = ys[i];
    double y2 = ys[i + 1];
    if (ClipLineToRectZP(&x1, &y1, &x2, &y2, r.left, r.top, r.right, r.bottom))
      DrawNativeSmoothLineZP(bitmap, x1, y1, x2, y2, colour, 0);
  }
}

TEST(SmoothColumnsTest, DrawsThePixelsOfItsSegmentsDrawnOneByOne) {
  constexpr int32_t kWidth = 64;
  constexpr int32_t kHeight = 40;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Rect rects[] = {{2, 3, 60, 35}, {-5, -5, 80, 50}, {10, 10, 10, 30}};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int32_t depth : {32, 24, 16, 8}) {
    for (const Rect& rect : rects) {
      for (int32_t round = 0; round < 40; ++round) {
        // Half the rounds step up to a row a column, half drift by a few hundredths.
        const double step = round % 2 ? 0.06 : 2.0;
        SCOPED_TRACE(testing::Message() << "depth " << depth << " rect " << rect.left
                                        << " round " << round);
        // A wandering curve: mostly gentle steps, with jumps, flat runs, gaps and excursions
        // beyond the rectangle and the bitmap.
        const int32_t x = static_cast<int32_t>(unit(random) * 20) - 8;
        std::vector<double> ys(60);
        double y = unit(random) * kHeight;
        for (double& value : ys) {
          const double pick = unit(random);
          if (pick < 0.06)
            value = nan;
          else if (pick < 0.12)
            value = y += (unit(random) - 0.5) * 30;
          else if (pick < 0.2)
            value = y;
          else
            value = y += (unit(random) - 0.5) * step;
        }
        ColumnsBitmap ours = Patterned(depth, kWidth, kHeight);
        ColumnsBitmap reference = Patterned(depth, kWidth, kHeight);
        DrawNativeSmoothColumnsZP(ours.get(), x, ys.data(), static_cast<int64_t>(ys.size()),
                                  0x3080F0, rect.left, rect.top, rect.right, rect.bottom);
        DrawOneByOne(reference.get(), x, ys, 0x3080F0, rect);
        ASSERT_EQ(0, std::memcmp(ours->bits, reference->bits,
                                 static_cast<size_t>(ours->rowBytes) * kHeight));
      }
    }
  }
}

TEST(SmoothColumnsTest, NothingToDrawLeavesTheBitmapAlone) {
  ColumnsBitmap bitmap = Patterned(32, 8, 8);
  ColumnsBitmap before = Patterned(32, 8, 8);
  const double ys[] = {1.5, 2.5};
  DrawNativeSmoothColumnsZP(bitmap.get(), 0, ys, 1, 0xFFFFFF, 0, 0, 7, 7);
  DrawNativeSmoothColumnsZP(bitmap.get(), 0, nullptr, 2, 0xFFFFFF, 0, 0, 7, 7);
  DrawNativeSmoothColumnsZP(bitmap.get(), 0, ys, 2, 0xFFFFFF, 5, 0, 4, 7);
  DrawNativeSmoothColumnsZP(nullptr, 0, ys, 2, 0xFFFFFF, 0, 0, 7, 7);
  EXPECT_EQ(0, std::memcmp(bitmap->bits, before->bits, size_t(bitmap->rowBytes) * 8));
}

}  // namespace
