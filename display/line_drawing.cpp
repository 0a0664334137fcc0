#include "display/line_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- Pixel formats ----

uint8_t* PixelAt(const KWNativeBitmap* bitmap, int32_t x, int32_t y, int32_t pixelBytes) {
  return bitmap->bits + y * bitmap->rowBytes + int64_t{x} * pixelBytes;
}

uint16_t ReadWord(const uint8_t* pixel) {
  return static_cast<uint16_t>(pixel[0] | pixel[1] << 8);
}

void WriteWord(uint8_t* pixel, uint16_t word) {
  pixel[0] = static_cast<uint8_t>(word);
  pixel[1] = static_cast<uint8_t>(word >> 8);
}

// The colour as the bytes a pixel of the depth holds, written without reading.
struct PenBytes {
  uint8_t bytes[3];
  int32_t count;
};

PenBytes MakePen(int32_t depth, uint32_t colour) {
  switch (depth) {
    case 8:
      return {{static_cast<uint8_t>(colour), 0, 0}, 1};
    case 16: {
      const uint16_t word = PackNative16ZP(colour);
      return {{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), 0}, 2};
    }
    default:
      return {{static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
               static_cast<uint8_t>(colour >> 16)},
              3};
  }
}

// Paints the pixels of the walk that `paint(index)` selects. The depth is dispatched once
// per line; the pixel is written byte by byte so that a 24-bit pixel never touches the next.
template <typename Select>
void PaintLine(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               uint32_t colour, Select select) {
  if (bitmap == nullptr || bitmap->bits == nullptr)
    return;
  const int32_t pixelBytes = NativeLinePixelBytesZP(bitmap->depth);
  if (pixelBytes == 0)
    return;
  ZP_ASSERT_LINE_INSIDE(bitmap, x1, y1, x2, y2);
  const PenBytes pen = MakePen(bitmap->depth, colour);
  // The byte count is a constant of each walk: a count read per pixel becomes a call to copy.
  const auto walk = [&](auto count) {
    WalkNativeLineZP(x1, y1, x2, y2, [&](int32_t x, int32_t y, int64_t index) {
      if (!select(index))
        return;
      uint8_t* pixel = PixelAt(bitmap, x, y, pixelBytes);
      for (int32_t i = 0; i < decltype(count)::value; ++i)
        pixel[i] = pen.bytes[i];
    });
  };
  switch (pen.count) {
    case 1:
      walk(std::integral_constant<int32_t, 1>{});
      break;
    case 2:
      walk(std::integral_constant<int32_t, 2>{});
      break;
    default:
      walk(std::integral_constant<int32_t, 3>{});
      break;
  }
}

// ---- Channel blending ----

struct Channels {
  int32_t red;
  int32_t green;
  int32_t blue;
};

Channels Split(uint32_t colour) {
  return {static_cast<int32_t>(colour >> 16 & 0xFF), static_cast<int32_t>(colour >> 8 & 0xFF),
          static_cast<int32_t>(colour & 0xFF)};
}

uint32_t Join(const Channels& c) {
  return static_cast<uint32_t>(c.red) << 16 | static_cast<uint32_t>(c.green) << 8 |
         static_cast<uint32_t>(c.blue);
}

// (old × keep + pen × (255 − keep)) / 255 per channel, integer division.
Channels Mix(const Channels& old, const Channels& pen, int32_t keep) {
  const int32_t give = 255 - keep;
  return {(old.red * keep + pen.red * give) / 255, (old.green * keep + pen.green * give) / 255,
          (old.blue * keep + pen.blue * give) / 255};
}

void Blend16(KWNativeBitmap* bitmap, int32_t x, int32_t y, int32_t keep, const Channels& pen) {
  uint8_t* pixel = PixelAt(bitmap, x, y, 2);
  const Channels old = Split(UnpackNative16ZP(ReadWord(pixel)));
  WriteWord(pixel, PackNative16ZP(Join(Mix(old, pen, keep))));
}

void Blend32(KWNativeBitmap* bitmap, int32_t x, int32_t y, int32_t keep, const Channels& pen) {
  uint8_t* pixel = PixelAt(bitmap, x, y, bitmap->depth / 8);
  const Channels old{pixel[2], pixel[1], pixel[0]};
  const Channels mixed = Mix(old, pen, keep);
  pixel[0] = static_cast<uint8_t>(mixed.blue);
  pixel[1] = static_cast<uint8_t>(mixed.green);
  pixel[2] = static_cast<uint8_t>(mixed.red);
}

