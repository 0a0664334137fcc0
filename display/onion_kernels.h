#pragma once

#include <cstdint>

#include "display/display_generator.h"

// Pieces of the layered (onion-skin) kernels that callers and tests reach directly.

// What MapLayerCoordinate answers for a coordinate outside a layer (edge mode 0): a negative
// byte offset, so a column table entry of it makes a transparent pixel.
inline constexpr int32_t kLayerOutside = static_cast<int32_t>(0xC0000000u);

// The byte offset of coordinate `v` in a layer of extent `n` (width or height) with `stride`
// bytes per step (pixel bytes or row stride), under the edge mode: 0 inside or kLayerOutside,
// 1 repeat, 2 mirror, 3 extend the edge. The repeat and mirror modes take a 64-bit remainder,
// so far-out offsets cost no more than near ones. An extent below 1 or an unknown mode answers
// kLayerOutside for every coordinate outside 0..n-1 (and for all of them when n < 1).
int64_t MapLayerCoordinate(int64_t v, int32_t n, int64_t stride, ZPEdgeMode mode);

// Writes `count` pixels of the checkerboard as red, green, blue, alpha 0 into `row`, for a run
// starting at display pixel (x, y): squares of `size` pixels anchored at display (0, 0), colour
// 2 where ((x XOR y) AND size) is 0, else colour 1 (0x00RRGGBB). Each run of one colour is
// written whole, so the last may reach up to `size` - 1 pixels beyond `count`: the row must
// have room for count + size pixels. `size` is at least 1; x and y are not negative.
void FillCheckerRow(uint8_t* row, int32_t count, int32_t x, int32_t y, int32_t size,
                    uint32_t color1, uint32_t color2);
