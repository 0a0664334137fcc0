#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "plugins/vector_art/vector_art_reader.h"

// Vector-art files come from anywhere: any bytes load or are refused with a reason, and what
// loads renders at 64 × 64 within its page.
VANDREL_FUZZ_TARGET(vector_art) {
  VectorArtDocument document;
  if (!document.Load(std::vector<uint8_t>(data, data + size))) {
    if (document.Error().empty())
      std::abort();
    return 0;
  }
  if (!(document.Width() >= 1.0) || document.Width() > kVectorArtMaxSide ||
      !(document.Height() >= 1.0) || document.Height() > kVectorArtMaxSide)
    std::abort();
  const double scale = 64.0 / std::max(document.Width(), document.Height());
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
  if (document.Render(scale, pixels, &width, &height) &&
      (width < 1 || height < 1 || width > 65 || height > 65 ||
       pixels.size() != static_cast<size_t>(width) * height * 4))
    std::abort();
  return 0;
}
