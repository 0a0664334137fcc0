#pragma once

#include <cstdint>

#include "display/bit_depth_lut.h"

// The display renderers' row loops that have a vector variant, chosen once from KWCPUSupport.

// One colour of the float gamma renderer as FloatGammaLut::Evaluate reads it where it has steps:
// floats below `from` (and NaN) give `below`, floats at or above `to` give `above`, the others
// their step's byte.
struct ZPGammaSteps {
  bit_depth_lut::KeyStepsData steps;
  float from;
  float to;
  uint8_t below;
  uint8_t above;
};

// Converts the first pixels of a float RGBA row (four floats a pixel, any alignment) to 8-bit
// RGBA: colour c through `colours[c]`, alpha as trunc(a × 255) clamped to 0..255 with NaN
// transparent. Answers how many pixels it converted (a multiple of its width); the caller
// converts the rest.
using ZPGammaRow = int32_t (*)(const uint8_t* src, uint8_t* dst, int32_t count,
                               const ZPGammaSteps colours[3]);

#if defined(__x86_64__)
// Eight pixels a step; only where KWCPUSupport reports AVX2.
int32_t GammaRowAVX2ZP(const uint8_t* src, uint8_t* dst, int32_t count,
                       const ZPGammaSteps colours[3]);
#endif

// The widest variant KWCPUSupport allows now, or null when there is none (the records' own
// Evaluate is the portable form).
ZPGammaRow ChooseGammaRowZP();