bool Finite(double a, double b, double c, double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// floor(v) as a pixel coordinate; v is finite, and anything beyond the int32_t range lies
// far outside every bitmap anyway.
int32_t FloorToPixel(double v) {
  const double f = std::floor(v);
  if (f <= -2147483648.0)
    return INT32_MIN;
  if (f >= 2147483647.0)
    return INT32_MAX;
  return static_cast<int32_t>(f);
}

// The solid fallback of the smooth and translucent lines: the floored end points, clipped to
// the bitmap when one lies outside (a line inside keeps its end points and their order, so
// it is the very line DrawNativeLineZP draws).
void DrawFlooredLine(KWNativeBitmap* bitmap, double x1, double y1, double x2, double y2,
                     uint32_t colour) {
  if (bitmap == nullptr || bitmap->bits == nullptr || bitmap->width < 1 || bitmap->height < 1)
    return;
  int32_t ix1 = FloorToPixel(x1);
  int32_t iy1 = FloorToPixel(y1);
  int32_t ix2 = FloorToPixel(x2);
  int32_t iy2 = FloorToPixel(y2);
  if (!NativeLineInsideZP(bitmap, ix1, iy1, ix2, iy2)) {
    double cx1 = ix1;
    double cy1 = iy1;
    double cx2 = ix2;
    double cy2 = iy2;
    if (!ClipLineToRectZP(&cx1, &cy1, &cx2, &cy2, 0, 0, bitmap->width - 1, bitmap->height - 1))
      return;
    ix1 = std::clamp(FloorToPixel(cx1), 0, bitmap->width - 1);
    iy1 = std::clamp(FloorToPixel(cy1), 0, bitmap->height - 1);
    ix2 = std::clamp(FloorToPixel(cx2), 0, bitmap->width - 1);
    iy2 = std::clamp(FloorToPixel(cy2), 0, bitmap->height - 1);
  }
  DrawNativeLineZP(bitmap, ix1, iy1, ix2, iy2, colour);
}

// Walks the major axis of a line in steps of 1.0 from the smaller end, clamped to
// [0, limit]; t keeps the fraction of its start. visit(t) for every step.
template <typename Visit>
void WalkClamped(double a, double b, int32_t limit, Visit visit) {
  const double lo = std::clamp(std::min(a, b), 0.0, double(limit));
  const double hi = std::clamp(std::max(a, b), 0.0, double(limit));
  // At most limit + 1 steps: the count is exact, not subject to a drifting sum.
  const int64_t steps = static_cast<int64_t>(std::floor(hi - lo));
  for (int64_t i = 0; i <= steps; ++i)
    visit(lo + double(i));
}

// Whether column (or row) `index` of a dashed line is drawn: `dash` off, then `dash` on,
// counted from 0.
bool DashOn(int32_t index, int32_t dash) {
  if (dash == 0)
    return true;
  const int64_t period = 2 * std::llabs(int64_t{dash});
  return index % period >= period / 2;
}

template <typename Pair>
void DrawAALine(const KWNativeBitmap* bitmap, double x1, double y1, double x2, double y2,
                int32_t dash, Pair pair) {
  if (bitmap == nullptr || bitmap->bits == nullptr || !Finite(x1, y1, x2, y2))
    return;
  if (x1 == x2 && y1 == y2)
    return;
  const int32_t w = bitmap->width - 1;
  const int32_t h = bitmap->height - 1;
  if (std::fabs(y2 - y1) <= std::fabs(x2 - x1)) {
    const double slope = (y2 - y1) / (x2 - x1);
    WalkClamped(x1, x2, w, [&](double t) {
      const int32_t column = static_cast<int32_t>(std::floor(t));
      if (!DashOn(column, dash))
        return;
      // Measured from the end point as given, not the clamped one, so that a line entering
      // from outside keeps its true course.
      const double y = y1 + (t - x1) * slope;
      if (!(y >= 0.0 && y < double(h)))
        return;
      const int32_t row = static_cast<int32_t>(std::floor(y));
      pair(column, row, column, row + 1, y - row);
    });
    return;
  }
  const double slope = (x2 - x1) / (y2 - y1);
  WalkClamped(y1, y2, h, [&](double t) {
    const int32_t row = static_cast<int32_t>(std::floor(t));
    if (!DashOn(row, dash))
      return;
    const double x = x1 + (t - y1) * slope;
    if (!(x >= 0.0 && x < double(w)))
      return;
    const int32_t column = static_cast<int32_t>(std::floor(x));
    pair(column, row, column + 1, row, x - column);
  });
}

// keep = trunc(transparency × 255) limited to [0, 255]; transparency is finite.
int32_t KeepOf(double transparency) {
  return static_cast<int32_t>(std::clamp(std::trunc(transparency * 255.0), 0.0, 255.0));
}

template <typename Blend>
void DrawTranslucentLine(const KWNativeBitmap* bitmap, double x1, double y1, double x2,
                         double y2, double transparency, Blend blend) {
  if (bitmap == nullptr || bitmap->bits == nullptr || !Finite(x1, y1, x2, y2) ||
      !std::isfinite(transparency))
    return;
  if (x1 == x2 && y1 == y2)
    return;
  const int32_t keep = KeepOf(transparency);
  const int32_t w = bitmap->width - 1;
  const int32_t h = bitmap->height - 1;
  if (x1 == x2) {
    if (x1 < 0.0 || x1 > double(w))
      return;
    const int32_t column = static_cast<int32_t>(std::trunc(x1));
    const int32_t from = static_cast<int32_t>(std::clamp(std::min(y1, y2), 0.0, double(h)));
    const int32_t to = static_cast<int32_t>(std::clamp(std::max(y1, y2), 0.0, double(h)));
    for (int32_t row = from; row <= to; ++row)
      blend(column, row, keep);
    return;
  }
  if (std::fabs(y2 - y1) <= std::fabs(x2 - x1)) {
    const double slope = (y2 - y1) / (x2 - x1);
    WalkClamped(x1, x2, w, [&](double t) {
      const double y = y1 + (t - x1) * slope;
      if (y >= 0.0 && y < double(h))
        blend(static_cast<int32_t>(std::floor(t)), static_cast<int32_t>(std::floor(y)), keep);
    });
    return;
  }
  const double slope = (x2 - x1) / (y2 - y1);
  WalkClamped(y1, y2, h, [&](double t) {
    const double x = x1 + (t - y1) * slope;
    if (x >= 0.0 && x < double(w))
      blend(static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(t)), keep);
  });
}

}  // namespace

