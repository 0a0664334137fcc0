#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/assert_fail.h"

// One-pixel lines drawn straight into display bitmaps of 8, 16, 24 or 32 bits: clipping, solid,
// dotted and spaced lines, lines that save the pixels under them so that they can be removed
// again, antialiased lines with two-pixel coverage and translucent lines. The curve editor,
// the timeline graph, the LUT editor and the mesh display draw with them; the overlays walk
// their lines with the same Bresenham template (WalkNativeLineZP).
//
// Colours are 0x00RRGGBB. At 8 bits the colour's low byte is written as it is; at 16 bits a
// pixel is packed as ((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3) and read back as
// R = ((word >> 10) & 0x1F) × 8, G = (word >> 2) & 0xF8, B = (word & 0x1F) × 8; at 24 and 32
// bits the bytes are blue, green, red and the fourth byte of a 32-bit pixel is never written.
//
// Only the clipping functions and the range checks of the antialiased and translucent lines
// clip: the integer painters expect end points inside the bitmap (callers clip first) and
// check that in debug builds. Main thread or any one thread per bitmap; no shared state.

// ---- Clipping ----

// Clips the segment to the rectangle [left, right] × [top, bottom] (edges included). Answers 1
// with the clipped end points written back, ordered by x (they may come back swapped), or 0
// with the four values untouched when the segment misses the rectangle or a coordinate is not
// finite.
int ClipLineToRectZP(double* x1, double* y1, double* x2, double* y2, int32_t left, int32_t top,
                     int32_t right, int32_t bottom);
// The same against [0, width] × [0, height].
int ClipLineToBoundsZP(double* x1, double* y1, double* x2, double* y2, double width,
                       double height);

// ---- The Bresenham walk ----

// Pixels of the walk from (x1, y1) to (x2, y2): both end points are included, so
// max(|dx|, |dy|) + 1. A line save block holds this many pixels.
inline int64_t NativeLinePixelsZP(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int64_t dx = std::llabs(int64_t{x2} - x1);
  const int64_t dy = std::llabs(int64_t{y2} - y1);
  return (dx > dy ? dx : dy) + 1;
}

// Integer Bresenham from (x1, y1) towards (x2, y2), calling visit(x, y, index) for every pixel
// in order, index counting from 0 (patterns and dot counters key on it). The major axis is x
// when |dy| < |dx|, else y (ties step along y). The error starts at 2·|dminor| − |dmajor|; every
// step moves one pixel along the major axis and, when the error is ≥ 0, one along the minor
// axis with the error losing 2·|dmajor|; then it gains 2·|dminor|. Both end points are visited.
//
// Restoring a saved line walks the same end points in the same order, so the path is the same
// pixel for pixel (a line walked from the other end may pick other pixels at ties).
template <typename Visit>
inline void WalkNativeLineZP(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Visit&& visit) {
  const int64_t dx = int64_t{x2} - x1;
  const int64_t dy = int64_t{y2} - y1;
  const int64_t adx = dx < 0 ? -dx : dx;
  const int64_t ady = dy < 0 ? -dy : dy;
  const int32_t sx = dx < 0 ? -1 : 1;
  const int32_t sy = dy < 0 ? -1 : 1;
  int32_t x = x1;
  int32_t y = y1;
  if (ady < adx) {
    int64_t error = 2 * ady - adx;
    visit(x, y, int64_t{0});
    for (int64_t i = 1; i <= adx; ++i) {
      x += sx;
      if (error >= 0) {
        y += sy;
        error -= 2 * adx;
      }
      error += 2 * ady;
      visit(x, y, i);
    }
    return;
  }
  int64_t error = 2 * adx - ady;
  visit(x, y, int64_t{0});
  for (int64_t i = 1; i <= ady; ++i) {
    y += sy;
    if (error >= 0) {
      x += sx;
      error -= 2 * ady;
    }
    error += 2 * adx;
    visit(x, y, i);
  }
}

// Whether both end points lie inside the bitmap; every pixel of the walk then does too.
inline bool NativeLineInsideZP(const KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2,
                               int32_t y2) {
  return bitmap != nullptr && x1 >= 0 && y1 >= 0 && x2 >= 0 && y2 >= 0 && x1 < bitmap->width &&
         x2 < bitmap->width && y1 < bitmap->height && y2 < bitmap->height;
}

// The unclipped painters' precondition, checked in debug builds only: in release the painters
// trust their callers, who clip first.
#ifdef NDEBUG
#define ZP_ASSERT_LINE_INSIDE(bitmap, x1, y1, x2, y2) ((void)0)
#else
#define ZP_ASSERT_LINE_INSIDE(bitmap, x1, y1, x2, y2) \
  KW_ASSERT(NativeLineInsideZP(bitmap, x1, y1, x2, y2))
#endif

// Bytes of one pixel of a bitmap the line painters draw into: 1, 2, 3 or 4; 0 otherwise.
inline int32_t NativeLinePixelBytesZP(int32_t depth) {
  return depth == 8 ? 1 : NativePixelBytesKW(depth);
}

// ---- Integer painters (end points inside the bitmap; 8, 16, 24 and 32 bits) ----

// Paints every pixel of the walk.
void DrawNativeLineZP(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      uint32_t colour);
// Paints the 1st, 5th, 9th … pixel of the walk.
void DrawNativeDottedLineZP(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2, uint32_t colour);
// Paints one pixel, skips `spacing` pixels, paints the next and so on (0 paints every pixel).
// A negative spacing is taken as 0.
void DrawNativeSpacedLineZP(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2, int32_t spacing, uint32_t colour);

// ---- Lines that save the pixels under them (16, 24 and 32 bits; 8 bits do nothing) ----

