/*
 * Composes the test signals straight into a display bitmap's pixels. The ramp and cell patterns
 * check the bitmap, paint the whole background and only then ask for their geometry, which is why
 * a view below the minimum size ends up with the background alone. Signal colours pass through the
 * renderer, the ramp by RenderRow and single colours by MapColor, while the background is written
 * as given. Flat areas and lines go through FillNativeRect, which clips them; the ramp bands set
 * their pixels one by one.
 */
#include "display/test_pattern.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "display/display_renderer.h"
#include "platform/kw/native_bitmap.h"

namespace {

// The patterns' colour table: red, green, blue, cyan, magenta, yellow, white.
constexpr double kColours[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1},
                                  {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
// Which converted components each ramp band shows (red, green, blue, cyan, magenta, yellow,
// white).
constexpr bool kBandShows[7][3] = {{true, false, false}, {false, true, false},
                                   {false, false, true}, {false, true, true},
                                   {true, false, true},  {true, true, false},
                                   {true, true, true}};

uint32_t Pack(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} << 16 | uint32_t{g} << 8 | b;
}

uint8_t Byte(double x) {
  // Clamped before the conversion: the table colours scaled by m / (C + 1) stay in 0..1.
  return static_cast<uint8_t>(std::clamp(x, 0.0, 1.0) * 255.0);
}

// MapColor rewrites the three bytes in place; they are parameters taken by value, so the caller's
// colour is untouched.
uint32_t Mapped(const DisplayRenderer& renderer, uint8_t r, uint8_t g, uint8_t b) {
  renderer.MapColor(&r, &g, &b);
  return Pack(r, g, b);
}

// Must pass before width, height or pixels are used: it refuses null, a bitmap without bits and
// depths with no pixel size.
bool Drawable(const KWNativeBitmap* bitmap) {
  return bitmap && bitmap->bits && NativePixelBytesKW(bitmap->depth) != 0;
}

}  // namespace

void FillNativeRect(KWNativeBitmap* bitmap, int32_t bottom, int32_t left, int32_t top,
                    int32_t right, uint32_t colour) {
  if (!Drawable(bitmap))
    return;
  // After clipping, a rectangle wholly outside the bitmap has bottom < top or right < left, and
  // the loops write nothing.
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, bitmap->height - 1);
  right = std::min(right, bitmap->width - 1);
  const uint8_t r = static_cast<uint8_t>(colour >> 16);
  const uint8_t g = static_cast<uint8_t>(colour >> 8);
  const uint8_t b = static_cast<uint8_t>(colour);
  // Five bits a component with the top bit clear: 0xFF8000 becomes 31 << 10 | 16 << 5 | 0 =
  // 0x7E00.
  const uint16_t word =
      static_cast<uint16_t>(uint32_t{r} >> 3 << 10 | uint32_t{g} >> 3 << 5 | b >> 3);
  const int32_t bytes = NativePixelBytesKW(bitmap->depth);
  for (int32_t y = top; y <= bottom; ++y) {
    uint8_t* pixel = NativePixelAddressKW(bitmap, left, y);
    for (int32_t x = left; x <= right; ++x, pixel += bytes) {
      if (bytes == 2) {
        pixel[0] = static_cast<uint8_t>(word);
        pixel[1] = static_cast<uint8_t>(word >> 8);
      } else {
        // Blue comes first in memory. In a 32-bit bitmap the fourth byte keeps its value.
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
      }
    }
  }
}

bool GetRampsGeometryZP(int32_t w, int32_t h, ZPRampsGeometry* geometry) {
  if (w < kTestPatternMinWidth || h < kTestPatternMinHeight)
    return false;
  geometry->rampEntries = w - 19;
  geometry->bandHeight = static_cast<int32_t>(std::lround((h - 80) / 7.0));
  return true;
}

bool GetPatternsGeometryZP(int32_t w, int32_t h, ZPPatternsGeometry* geometry) {
  if (w < kTestPatternMinWidth || h < kTestPatternMinHeight)
    return false;
  // The divisions truncate, and the leftover is split between the margins. For 800 × 600: a = 520
  // / 7 = 74, p = 84, columns = 790 / 84 = 9, half = 37, first row (600 − 518 − 60) / 2 = 11,
  // first column (800 − 756 + 10) / 2 = 27. A narrow, tall view can get 0 columns and so no cells.
  const int32_t a = (h - 80) / 7;
  const int32_t p = a + 10;
  const int32_t columns = (w - 10) / p;
  *geometry = {a, p, columns, (h - 80) / 14, (h - 7 * a - 60) / 2, (w - p * columns + 10) / 2};
  return true;
}