// ---- Clipping ----

namespace {

int ClipLineToEdges(double* x1, double* y1, double* x2, double* y2, double l, double t, double r,
                    double b) {
  if (x1 == nullptr || y1 == nullptr || x2 == nullptr || y2 == nullptr)
    return 0;
  double ax = *x1, ay = *y1, bx = *x2, by = *y2;
  if (!Finite(ax, ay, bx, by) || !Finite(l, t, r, b))
    return 0;
  // Every move lands an end point on an edge; rounding can leave the other coordinate a hair
  // outside and ask for one more move, so the moves are bounded and what remains of such a
  // hair is clamped away.
  for (int32_t moves = 0;; ++moves) {
    if (ay > by) {
      std::swap(ax, bx);
      std::swap(ay, by);
    }
    if (by < t || ay > b)
      return 0;
    if (moves < 16) {
      if (ay < t) {
        ax = bx + (t - by) * (ax - bx) / (ay - by);
        ay = t;
        continue;
      }
      if (by > b) {
        bx = ax + (b - ay) * (bx - ax) / (by - ay);
        by = b;
        continue;
      }
    }
    if (ax > bx) {
      std::swap(ax, bx);
      std::swap(ay, by);
    }
    if (bx < l || ax > r)
      return 0;
    if (moves < 16) {
      if (ax < l) {
        ay = by + (l - bx) * (ay - by) / (ax - bx);
        ax = l;
        continue;
      }
      if (bx > r) {
        by = ay + (r - ax) * (by - ay) / (bx - ax);
        bx = r;
        continue;
      }
    }
    break;
  }
  *x1 = std::clamp(ax, l, std::max(l, r));
  *y1 = std::clamp(ay, t, std::max(t, b));
  *x2 = std::clamp(bx, l, std::max(l, r));
  *y2 = std::clamp(by, t, std::max(t, b));
  return 1;
}

}  // namespace

int ClipLineToRectZP(double* x1, double* y1, double* x2, double* y2, int32_t left, int32_t top,
                     int32_t right, int32_t bottom) {
  return ClipLineToEdges(x1, y1, x2, y2, left, top, right, bottom);
}

int ClipLineToBoundsZP(double* x1, double* y1, double* x2, double* y2, double width,
                       double height) {
  return ClipLineToEdges(x1, y1, x2, y2, 0.0, 0.0, width, height);
}

// ---- Integer painters ----

void DrawNativeLineZP(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      uint32_t colour) {
  PaintLine(bitmap, x1, y1, x2, y2, colour, [](int64_t) { return true; });
}

void DrawNativeDottedLineZP(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2, uint32_t colour) {
  int32_t counter = 0;
  PaintLine(bitmap, x1, y1, x2, y2, colour, [&counter](int64_t) {
    if (--counter > 0)
      return false;
    counter = 4;
    return true;
  });
}