// Slots of a line save block for the line (x1, y1)–(x2, y2): one slot per pixel of the walk,
// max(|dx|, |dy|) + 1. At 16 bits two saved pixels share a slot, so this is generous there.
inline int64_t NativeLineSaveSlotsZP(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return NativeLinePixelsZP(x1, y1, x2, y2);
}

// Paints the line, first copying every pixel it paints into the block at *savePosition, and
// advances *savePosition past the saved pixels. At 16 bits the saved pixels are 16-bit words,
// two to a slot (the position advances by whole slots); at 24 and 32 bits each slot holds the
// pixel's own bytes. The block needs NativeLineSaveSlotsZP slots from *savePosition.
void DrawNativeLineSaveUnderZP(int32_t** savePosition, KWNativeBitmap* bitmap, int32_t x1,
                               int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
// Walks the same end points in the same order and writes the saved pixels back (at 24 bits
// only the three bytes of each pixel), removing a line drawn by DrawNativeLineSaveUnderZP.
void RestoreNativeLineUnderZP(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2, const int32_t* saved);

// ---- Antialiased lines ----

// Axis-parallel undashed lines (a single point included) are drawn solid through
// DrawNativeLineZP at the floored end points, clipped to the bitmap; every other line is
// antialiased at 16, 24 and 32 bits and not drawn at 8 bits. `dash` ≠ 0 draws |dash| columns
// (rows for steep lines) off, then |dash| on, counted from 0. Lines are clipped to the bitmap
// as they are walked; coordinates that are not finite draw nothing.
void DrawNativeSmoothLineZP(KWNativeBitmap* bitmap, double x1, double y1, double x2, double y2,
                            uint32_t colour, int32_t dash);
// The antialiased line at 16 bits and at 24/32 bits: along the major axis, clamped to the
// bitmap, in steps of 1.0 from the smaller clamped end; the exact minor position
// (y = y1 + (t − x1) × slope, with the end point as given) is shared between the two pixels
// around it with BlendNativePixelPair.
void DrawNativeAALine16ZP(KWNativeBitmap* bitmap, double x1, double y1, double x2, double y2,
                          uint32_t colour, int32_t dash);
void DrawNativeAALine32ZP(KWNativeBitmap* bitmap, double x1, double y1, double x2, double y2,
                          uint32_t colour, int32_t dash);
// One coverage pair: with f = trunc(fraction × 255), the first pixel becomes
// (old × f + colour × (255 − f)) / 255 per channel and the second
// (old × (255 − f) + colour × f) / 255. Both pixels must lie inside the bitmap.
void BlendNativePixelPair16ZP(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2, double fraction, uint32_t colour);
void BlendNativePixelPair32ZP(KWNativeBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2, double fraction, uint32_t colour);

// ---- Translucent lines ----

// Transparency 0 draws a solid line through DrawNativeLineZP at the floored end points
// (clipped to the bitmap); otherwise keep = trunc(transparency × 255), limited to [0, 255],
// and every pixel of the line becomes (old × keep + colour × (255 − keep)) / 255 per channel,
// at 16, 24 and 32 bits (8 bits draw nothing). Clipped to the bitmap as it is walked;
// coordinates or a transparency that are not finite draw nothing.
void DrawNativeTranslucentLineZP(KWNativeBitmap* bitmap, double x1, double y1, double x2,
                                 double y2, uint32_t colour, double transparency);
void DrawNativeTranslucentLine16ZP(KWNativeBitmap* bitmap, double x1, double y1, double x2,
                                   double y2, uint32_t colour, double transparency);
void DrawNativeTranslucentLine32ZP(KWNativeBitmap* bitmap, double x1, double y1, double x2,
                                   double y2, uint32_t colour, double transparency);
// One translucent pixel: (old × keep + colour × (255 − keep)) / 255 per channel, keep in
// [0, 255]. The pixel must lie inside the bitmap.
void BlendNativePixel16ZP(KWNativeBitmap* bitmap, int32_t x, int32_t y, int32_t keep,
                          uint32_t colour);
void BlendNativePixel32ZP(KWNativeBitmap* bitmap, int32_t x, int32_t y, int32_t keep,
                          uint32_t colour);

// ---- Pixel access shared with the overlay painters ----

// The colour packed into a 16-bit display word: ((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3).
inline uint16_t PackNative16ZP(uint32_t colour) {
  return static_cast<uint16_t>((colour >> 19 & 0x1F) << 10 | (colour >> 11 & 0x1F) << 5 |
                               (colour >> 3 & 0x1F));
}
// A 16-bit display word read back as 0x00RRGGBB with each component × 8 (bit 15 ignored).
inline uint32_t UnpackNative16ZP(uint16_t word) {
  const uint32_t red = (word >> 10 & 0x1F) * 8u;
  const uint32_t green = (word >> 2) & 0xF8u;
  const uint32_t blue = (word & 0x1F) * 8u;
  return red << 16 | green << 8 | blue;
}

// ---- Curves sampled once per pixel column ----

// The polyline through (x + i, ys[i]) for i in [0, count): each pair of neighbouring points
// whose values are finite is clipped to [left, right] × [top, bottom] as ClipLineToRectZP
// clips and drawn as DrawNativeSmoothLineZP draws it; a value that is not finite breaks the
// line. The pixels are exactly those of these calls one by one; the segments of a gentle
// curve inside the rectangle at 24 and 32 bits are set up and blended inline, so that a curve
// as wide as a plot costs little more than sampling it.
void DrawNativeSmoothColumnsZP(KWNativeBitmap* bitmap, int32_t x, const double* ys,
                               int64_t count, uint32_t colour, int32_t left, int32_t top,
                               int32_t right, int32_t bottom);
