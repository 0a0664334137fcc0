#pragma once

// The mesh's antialiased coverage of one clipped segment drawn the plain way, for comparing
// the display's own drawing with: one step per whole pixel along the longer axis, the two
// cells across the exact position set to their shares of 255, the later line winning where
// lines cross. `cells` holds width × height bytes, a row after another.

#include <cmath>
#include <cstdint>

inline void PlainCoverageLine(uint8_t* cells, int32_t width, int32_t height, double x1,
                              double y1, double x2, double y2) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const bool xMajor = std::fabs(dy) <= std::fabs(dx);
  const double start = xMajor ? x1 : y1;
  const double span = xMajor ? dx : dy;
  const double other = xMajor ? y1 : x1;
  const double slope = span != 0.0 ? (xMajor ? dy : dx) / span : 0.0;
  const double direction = span < 0.0 ? -1.0 : 1.0;
  const int32_t majorLimit = xMajor ? width : height;
  const int32_t minorLimit = xMajor ? height : width;
  const auto steps = static_cast<int32_t>(std::fabs(span));
  const auto first = static_cast<int32_t>(std::floor(start));
  for (int32_t k = 0; k <= steps; ++k) {
    const int32_t major = first + static_cast<int32_t>(direction) * k;
    if (major < 0 || major >= majorLimit)
      continue;
    const double c = other + slope * (direction * k);
    if (!(c >= 0.0) || c >= minorLimit)
      continue;
    const auto t = static_cast<int32_t>(c);
    const double f = c - t;
    const int32_t x = xMajor ? major : t;
    const int32_t y = xMajor ? t : major;
    cells[int64_t{y} * width + x] = static_cast<uint8_t>((1.0 - f) * 255.0);
    if (t < minorLimit - 1) {
      if (xMajor)
        cells[int64_t{y + 1} * width + x] = static_cast<uint8_t>(f * 255.0);
      else
        cells[int64_t{y} * width + x + 1] = static_cast<uint8_t>(f * 255.0);
    }
  }
}