void DrawNativeSpacedLineZP(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2, int32_t spacing, uint32_t colour) {
  if (spacing <= 0) {
    PaintLine(bitmap, x1, y1, x2, y2, colour, [](int64_t) { return true; });
    return;
  }
  // The walk's indices count up from 0, so a countdown picks every (spacing + 1)th pixel
  // without a division per pixel.
  int64_t skip = 0;
  PaintLine(bitmap, x1, y1, x2, y2, colour, [&skip, spacing](int64_t) {
    if (skip > 0) {
      --skip;
      return false;
    }
    skip = spacing;
    return true;
  });
}

// ---- Saving lines ----

void DrawNativeLineSaveUnderZP(int32_t** savePosition, KWNativeBitmap* bitmap, int32_t x1,
                               int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  if (savePosition == nullptr || *savePosition == nullptr || bitmap == nullptr ||
      bitmap->bits == nullptr)
    return;
  const int32_t pixelBytes = NativePixelBytesKW(bitmap->depth);
  if (pixelBytes == 0)
    return;
  ZP_ASSERT_LINE_INSIDE(bitmap, x1, y1, x2, y2);
  const PenBytes pen = MakePen(bitmap->depth, colour);
  // Slots are written through memcpy: a block of slots holds 16-bit words at 16 bits.
  auto* block = reinterpret_cast<uint8_t*>(*savePosition);
  int64_t used = 0;
  WalkNativeLineZP(x1, y1, x2, y2, [&](int32_t x, int32_t y, int64_t) {
    uint8_t* pixel = PixelAt(bitmap, x, y, pixelBytes);
    if (pixelBytes == 2) {
      std::memcpy(block + used, pixel, 2);
      used += 2;
    } else {
      int32_t slot = 0;
      std::memcpy(&slot, pixel, static_cast<size_t>(pixelBytes));
      std::memcpy(block + used, &slot, 4);
      used += 4;
    }
    for (int32_t i = 0; i < pen.count; ++i)
      pixel[i] = pen.bytes[i];
  });
  *savePosition += (used + 3) / 4;
}

void RestoreNativeLineUnderZP(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2, const int32_t* saved) {
  if (saved == nullptr || bitmap == nullptr || bitmap->bits == nullptr)
    return;
  const int32_t pixelBytes = NativePixelBytesKW(bitmap->depth);
  if (pixelBytes == 0)
    return;
  ZP_ASSERT_LINE_INSIDE(bitmap, x1, y1, x2, y2);
  const auto* block = reinterpret_cast<const uint8_t*>(saved);
  const size_t slotBytes = pixelBytes == 2 ? 2 : 4;
  int64_t used = 0;
  WalkNativeLineZP(x1, y1, x2, y2, [&](int32_t x, int32_t y, int64_t) {
    std::memcpy(PixelAt(bitmap, x, y, pixelBytes), block + used,
                static_cast<size_t>(pixelBytes));
    used += static_cast<int64_t>(slotBytes);
  });
}

// ---- Antialiased lines ----

void DrawNativeSmoothLineZP(KWNativeBitmap* bitmap, double x1, double y1, double x2, double y2,
                            uint32_t colour, int32_t dash) {
  if (bitmap == nullptr || !Finite(x1, y1, x2, y2))
    return;
  if (dash == 0 && (x1 == x2 || y1 == y2)) {
    DrawFlooredLine(bitmap, x1, y1, x2, y2, colour);
    return;
  }
  switch (bitmap->depth) {
    case 16:
      DrawNativeAALine16ZP(bitmap, x1, y1, x2, y2, colour, dash);
      break;
    case 24:
    case 32:
      DrawNativeAALine32ZP(bitmap, x1, y1, x2, y2, colour, dash);
      break;
  }
}

void DrawNativeAALine16ZP(KWNativeBitmap* bitmap, double x1, double y1, double x2, double y2,
                          uint32_t colour, int32_t dash) {
  if (bitmap == nullptr || bitmap->depth != 16)
    return;
  DrawAALine(bitmap, x1, y1, x2, y2, dash,
             [&](int32_t ax, int32_t ay, int32_t bx, int32_t by, double fraction) {
               BlendNativePixelPair16ZP(bitmap, ax, ay, bx, by, fraction, colour);
             });
}

