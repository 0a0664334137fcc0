#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "display/bit_depth_params.h"
#include "display/display_generator.h"
#include "platform/kw/packed_pixel.h"
#include "tests/display/display_test_support.h"

// Sources of every bitmap type for the deep and layered kernels' tests.

inline SourcePtr MakeTypedSource(KWBitmapType type, int32_t width, int32_t height) {
  return SourcePtr(AllocBitmapKW(type, width, height));
}

inline uint8_t* PixelAt(KWBitmap* bitmap, int32_t x, int32_t y) {
  return bitmap->data + y * bitmap->rowBytes + int64_t{x} * GetPackSizeKW(bitmap->type);
}

// Writes a pixel whose 8-bit conversion without a LUT is `rgba`, with `low` filling the bits
// the conversion drops (so that a conversion reading the wrong bits shows).
inline void SetDeepPixel(KWBitmap* bitmap, int32_t x, int32_t y, const uint8_t rgba[4],
                         uint32_t low) {
  uint8_t* p = PixelAt(bitmap, x, y);
  switch (bitmap->type) {
  case kwBitmapRGBA8:
    std::memcpy(p, rgba, 4);
    return;
  case kwBitmapRGBA10:
  case kwBitmapRGBA12: {
    const int bits = PackedBitsKW(bitmap->type);
    const uint32_t mask = (1u << (bits - 8)) - 1;
    uint32_t c[4];
    for (int i = 0; i < 4; ++i)
      c[i] = uint32_t{rgba[i]} << (bits - 8) | ((low >> (4 * i)) & mask);
    PackPixelKW(p, bits, c);
    return;
  }
  case kwBitmapRGBA16:
    for (int i = 0; i < 4; ++i) {
      const uint16_t word = static_cast<uint16_t>(rgba[i] << 8 | ((low >> (8 * i)) & 0xFF));
      std::memcpy(p + 2 * i, &word, 2);
    }
    return;
  case kwBitmapRGBAFloat:
    for (int i = 0; i < 4; ++i) {
      // Inside [v, v + 1) / 255, well clear of both ends; 255 anywhere at or above 1.
      const float fraction = 0.25f + 0.5f * static_cast<float>((low >> (8 * i)) & 0xFF) / 255.0f;
      const float value = (static_cast<float>(rgba[i]) + fraction) / 255.0f;
      std::memcpy(p + 4 * i, &value, 4);
    }
    return;
  }
}

inline void SetFloatPixel(KWBitmap* bitmap, int32_t x, int32_t y, float r, float g, float b,
                          float a) {
  const float c[4] = {r, g, b, a};
  std::memcpy(PixelAt(bitmap, x, y), c, sizeof c);
}

// The same picture as an 8-bit source and as a source of `type`.
struct SourcePair {
  SourcePtr eight;
  SourcePtr deep;
};

template <class Rng>
SourcePair RandomPair(KWBitmapType type, int32_t width, int32_t height, Rng& rng) {
  SourcePair pair{MakeSource(width, height), MakeTypedSource(type, width, height)};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t rgba[4];
      for (uint8_t& c : rgba)
        c = static_cast<uint8_t>(rng());
      const uint32_t kind = static_cast<uint32_t>(rng()) % 4;
      if (kind < 2)
        rgba[3] = kind == 0 ? 0 : 255;
      SetDeepPixel(pair.eight.get(), x, y, rgba, 0);
      SetDeepPixel(pair.deep.get(), x, y, rgba, static_cast<uint32_t>(rng()));
    }
  return pair;
}

// A curve LUT that maps a `bits`-bit source onto itself.
inline void IdentityCurve(BitDepthParams& params, int bits) {
  const int32_t count = 1 << bits;
  std::vector<uint16_t> ramp(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    ramp[i] = static_cast<uint16_t>(i);
  params.SetCurve(0, std::make_unique<LutCurve>(ramp.data(), count));
  params.SetCurveInDepth(bits * 4, 0.0);
  params.SetCurveOutDepth(bits * 4, 0.0);
  params.SetLutKind(BitDepthParams::kCurve);
}

// A gamma LUT of 2.2 over the full range, the same for the three colours.
inline void Gamma22(BitDepthParams& params) {
  params.SetLutKind(BitDepthParams::kGamma);
  for (int32_t channel = 0; channel < 3; ++channel)
    for (auto* folder : {&params.GetBlack(), &params.GetWhite(), &params.GetShadow(),
                         &params.GetHighlight(), &params.GetSoftclip(),
                         &params.GetGammaCorrection()}) {
      const double value = folder == &params.GetWhite() || folder == &params.GetHighlight() ? 1.0
                           : folder == &params.GetGammaCorrection()                         ? 2.2
                                                                                            : 0.0;
      folder->GetChannel(channel).SetValue(value, 0.0, nullptr, 1, 0, 0u);
    }
}

// A generator that draws the whole update as one slice on the calling thread.
class OneSliceGenerator : public ZPDisplayGenerator {
 public:
  int32_t Use_Threads() override { return 0; }
};
