#include "palettes/view_lut_palette.h"

#include <algorithm>
#include <cmath>

#include "palettes/host_palette_name.h"
#include "platform/kw/bitmap.h"
#include "render/cache_entry.h"

namespace {

ZPViewLutPalette* gInstance = nullptr;
constexpr uint32_t kStrViewLutName = 5428;

}  // namespace

ZPViewLutPalette::ZPViewLutPalette()
    : ZPComponentPalette(nullptr, kStrViewLutName, kNotifyPriorityPalette) {
  options_ |= 0x102;
  if (!gInstance)
    gInstance = this;
}

ZPViewLutPalette::~ZPViewLutPalette() {
  if (gInstance == this)
    gInstance = nullptr;
}

ZPViewLutPalette* ZPViewLutPalette::GetInstance() { return gInstance; }

ZPClassID ZPViewLutPalette::ClassID() const { return ZPClassID(0x3A61C27Du, 0x5D2E18B4u); }

const char* ZPViewLutPalette::GetName() const {
  return HostPaletteNameZP(kStrViewLutName, "View LUT");
}

void ZPViewLutPalette::UpdateHistogram(KWCShdPtr<ZPBitmapCacheEntry> entry) {
  // The reference goes whatever happens: the caller hands it over.
  KWCShdPtr<ZPBitmapCacheEntry> held = std::move(entry);
  if (!held || testPattern_ != 0)
    return;
  if (counted_ && held->GetUniqueID() == countedID_)
    return;
  const KWBitmap* bitmap = held->GetBitmap();
  if (!bitmap || !bitmap->data)
    return;
  const int32_t bits = GetBitsPerChannelKW(bitmap->type);
  // Levels of every depth fall into 256 bins; float pixels count 0 to 1.
  const double scale =
      bits == 32 ? kBins - 1.0 : (kBins - 1.0) / static_cast<double>((1u << bits) - 1u);
  for (Histogram& histogram : histograms_)
    histogram.fill(0);
  float pixel[4];
  for (int32_t y = 0; y < bitmap->height; ++y)
    for (int32_t x = 0; x < bitmap->width; ++x) {
      if (!ReadFloatPixelKW(bitmap, x, y, pixel))
        continue;
      for (int32_t c = 0; c < 3; ++c) {
        const double level = std::isfinite(pixel[c]) ? pixel[c] * scale + 0.5 : 0.0;
        ++histograms_[c][static_cast<size_t>(std::clamp(level, 0.0, kBins - 1.0))];
      }
    }
  countedID_ = held->GetUniqueID();
  counted_ = true;
  ++histogramUpdates_;
}

int32_t ZPViewLutPalette::DrawTestPattern() {
  ++testPatternRequests_;
  // The patterns come with the view-LUT user interface; mode 0 shows the picture.
  return 0;
}