void DrawNativeAALine32ZP(KWNativeBitmap* bitmap, double x1, double y1, double x2, double y2,
                          uint32_t colour, int32_t dash) {
  if (bitmap == nullptr || (bitmap->depth != 24 && bitmap->depth != 32))
    return;
  DrawAALine(bitmap, x1, y1, x2, y2, dash,
             [&](int32_t ax, int32_t ay, int32_t bx, int32_t by, double fraction) {
               BlendNativePixelPair32ZP(bitmap, ax, ay, bx, by, fraction, colour);
             });
}

namespace {

// f = trunc(fraction × 255): the first pixel keeps f of its old value, the second 255 − f,
// so the pixel nearer the exact position gets more of the colour.
int32_t CoverageOf(double fraction) {
  if (!std::isfinite(fraction))
    return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(fraction * 255.0), 0.0, 255.0));
}

}  // namespace

void BlendNativePixelPair16ZP(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2, double fraction, uint32_t colour) {
  ZP_ASSERT_LINE_INSIDE(bitmap, x1, y1, x2, y2);
  const int32_t f = CoverageOf(fraction);
  const Channels pen = Split(colour);
  Blend16(bitmap, x1, y1, f, pen);
  Blend16(bitmap, x2, y2, 255 - f, pen);
}

void BlendNativePixelPair32ZP(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2, double fraction, uint32_t colour) {
  ZP_ASSERT_LINE_INSIDE(bitmap, x1, y1, x2, y2);
  const int32_t f = CoverageOf(fraction);
  const Channels pen = Split(colour);
  Blend32(bitmap, x1, y1, f, pen);
  Blend32(bitmap, x2, y2, 255 - f, pen);
}

// ---- Translucent lines ----

void DrawNativeTranslucentLineZP(KWNativeBitmap* bitmap, double x1, double y1, double x2,
                                 double y2, uint32_t colour, double transparency) {
  if (bitmap == nullptr || !Finite(x1, y1, x2, y2) || !std::isfinite(transparency))
    return;
  if (transparency == 0.0) {
    DrawFlooredLine(bitmap, x1, y1, x2, y2, colour);
    return;
  }
  switch (bitmap->depth) {
    case 16:
      DrawNativeTranslucentLine16ZP(bitmap, x1, y1, x2, y2, colour, transparency);
      break;
    case 24:
    case 32:
      DrawNativeTranslucentLine32ZP(bitmap, x1, y1, x2, y2, colour, transparency);
      break;
  }
}

void DrawNativeTranslucentLine16ZP(KWNativeBitmap* bitmap, double x1, double y1, double x2,
                                   double y2, uint32_t colour, double transparency) {
  if (bitmap == nullptr || bitmap->depth != 16)
    return;
  DrawTranslucentLine(bitmap, x1, y1, x2, y2, transparency,
                      [&](int32_t x, int32_t y, int32_t keep) {
                        BlendNativePixel16ZP(bitmap, x, y, keep, colour);
                      });
}

void DrawNativeTranslucentLine32ZP(KWNativeBitmap* bitmap, double x1, double y1, double x2,
                                   double y2, uint32_t colour, double transparency) {
  if (bitmap == nullptr || (bitmap->depth != 24 && bitmap->depth != 32))
    return;
  DrawTranslucentLine(bitmap, x1, y1, x2, y2, transparency,
                      [&](int32_t x, int32_t y, int32_t keep) {
                        BlendNativePixel32ZP(bitmap, x, y, keep, colour);
                      });
}

void BlendNativePixel16ZP(KWNativeBitmap* bitmap, int32_t x, int32_t y, int32_t keep,
                          uint32_t colour) {
  ZP_ASSERT_LINE_INSIDE(bitmap, x, y, x, y);
  Blend16(bitmap, x, y, std::clamp(keep, 0, 255), Split(colour));
}

void BlendNativePixel32ZP(KWNativeBitmap* bitmap, int32_t x, int32_t y, int32_t keep,
                          uint32_t colour) {
  ZP_ASSERT_LINE_INSIDE(bitmap, x, y, x, y);
  Blend32(bitmap, x, y, std::clamp(keep, 0, 255), Split(colour));
}

// ---- Curves sampled once per pixel column ----