void DrawRampsZP(KWNativeBitmap* bitmap, const DisplayRenderer& renderer, uint32_t background) {
  if (!Drawable(bitmap))
    return;
  const int32_t w = bitmap->width;
  const int32_t h = bitmap->height;
  FillNativeRect(bitmap, h - 1, 0, 0, w - 1, background);
  ZPRampsGeometry geometry;
  if (!GetRampsGeometryZP(w, h, &geometry))
    return;
  const int32_t n = geometry.rampEntries;
  // The ramp as grey 8-bit source pixels, converted once for all seven bands.
  std::vector<uint8_t> source(static_cast<size_t>(n) * 4);
  for (int32_t k = 0; k < n; ++k) {
    // Falls from 255 at k = 0 towards 255 / n, truncated: with n = 101, k = 50 gives 51 × 255 /
    // 101 = 128.
    const auto v = static_cast<uint8_t>((n - k) * 255 / n);
    source[4 * k] = source[4 * k + 1] = source[4 * k + 2] = v;
    source[4 * k + 3] = 255;
  }
  std::vector<uint8_t> ramp(source.size());
  renderer.RenderRow(source.data(), ramp.data(), 0, 1 << 16, n, nullptr);
  // One less than the ramp's entries, leaving 10 pixels free on both sides; the darkest entry is
  // converted but not shown.
  const int32_t columns = w - 20;
  for (int32_t band = 0; band < 7; ++band) {
    // For h = 600 the band height is 74, so the bands start at 10, 94 and so on to 514, and the
    // last ends at row 587.
    const int32_t top = 10 + band * (geometry.bandHeight + 10);
    const int32_t bottom = std::min(top + geometry.bandHeight, h) - 1;
    for (int32_t y = top; y <= bottom; ++y)
      for (int32_t k = 0; k < columns; ++k) {
        // Components are masked after the conversion: a band shows parts of the renderer's answer
        // for grey, not its answer for a pure colour.
        const uint8_t* c = &ramp[4 * static_cast<size_t>(k)];
        SetNativePixelKW(bitmap, 10 + k, y,
                         Pack(kBandShows[band][0] ? c[0] : 0, kBandShows[band][1] ? c[1] : 0,
                              kBandShows[band][2] ? c[2] : 0));
      }
  }
}

void DrawPatternsZP(KWNativeBitmap* bitmap, const DisplayRenderer& renderer,
                    uint32_t background) {
  if (!Drawable(bitmap))
    return;
  const int32_t w = bitmap->width;
  const int32_t h = bitmap->height;
  FillNativeRect(bitmap, h - 1, 0, 0, w - 1, background);
  ZPPatternsGeometry g;
  if (!GetPatternsGeometryZP(w, h, &g))
    return;
  for (int32_t row = 0; row < 7; ++row) {
    const int32_t top = g.firstRow + row * g.pitch;
    for (int32_t m = 1; m <= g.columns; ++m) {
      const int32_t left = g.firstColumn + (m - 1) * g.pitch;
      double x[3];
      uint8_t flat[3], bright[3], dark[3];
      for (int32_t c = 0; c < 3; ++c) {
        // Dividing by columns + 1 keeps the lit components strictly between 0 and 1: nine columns
        // give 0.1 to 0.9.
        x[c] = kColours[row][c] * m / (g.columns + 1);
        flat[c] = Byte(x[c]);
        // Lines of 2x and 0 (or 1 and 2x − 1) average to x, as the flat half does.
        bright[c] = x[c] < 0.5 ? Byte(2 * x[c]) : 255;
        // Example: x = 0.75 gives lines of 255 and 127, average 191, which is also the flat byte;
        // x = 0.25 gives 127 and 0 against a flat 63.
        dark[c] = x[c] < 0.5 ? 0 : Byte(2 * x[c] - 1);
      }
      // With an odd cell size the flat half is the narrower one: 37 columns of 75. A cell of one
      // pixel has no flat half at all.
      FillNativeRect(bitmap, top + g.cell - 1, left, top, left + g.half - 1,
                     Mapped(renderer, flat[0], flat[1], flat[2]));
      const uint32_t brightColour = Mapped(renderer, bright[0], bright[1], bright[2]);
      const uint32_t darkColour = Mapped(renderer, dark[0], dark[1], dark[2]);
      for (int32_t line = 0; line < g.cell; ++line)
        FillNativeRect(bitmap, top + line, left + g.half, top + line, left + g.cell - 1,
                       line % 2 == 0 ? brightColour : darkColour);
    }
  }
}

// Uses no geometry, so a bitmap of any size is filled.
void DrawSolidColorZP(KWNativeBitmap* bitmap, const DisplayRenderer& renderer, uint32_t colour) {
  if (!Drawable(bitmap))
    return;
  FillNativeRect(bitmap, bitmap->height - 1, 0, 0, bitmap->width - 1,
                 Mapped(renderer, static_cast<uint8_t>(colour >> 16),
                        static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)));
}

// The answer tells whether the mode is one of the three patterns, not whether pixels changed: a
// bitmap that cannot be drawn on still gives 1.
int32_t DrawTestPatternZP(KWNativeBitmap* bitmap, int32_t mode, const DisplayRenderer& renderer,
                          uint32_t background, uint32_t solidColour) {
  switch (mode) {
  case kTestPatternRamps:
    DrawRampsZP(bitmap, renderer, background);
    return 1;
  case kTestPatternPatterns:
    DrawPatternsZP(bitmap, renderer, background);
    return 1;
  case kTestPatternSolidColor:
    DrawSolidColorZP(bitmap, renderer, solidColour);
    return 1;
  default:
    return 0;
  }
}
