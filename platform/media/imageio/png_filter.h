#pragma once

#include <cstdint>
#include <cstdlib>

// What the image module's PNG writer filters rows with and its reader undoes.

namespace kw {

// Filter types of a PNG row (the byte that starts it).
enum PngFilter : uint8_t {
  kPngNone = 0,
  kPngSub = 1,
  kPngUp = 2,
  kPngAverage = 3,
  kPngPaeth = 4,
};

// PNG's Paeth prediction from the left, above and upper-left bytes: whichever is nearest to
// left + above − upper-left, the left first and the upper-left last on a tie.
inline int PngPaeth(int left, int up, int upperLeft) {
  const int toLeft = std::abs(up - upperLeft);
  const int toUp = std::abs(left - upperLeft);
  const int toUpperLeft = std::abs(left + up - 2 * upperLeft);
  if (toLeft <= toUp && toLeft <= toUpperLeft) return left;
  return toUp <= toUpperLeft ? up : upperLeft;
}

}  // namespace kw