namespace {

// The three colour bytes of a 24- or 32-bit pixel spread into the low bytes of three 16-bit
// lanes, so that one multiplication blends all three.
uint64_t SpreadBytes(const uint8_t* pixel) {
  return uint64_t{pixel[0]} | uint64_t{pixel[1]} << 16 | uint64_t{pixel[2]} << 32;
}

// Blend32 `times` times over on spread lanes: every lane holds old × keep + pen × (255 − keep)
// ≤ 255 × 255, so no lane carries into the next, and (x + 1 + (x >> 8)) >> 8 equals x / 255
// over that range.
void BlendSpread(uint8_t* pixel, int32_t keep, uint64_t pen, int32_t times) {
  constexpr uint64_t kLow = 0x000000FF00FF00FFull;
  constexpr uint64_t kOne = 0x0000000100010001ull;
  const uint64_t give = pen * uint64_t(255 - keep);
  uint64_t q = SpreadBytes(pixel);
  for (int32_t i = 0; i < times; ++i) {
    const uint64_t x = q * uint64_t(keep) + give;
    q = (x + kOne + ((x >> 8) & kLow)) >> 8 & kLow;
  }
  pixel[0] = static_cast<uint8_t>(q);
  pixel[1] = static_cast<uint8_t>(q >> 16);
  pixel[2] = static_cast<uint8_t>(q >> 32);
}

// The coverage pair a gentle segment blends at one of its columns: the pixel at `row` keeps
// `keep` of its old value and the one below 255 − keep, as DrawAALine walks it. No pair (row
// −1) where the point lies outside the bitmap's rows.
struct ColumnPair {
  int32_t row = -1;
  int32_t keep = 0;
};

// Positions are not negative here, so truncation is the floor.
ColumnPair PairAt(double y, double h) {
  if (!(y >= 0.0 && y < h))
    return {};
  const auto row = static_cast<int32_t>(y);
  return {row, static_cast<int32_t>((y - row) * 255.0)};
}

// Where a gentle segment from y0 ends, at its second column: the walk's own arithmetic.
double SegmentEnd(double y0, double y1) {
  const double slope = y1 - y0;
  return y0 + 1.0 * slope;
}

// A run of n gentle segments, each (column, y0)–(column + 1, y1) with 0 < |y1 − y0| ≤ 1 and
// its two columns and end rows inside the bitmap, from column `x` through points ys[0..n]:
// the pairs DrawAALine blends for each, without the set-up. A column inside the run gets the
// end pair of the segment on its left, then the start pair of the one on its right; the two
// mostly coincide, and then that pair is blended twice in one pass over its pixels. Columns
// hold distinct pixels, so they are drawn column by column; at 32 bits, four neighbouring
// columns whose pairs each coincide are blended at once (gathered where their rows differ).
class GentleRun {
 public:
  GentleRun(KWNativeBitmap* bitmap, uint32_t colour)
      : bitmap_(bitmap), pixelBytes_(bitmap->depth / 8), h_(double(bitmap->height - 1)) {
    const uint8_t pen[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                            static_cast<uint8_t>(colour >> 16)};
    pen_ = SpreadBytes(pen);
#if defined(__SSE2__)
    pen16_ = _mm_setr_epi16(pen[0], pen[1], pen[2], 0, pen[0], pen[1], pen[2], 0);
#endif
  }

  void Draw(int32_t x, const double* ys, int64_t n) {
    Column(x, ColumnPair{}, PairAt(ys[0], h_));
    int64_t m = 1;
#if defined(__SSE2__)
    if (pixelBytes_ == 4) {
      const __m128d h = _mm_set1_pd(h_);
      const __m128d zero = _mm_setzero_pd();
      const __m128d full = _mm_set1_pd(255.0);
      for (; m + 3 <= n - 1; m += 4) {
        // Four columns at once where each one's end pair is its start pair (the end point
        // equals the next start), every point lies inside the rows and all share one row.
        const __m128d startsLow = _mm_loadu_pd(ys + m);
        const __m128d startsHigh = _mm_loadu_pd(ys + m + 2);
        const __m128d fromLow = _mm_loadu_pd(ys + m - 1);
        const __m128d fromHigh = _mm_loadu_pd(ys + m + 1);
        const __m128d endsLow = _mm_add_pd(fromLow, _mm_sub_pd(startsLow, fromLow));
        const __m128d endsHigh = _mm_add_pd(fromHigh, _mm_sub_pd(startsHigh, fromHigh));
        const int same = _mm_movemask_pd(_mm_cmpeq_pd(endsLow, startsLow)) &
                         _mm_movemask_pd(_mm_cmpeq_pd(endsHigh, startsHigh));
        const auto insideRows = [&](__m128d ys) {
          return _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(ys, zero), _mm_cmplt_pd(ys, h)));
        };
        const int inside = insideRows(startsLow) & insideRows(startsHigh);
        if (same == 3 && inside == 3) {
          const __m128i rows = _mm_unpacklo_epi64(_mm_cvttpd_epi32(startsLow),
                                                  _mm_cvttpd_epi32(startsHigh));
          const int32_t row = _mm_cvtsi128_si32(rows);
          const __m128d rowsLow = _mm_cvtepi32_pd(rows);
          const __m128d rowsHigh = _mm_cvtepi32_pd(_mm_srli_si128(rows, 8));
          const __m128i keeps = _mm_unpacklo_epi64(
              _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(startsLow, rowsLow), full)),
              _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(startsHigh, rowsHigh), full)));
          if (_mm_movemask_epi8(_mm_cmpeq_epi32(rows, _mm_set1_epi32(row))) == 0xFFFF)
            BlendFourTwice(x + static_cast<int32_t>(m), row, keeps);
          else
            BlendFourRowsTwice(x + static_cast<int32_t>(m), rows, keeps);
          continue;
        }
        for (int32_t k = 0; k < 4; ++k)
          Column(x + static_cast<int32_t>(m) + k, PairAt(SegmentEnd(ys[m + k - 1], ys[m + k]), h_),
                 PairAt(ys[m + k], h_));
      }
    }
