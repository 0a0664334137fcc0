#pragma once

#include <cstdint>

// The 8-bit row kernels behind the 16- and 24-bit destinations of the render interface. Both
// premultiply each colour by its alpha as c × a / 255 in integers, truncating, then:
//   16 bits: one little-endian word per pixel, red << 10 | green << 5 | blue, top bit clear;
//   24 bits: three bytes per pixel, blue, green, red.
// `src` holds `width` RGBA pixels (red first); exactly 2 × width or 3 × width bytes are
// written. On processors with AVX2 the kernels take vector paths with the same results.
void PackRow16ZP(const uint8_t* src, uint8_t* dst, int32_t width);
void PackRow24ZP(const uint8_t* src, uint8_t* dst, int32_t width);

// Tests compare the vector paths with the portable ones: false keeps the kernels on the
// portable paths. Answers the previous setting.
bool AllowAvx2PackZP(bool allow);
