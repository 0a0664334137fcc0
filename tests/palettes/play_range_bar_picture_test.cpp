// The play-range bar drawn on the offscreen platform: over frames 0-99 with the play range
// 10-50, the current frame 30 and frames 0-19 cached, the current block, the green in mark, the
// red out mark and the cached run lie where the bar's geometry puts them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "palettes/monitor_palettes.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

TEST(PlayRangeBarPicture, MarksBlockAndCachedRunWhereTheGeometrySays) {
  KWCApplication app("PlayRangeBarPicture", 1);
  ResetStylePensKW();
  ASSERT_NE(InitPaletteKW("Bar", nullptr), nullptr);
  // 206 wide: an inner width of 204, so a handle of 5 (204 / 100 is below the least width).
  const TagItem tags[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&PlayRangeBarFunc)},
                          {kKWTagWidth, 206},
                          {kKWTagHeight, 14},
                          {TAG_DONE, 0}};
  KWItem* item = AddGadgetKW(1, 0, 0, kKWItemCustom, 0, 0, tags);
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(palette, nullptr);
  ASSERT_NE(item, nullptr);
  KWPalette* saved = SetCurrentPaletteKW(palette);
  PlayRangeBarData* data = GetPlayRangeBarData(item);
  ASSERT_NE(data, nullptr);
  data->bar.SetRange(0, 99);
  data->bar.SetPlayRange(10, 50);
  data->bar.SetCurrent(30);
  data->cached.resize(20);
  std::iota(data->cached.begin(), data->cached.end(), 0);
  KWCustomEvent draw;
  draw.code = kKWCustomDraw;
  SendCustomEventKW(item, &draw);
  KWNativeBitmap* grab = GrabPaletteKW(palette);
  ASSERT_NE(grab, nullptr);
  auto at = [&](int32_t x, int32_t y) {
    return GetNativePixelKW(grab, item->left + x, item->top + y) & 0xFFFFFF;
  };

  const uint32_t face = GetColorKW(14);
  const uint32_t strip = ShadeColorKW(face, 0.85);
  const uint32_t cached = ShadeColorKW(GetIndexedColorKW(kKWEnvColorAccent), 0.75);
  const uint32_t blue = face & 0xFF;
  const uint32_t green = std::min(blue * 3 / 2, 255u) << 8;
  const uint32_t red = (blue >= 128 ? 255u : blue * 2) << 16;
  // Blocks at frame × (204 − 5) / 99 + 2: the current frame 30 at 62, the in mark 10 at 22,
  // the out mark 50 at 102. Cached frames 0-19 run from 0 × 202 / 100 + 2 to 20 × 202 / 100 + 2.
  // The upper part holds rows 1-6 (the block rows 2-6), the lower strip rows 7-11.
  const struct {
    int32_t x;
    int32_t y;
    uint32_t colour;
    const char* what;
  } pixels[] = {
      {62, 2, GetColorKW(6), "current block, first column"},
      {66, 6, GetColorKW(6), "current block, last column"},
      {61, 4, face, "left of the current block"},
      {67, 4, face, "right of the current block"},
      {2, 9, cached, "cached run, first column"},
      {41, 9, cached, "cached run, last column"},
      {42, 9, strip, "after the cached run"},
      {22, 7, green, "in mark"},
      {26, 11, green, "in mark, last column"},
      {27, 9, cached, "cached run after the in mark"},
      {102, 7, red, "out mark"},
      {106, 11, red, "out mark, last column"},
      {107, 9, strip, "after the out mark"},
      {150, 4, face, "upper part"},
  };
  for (const auto& p : pixels)
    EXPECT_EQ(at(p.x, p.y), p.colour) << p.what << " (" << p.x << ", " << p.y << ")";
  FreeNativeBitmapKW(grab);
  SetCurrentPaletteKW(saved);
  delete palette;
}

}  // namespace