#endif
    for (; m <= n - 1; ++m)
      Column(x + static_cast<int32_t>(m), PairAt(SegmentEnd(ys[m - 1], ys[m]), h_),
             PairAt(ys[m], h_));
    Column(x + static_cast<int32_t>(n), PairAt(SegmentEnd(ys[n - 1], ys[n]), h_), ColumnPair{});
  }

 private:
  // The end pair of the segment on the left, then the start pair of the one on the right.
  void Column(int32_t column, ColumnPair end, ColumnPair start) {
    if (end.row >= 0 && end.row == start.row && end.keep == start.keep) {
      Pair(column, end, 2);
      return;
    }
    if (end.row >= 0)
      Pair(column, end, 1);
    if (start.row >= 0)
      Pair(column, start, 1);
  }

  void Pair(int32_t column, ColumnPair pair, int32_t times) {
    uint8_t* pixel = PixelAt(bitmap_, column, pair.row, pixelBytes_);
    BlendSpread(pixel, pair.keep, pen_, times);
    BlendSpread(pixel + bitmap_->rowBytes, 255 - pair.keep, pen_, times);
  }

#if defined(__SSE2__)
  // BlendSpread twice over on four neighbouring 32-bit pixels in 16-bit lanes (the products
  // and sums stay below 65,536 as they do in the spread lanes); the fourth byte is kept.
  static __m128i BlendTwice(__m128i pixels, __m128i keepLow, __m128i keepHigh,
                            __m128i giveLow, __m128i giveHigh) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(pixels, zero);
    const __m128i high = _mm_unpackhi_epi8(pixels, zero);
    const __m128i twiceLow = Blend(Blend(low, keepLow, giveLow), keepLow, giveLow);
    const __m128i twiceHigh = Blend(Blend(high, keepHigh, giveHigh), keepHigh, giveHigh);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    return _mm_or_si128(_mm_and_si128(_mm_packus_epi16(twiceLow, twiceHigh), colour),
                        _mm_andnot_si128(colour, pixels));
  }

  // (old × keep + give) / 255 in each lane, as BlendSpread divides (the multiplier's port is
  // busy enough with the products).
  static __m128i Blend(__m128i old, __m128i keep, __m128i give) {
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(old, keep), give);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)),
                          8);
  }

  // Four neighbouring columns' pairs on one row, `keeps` their four keeps.
  void BlendFourTwice(int32_t column, int32_t row, __m128i keeps) {
    uint8_t* top = PixelAt(bitmap_, column, row, 4);
    uint8_t* below = top + bitmap_->rowBytes;
    const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below));
    __m128i blendedUpper, blendedLower;
    BlendPairsTwice(upper, lower, keeps, &blendedUpper, &blendedLower);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(top), blendedUpper);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(below), blendedLower);
  }

  // Four neighbouring columns' pairs on rows of their own: the pixels are gathered and put
  // back one by one (the columns' pixels are all distinct).
  void BlendFourRowsTwice(int32_t column, __m128i rows, __m128i keeps) {
    uint8_t* tops[4];
    for (int32_t k = 0; k < 4; ++k) {
      tops[k] = PixelAt(bitmap_, column + k, _mm_cvtsi128_si32(rows), 4);
      rows = _mm_srli_si128(rows, 4);
    }
    const int64_t stride = bitmap_->rowBytes;
    const auto gather = [&](int64_t offset) {
      int32_t words[4];
      for (int32_t k = 0; k < 4; ++k)
        std::memcpy(&words[k], tops[k] + offset, 4);
      return _mm_setr_epi32(words[0], words[1], words[2], words[3]);
    };
    __m128i blendedUpper, blendedLower;
    BlendPairsTwice(gather(0), gather(stride), keeps, &blendedUpper, &blendedLower);
    int32_t upper[4];
    int32_t lower[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(upper), blendedUpper);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lower), blendedLower);
    for (int32_t k = 0; k < 4; ++k) {
      std::memcpy(tops[k], &upper[k], 4);
      std::memcpy(tops[k] + stride, &lower[k], 4);
    }
  }

  // Four pixels above, each keeping its column's keep, and the four below them, keeping
  // 255 − keep, blended twice.
  void BlendPairsTwice(__m128i upper, __m128i lower, __m128i keeps, __m128i* blendedUpper,
                       __m128i* blendedLower) const {
    // Each keep over its pixel's four lanes: [k0 ×4, k1 ×4] and [k2 ×4, k3 ×4].
    const __m128i packed = _mm_packs_epi32(keeps, keeps);
    const __m128i pairsOf = _mm_unpacklo_epi16(packed, packed);
    const __m128i keepLow = _mm_unpacklo_epi32(pairsOf, pairsOf);
    const __m128i keepHigh = _mm_unpackhi_epi32(pairsOf, pairsOf);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i restLow = _mm_sub_epi16(full, keepLow);
    const __m128i restHigh = _mm_sub_epi16(full, keepHigh);
    // The pixel above keeps k and is given the pen × (255 − k); the one below the reverse.
    *blendedUpper = BlendTwice(upper, keepLow, keepHigh, _mm_mullo_epi16(pen16_, restLow),
                               _mm_mullo_epi16(pen16_, restHigh));
    *blendedLower = BlendTwice(lower, restLow, restHigh, _mm_mullo_epi16(pen16_, keepLow),
                               _mm_mullo_epi16(pen16_, keepHigh));
  }

  __m128i pen16_;
