#pragma once

#include <cstdint>

struct KWBitmap;

// The magnifier's pixel operations on an 8-bit RGBA work bitmap.
//
// Contrast: the luma of the w × h pixels from (x0, y0) stretched over 0 to 255 (grey).
void MagnifyContrastRGBA8(KWBitmap* work, int32_t x0, int32_t y0, int32_t w, int32_t h);
// Edge: the Sobel-like gradient |gx + gy| / 4 of the luma (its low eight bits), as grey, for
// every pixel at least one pixel inside the border; border pixels show their own green.
void MagnifyEdgeRGBA8(KWBitmap* work);
