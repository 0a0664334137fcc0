#pragma once

#include <cstdint>

#include "display/display_kernels.h"

// The lane kernels of the vector display generator: each 8-bit RGBA source pixel is four
// unsigned 16-bit lanes (red, green, blue, alpha) that one pixel operation turns into the
// display pixel. Products are 16 bits wide and shifts logical; the lanes are reordered to
// (blue, green, red, alpha) and packed to bytes with unsigned saturation. A 32-bit display
// pixel takes all four bytes, the alpha lane included; a 24-bit one takes three, so nothing
// past the last pixel of a row is written.
//
// The portable kernel (lane_kernels_ref.cpp) is the reference; the SSE2 and AVX2 variants in
// their own files give the same bytes and are chosen once from the processor's features.

enum ZPLaneOperation : int32_t {
  // c × w >> 8 in every lane, w = a but 256 for an opaque pixel (which so shows its values).
  zpLaneOverBlack = 0,
  // (c × w + (255 − a) × colour lane) >> 8, w as above.
  zpLaneOverBackground = 1,
  // c unchanged.
  zpLaneCopy = 2,
  // f = ((255 − a) × k) >> 8, then (c × (255 − f) + colour lane × f) >> 8.
  zpLaneOverlay = 3,
  // The chosen colour channel v in every lane, then (v × a + (255 − a) × colour lane) >> 8.
  zpLaneChannel = 4,
  // a in every lane.
  zpLaneAlpha = 5,
  // 255 − a in every lane.
  zpLaneInvertedAlpha = 6,
};
inline constexpr int32_t kZPLaneOperations = 7;

// The parameters of one pixel operation.
struct ZPLaneParams {
  ZPLaneOperation operation = zpLaneCopy;
  // Colour as 0x00RRGGBB: lanes (red, green, blue, 0). Background or overlay colour.
  uint32_t color = 0;
  // Channel operation: 0 red, 1 green, 2 blue.
  int32_t channel = 0;
  // Overlay strength, 0 to 255, in every lane.
  int32_t k = 0;

  bool operator==(const ZPLaneParams&) const = default;
};

// Draws `count` display pixels of `pixelBytes` (3 or 4) bytes from 16.16 sampling position fx
// of an 8-bit RGBA source row, stepping stepX a pixel. The source and the display never
// overlap.
using ZPLaneRow = void (*)(const uint8_t* sourceRow, uint32_t fx, uint32_t stepX, int32_t count,
                           uint8_t* display, int32_t pixelBytes, const ZPLaneParams& params);

void LaneRowPortableZP(const uint8_t* sourceRow, uint32_t fx, uint32_t stepX, int32_t count,
                       uint8_t* display, int32_t pixelBytes, const ZPLaneParams& params);

#if defined(__x86_64__)
// Four pixels a step with SSE2 (the x86-64 baseline).
void LaneRowSSE2ZP(const uint8_t* sourceRow, uint32_t fx, uint32_t stepX, int32_t count,
                   uint8_t* display, int32_t pixelBytes, const ZPLaneParams& params);
// Eight pixels a step with AVX2; only where KWCPUSupport reports it.
void LaneRowAVX2ZP(const uint8_t* sourceRow, uint32_t fx, uint32_t stepX, int32_t count,
                   uint8_t* display, int32_t pixelBytes, const ZPLaneParams& params);
#endif

enum ZPLaneVariant : int32_t {
  zpLanePortable = 0,
  zpLaneSSE2 = 1,
  zpLaneAVX2 = 2,
};

// The row kernel of a variant, or null when it is not built for this processor family or
// KWCPUSupport does not report its instructions.
ZPLaneRow GetLaneRowZP(ZPLaneVariant variant);
// The widest variant KWCPUSupport allows.
ZPLaneRow ChooseLaneRowZP();

// Draws a slice of an 8-bit source (24 or 32-bit displays; other depths draw nothing) with
// `row` for every display row. A display row that samples the same source row as the row
// above it gets a copy of that row's bytes.
void DrawLaneSliceZP(const ZPKernelSlice& slice, const ZPLaneParams& params, ZPLaneRow row);
