#include <algorithm>
#include <cstdint>
#include <cstring>

#include "display/lane_kernels.h"
#include "platform/kw/cpu_support.h"

// The portable lane kernel: one pixel at a time, as the lanes are defined. Every vector
// variant is tested against it byte for byte.

namespace {

// The source is read 64 bytes ahead of the pixel being drawn; the hint never faults, so it
// may point past the row.
inline void PrefetchAhead(const uint8_t* pixel) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(pixel) + 64), 0,
                     0);
}

// The operation's constants as lanes red, green, blue, alpha.
struct Constants {
  uint32_t color[4];
  uint32_t k;
  int32_t channel;
};

// One lane of a pixel after the operation; products fit in 16 bits, as the lanes hold them.
template <ZPLaneOperation Operation>
inline uint32_t Lane(const uint8_t* p, int32_t i, const Constants& q) {
  const uint32_t c = p[i];
  const uint32_t a = p[3];
  // An opaque pixel's colour weighs 256, so that it shows its own values.
  const uint32_t weight = a + ((a + 1) >> 8);
  if constexpr (Operation == zpLaneOverBlack) {
    return c * weight >> 8;
  } else if constexpr (Operation == zpLaneOverBackground) {
    return (c * weight + (255 - a) * q.color[i]) >> 8;
  } else if constexpr (Operation == zpLaneCopy) {
    return c;
  } else if constexpr (Operation == zpLaneOverlay) {
    const uint32_t f = (255 - a) * q.k >> 8;
    return (c * (255 - f) + q.color[i] * f) >> 8;
  } else if constexpr (Operation == zpLaneChannel) {
    const uint32_t v = p[q.channel];
    return (v * a + (255 - a) * q.color[i]) >> 8;
  } else if constexpr (Operation == zpLaneAlpha) {
    return a;
  } else {
    return 255 - a;
  }
}

inline uint8_t Saturate(uint32_t lane) {
  return static_cast<uint8_t>(std::min<uint32_t>(lane, 255));
}

template <ZPLaneOperation Operation>
void Row(const uint8_t* sourceRow, uint32_t fx, uint32_t stepX, int32_t count, uint8_t* display,
         int32_t pixelBytes, const Constants& q) {
  for (int32_t i = 0; i < count; ++i, fx += stepX, display += pixelBytes) {
    const uint8_t* pixel = sourceRow + size_t(fx >> 16) * 4;
    PrefetchAhead(pixel);
    // Reordered to blue, green, red, alpha.
    const uint8_t bytes[4] = {Saturate(Lane<Operation>(pixel, 2, q)),
                              Saturate(Lane<Operation>(pixel, 1, q)),
                              Saturate(Lane<Operation>(pixel, 0, q)),
                              Saturate(Lane<Operation>(pixel, 3, q))};
    // Four bytes a pixel, but three for a 24-bit row's last: nothing past the row is written.
    const bool last = i == count - 1;
    std::memcpy(display, bytes, pixelBytes == 3 && last ? 3 : 4);
  }
}

}  // namespace

void LaneRowPortableZP(const uint8_t* sourceRow, uint32_t fx, uint32_t stepX, int32_t count,
                       uint8_t* display, int32_t pixelBytes, const ZPLaneParams& params) {
  Constants q{{params.color >> 16 & 0xFF, params.color >> 8 & 0xFF, params.color & 0xFF, 0},
              static_cast<uint32_t>(std::clamp(params.k, 0, 255)),
              // Channels other than green and blue count as red.
              params.channel == 1 || params.channel == 2 ? params.channel : 0};
  switch (params.operation) {
  case zpLaneOverBlack:
    return Row<zpLaneOverBlack>(sourceRow, fx, stepX, count, display, pixelBytes, q);
  case zpLaneOverBackground:
    return Row<zpLaneOverBackground>(sourceRow, fx, stepX, count, display, pixelBytes, q);
  case zpLaneCopy:
    return Row<zpLaneCopy>(sourceRow, fx, stepX, count, display, pixelBytes, q);
  case zpLaneOverlay:
    return Row<zpLaneOverlay>(sourceRow, fx, stepX, count, display, pixelBytes, q);
  case zpLaneChannel:
    return Row<zpLaneChannel>(sourceRow, fx, stepX, count, display, pixelBytes, q);
  case zpLaneAlpha:
    return Row<zpLaneAlpha>(sourceRow, fx, stepX, count, display, pixelBytes, q);
  case zpLaneInvertedAlpha:
    return Row<zpLaneInvertedAlpha>(sourceRow, fx, stepX, count, display, pixelBytes, q);
  }
}

ZPLaneRow GetLaneRowZP(ZPLaneVariant variant) {
  const KWCPUSupport& cpu = KWCPUSupport::GetInstance();
  switch (variant) {
  case zpLanePortable:
    return &LaneRowPortableZP;
#if defined(__x86_64__)
  case zpLaneSSE2:
    return cpu.HasSSE2() != 0 ? &LaneRowSSE2ZP : nullptr;
  case zpLaneAVX2:
    return cpu.HasAVX2() != 0 ? &LaneRowAVX2ZP : nullptr;
#else
  case zpLaneSSE2:
  case zpLaneAVX2:
    return nullptr;
#endif
  }
  return nullptr;
}

ZPLaneRow ChooseLaneRowZP() {
  for (ZPLaneVariant variant : {zpLaneAVX2, zpLaneSSE2}) {
    if (ZPLaneRow row = GetLaneRowZP(variant))
      return row;
  }
  return &LaneRowPortableZP;
}

void DrawLaneSliceZP(const ZPKernelSlice& k, const ZPLaneParams& params, ZPLaneRow row) {
  if (k.nx <= 0 || k.ny <= 0 || (k.depth != 24 && k.depth != 32) || row == nullptr)
    return;
  const int32_t pixelBytes = k.depth / 8;
  uint32_t fy = static_cast<uint32_t>(k.fy0);
  uint8_t* out = k.display;
  const uint8_t* previousRow = nullptr;
  const uint8_t* previousOut = nullptr;
  for (int32_t y = 0; y < k.ny;
       ++y, fy += static_cast<uint32_t>(k.stepY), out += k.displayRowBytes) {
    const uint8_t* source =
        k.source + int64_t{FieldSourceRowZP(fy, k.rowMask, k.rowBit, k.sourceHeight)} *
                       k.sourceRowBytes;
    // Zoomed in, consecutive display rows sample one source row: draw it once.
    if (source == previousRow) {
      std::memcpy(out, previousOut, size_t(k.nx) * pixelBytes);
      continue;
    }
    row(source, static_cast<uint32_t>(k.fx0), static_cast<uint32_t>(k.stepX), k.nx, out,
        pixelBytes, params);
    previousRow = source;
    previousOut = out;
  }
}