#endif

  KWNativeBitmap* bitmap_;
  int32_t pixelBytes_;
  double h_;
  uint64_t pen_ = 0;
};

}  // namespace

void DrawNativeSmoothColumnsZP(KWNativeBitmap* bitmap, int32_t x, const double* ys,
                               int64_t count, uint32_t colour, int32_t left, int32_t top,
                               int32_t right, int32_t bottom) {
  if (bitmap == nullptr || bitmap->bits == nullptr || ys == nullptr || right < left ||
      bottom < top)
    return;
  const bool deep = bitmap->depth == 24 || bitmap->depth == 32;
  // The columns and rows where a segment needs neither clipping nor the walk's clamping.
  const int64_t fastLeft = std::max(left, 0);
  const int64_t fastRight = std::min(right, bitmap->width - 1);
  const double fastTop = top;
  const double fastBottom = bottom;
  const auto gentle = [&](int64_t i) {
    const double y0 = ys[i];
    const double y1 = ys[i + 1];
    const int64_t column = int64_t{x} + i;
    return std::isfinite(y0) && std::isfinite(y1) && y0 != y1 && std::fabs(y1 - y0) <= 1.0 &&
           column >= fastLeft && column + 1 <= fastRight && y0 >= fastTop &&
           y0 <= fastBottom && y1 >= fastTop && y1 <= fastBottom;
  };
  std::optional<GentleRun> run;
  if (deep)
    run.emplace(bitmap, colour);
  for (int64_t i = 0; i + 1 < count; ++i) {
    const double y0 = ys[i];
    const double y1 = ys[i + 1];
    if (!std::isfinite(y0) || !std::isfinite(y1))
      continue;
    const int64_t column = int64_t{x} + i;
    if (run && gentle(i)) {
      // A run's pairs meet only its own: the pixels before a gap or a drawn segment are
      // done before it.
      // Segment `end` continues the run while it rises or falls by at most a row and its end
      // point stays inside: its start is the last one's end, already inside, and columns only
      // grow (a point that is not finite fails the comparisons).
      const int64_t limit = std::min(count - 1, fastRight - int64_t{x});
      int64_t end = i + 1;
      double from = y1;
      while (end < limit) {
        const double to = ys[end + 1];
        const double rise = to - from;
        if (!(rise != 0.0 && std::fabs(rise) <= 1.0 && to >= fastTop && to <= fastBottom))
          break;
        from = to;
        ++end;
      }
      run->Draw(static_cast<int32_t>(column), ys + i, end - i);
      i = end - 1;
      continue;
    }
    double x1 = double(column);
    double x2 = double(column + 1);
    double cy1 = y0;
    double cy2 = y1;
    if (ClipLineToRectZP(&x1, &cy1, &x2, &cy2, left, top, right, bottom))
      DrawNativeSmoothLineZP(bitmap, x1, cy1, x2, cy2, colour, 0);
  }
}
