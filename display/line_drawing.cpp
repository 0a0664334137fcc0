#include "display/line_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
  WalkNativeLineZP(x1, y1, x2, y2, [&](int32_t x, int32_t y, int64_t index) {
    if (!select(index))
      return;
    uint8_t* pixel = PixelAt(bitmap, x, y, pixelBytes);
    for (int32_t i = 0; i < pen.count; ++i)
      pixel[i] = pen.bytes[i];
  });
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
  const int64_t period = int64_t{std::max(spacing, 0)} + 1;
  PaintLine(bitmap, x1, y1, x2, y2, colour,
            [period](int64_t index) { return index % period == 0; });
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
