#pragma once

#include <cstdint>

// The platform's two colour records as the settings and the channels store them.

// A packed colour 0x00RRGGBB. A type of its own, not an alias of uint32_t, so that a colour
// setting and an unsigned number setting stay two kinds (they are written differently).
enum KWLONGCOLOR : uint32_t {};

// Colour components as fractions, 1.0 for full intensity.
struct KWFloatRGB {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;
};
