#pragma once

#include <cstdint>

#include "display/display_generator.h"

// The 8-bit display kernels: one slice of an 8-bit RGBA source (straight alpha) drawn into a
// 16, 24 or 32-bit display in one channel view mode, with nearest-pixel sampling at 16.16
// steps. One template per display depth and mode; the depth and mode are dispatched once per
// slice.

// Row loops written for the vectoriser are built twice, for AVX2 and for the processor
// baseline, and the loader picks one for the processor (their 32-bit lane products have no
// baseline instruction). Both are the same C++. ThreadSanitizer builds have one: the loader's
// choice runs before its runtime starts and cannot be instrumented.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define ZP_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZP_ROW_CLONES
#endif

// One slice as Make_Display_Setup lays it out.
struct ZPKernelSlice {
  const uint8_t* source;
  int64_t sourceRowBytes;
  int32_t sourceHeight;
  // The slice's first display pixel.
  uint8_t* display;
  int64_t displayRowBytes;
  int32_t depth;
  int32_t fx0;
  int32_t fy0;
  // Display column and row of the first pixel (the checkerboard is anchored at (0, 0)).
  int32_t x0;
  int32_t y0;
  int32_t nx;
  int32_t ny;
  int32_t stepX;
  int32_t stepY;
  uint32_t rowMask;
  uint32_t rowBit;
};

// The colours and tables a kernel reads; the tables are the generator's, built before the
// slices run.
struct ZPKernelColors {
  const uint16_t (*bgTable)[3];
  const uint16_t (*checkerTable)[6];
  uint32_t background;
  uint32_t overlay;
  // Alpha overlay strength, 0 to 255.
  int32_t overlayK;
  // Side of a checker square, at least 1.
  int32_t checkerSize;
};

// The alpha overlay strength of an opacity: clamped to 0 to 1, × 255 truncated; NaN gives 0
// (the clamp is written so that NaN never reaches the integer conversion).
inline int32_t OverlayStrengthZP(double opacity) {
  if (!(opacity > 0.0))
    return 0;
  return opacity >= 1.0 ? 255 : static_cast<int32_t>(opacity * 255.0);
}

// Draws the slice in `mode` (0 to 8); another mode or depth draws nothing. `prefetch` gets the
// per-row prefetch hook when fewer than three source pixels make one display pixel.
void DrawSlice8ZP(ZPChannelViewMode mode, const ZPKernelSlice& slice,
                  const ZPKernelColors& colors, ZPDisplayGenerator& prefetch);
// The same without the prefetch hook: for rows already converted into a buffer, whose source
// rows were prefetched by their conversion.
void DrawSlice8ZP(ZPChannelViewMode mode, const ZPKernelSlice& slice,
                  const ZPKernelColors& colors);

// `count` contiguous float RGBA pixels drawn over black into 32-bit display pixels in one pass,
// the picture the float conversion and the normal kernel make together (each component clamped
// to 0 … 1, × 255 truncated, NaN as 0; weighted by its alpha byte; the fourth byte of each
// display pixel kept). The rows must not overlap.
void DrawFloatRowOverBlack32ZP(const float* source, uint8_t* display, int32_t count);

// The source row a display row samples: ((fy >> 16) AND mask) OR bit. When the field bit
// points past the last row of the source, the nearest row of the same field is used (the
// previous one, or row 0 of a one-row source).
inline uint32_t FieldSourceRowZP(uint32_t fy, uint32_t rowMask, uint32_t rowBit, int32_t height) {
  uint32_t row = ((fy >> 16) & rowMask) | rowBit;
  if (row >= static_cast<uint32_t>(height))
    row = row >= 2 ? row - 2 : 0;
  return row;
}
