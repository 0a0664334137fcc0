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

// Lanes red, green, blue, alpha after one pixel operation.
struct Lanes {
  uint32_t v[4];
};

Lanes Apply(const uint8_t* p, const ZPLaneParams& params) {
  const uint32_t color[4] = {params.color >> 16 & 0xFF, params.color >> 8 & 0xFF,
                             params.color & 0xFF, 0};
  const uint32_t a = p[3];
  Lanes out{};
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t c = p[i];
    uint32_t r = 0;
    switch (params.operation) {
    case zpLaneOverBlack:
      r = c * a >> 8;
      break;
    case zpLaneOverBackground:
      r = (c * a + (255 - a) * color[i]) >> 8;
      break;
    case zpLaneCopy:
      r = c;
      break;
    case zpLaneOverlay: {
      const uint32_t f = (255 - a) * static_cast<uint32_t>(params.k) >> 8;
      r = (c * (255 - f) + color[i] * f) >> 8;
      break;
    }
    case zpLaneChannel: {
      // Channels other than green and blue count as red.
      const uint32_t v = p[params.channel == 1 || params.channel == 2 ? params.channel : 0];
      r = (v * a + (255 - a) * color[i]) >> 8;
      break;
    }
    case zpLaneAlpha:
      r = a;
      break;
    case zpLaneInvertedAlpha:
      r = 255 - a;
      break;
    }
    // 16-bit products, as the lanes hold them.
    out.v[i] = r & 0xFFFF;
  }
  return out;
}

inline uint8_t Saturate(uint32_t lane) { return static_cast<uint8_t>(std::min<uint32_t>(lane, 255)); }

}  // namespace

void LaneRowPortableZP(const uint8_t* sourceRow, uint32_t fx, uint32_t stepX, int32_t count,
                       uint8_t* display, int32_t pixelBytes, const ZPLaneParams& params) {
  for (int32_t i = 0; i < count; ++i, fx += stepX, display += pixelBytes) {
    const uint8_t* pixel = sourceRow + size_t(fx >> 16) * 4;
    PrefetchAhead(pixel);
    const Lanes lanes = Apply(pixel, params);
    // Reordered to blue, green, red, alpha.
    const uint8_t bytes[4] = {Saturate(lanes.v[2]), Saturate(lanes.v[1]), Saturate(lanes.v[0]),
                              Saturate(lanes.v[3])};
    const bool last = i == count - 1;
    std::memcpy(display, bytes, pixelBytes == 3 && last ? 3 : 4);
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
