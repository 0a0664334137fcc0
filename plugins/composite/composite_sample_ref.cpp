#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/kw/cpu_support.h"
#include "platform/kw/packed_pixel.h"
#include "plugins/composite/composite_sample.h"

namespace {

// One layout's pixel loads, premultiplied; the layout is chosen once a span.
struct Rgba8 {
  static void Load(const uint8_t* row, int32_t x, float out[4]) {
    const uint8_t* p = row + int64_t{x} * 4;
    const float a = p[3] * (1.0f / 255.0f);
    const float m = a * (1.0f / 255.0f);
    out[0] = p[0] * m;
    out[1] = p[1] * m;
    out[2] = p[2] * m;
    out[3] = a;
  }
};

struct Rgba16 {
  static void Load(const uint8_t* row, int32_t x, float out[4]) {
    const auto* p = reinterpret_cast<const uint16_t*>(row) + int64_t{x} * 4;
    const float a = p[3] * (1.0f / 65535.0f);
    const float m = a * (1.0f / 65535.0f);
    out[0] = p[0] * m;
    out[1] = p[1] * m;
    out[2] = p[2] * m;
    out[3] = a;
  }
};

struct RgbaFloat {
  static void Load(const uint8_t* row, int32_t x, float out[4]) {
    const auto* p = reinterpret_cast<const float*>(row) + int64_t{x} * 4;
    const float a = p[3];
    out[0] = p[0] * a;
    out[1] = p[1] * a;
    out[2] = p[2] * a;
    out[3] = a;
  }
};

template <int kBits>
struct Packed {
  static void Load(const uint8_t* row, int32_t x, float out[4]) {
    uint32_t v[4];
    UnpackPixelKW(row + int64_t{x} * (kBits / 2), kBits, v);
    constexpr float k = 1.0f / static_cast<float>(PackedMaxKW(kBits));
    const float a = v[3] * k;
    for (int c = 0; c < 3; ++c) out[c] = v[c] * k * a;
    out[3] = a;
  }
};

// The taps (columns x0 .. x0 + N - 1, rows y0 .. y0 + N - 1) weighted wx[i] × wy[j]; taps
// outside the picture add nothing.
template <typename Px, int N>
void Taps(const KWBitmap& s, int32_t x0, int32_t y0, const float wx[N], const float wy[N],
          float* out) {
  float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const bool inside = x0 >= 0 && y0 >= 0 && x0 + N <= s.width && y0 + N <= s.height;
  for (int j = 0; j < N; ++j) {
    const int32_t y = y0 + j;
    if (!inside && (y < 0 || y >= s.height)) continue;
    const uint8_t* row = s.data + int64_t{y} * s.rowBytes;
    float across[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < N; ++i) {
      const int32_t x = x0 + i;
      if (!inside && (x < 0 || x >= s.width)) continue;
      float p[4];
      Px::Load(row, x, p);
      for (int c = 0; c < 4; ++c) across[c] += wx[i] * p[c];
    }
    for (int c = 0; c < 4; ++c) sum[c] += wy[j] * across[c];
  }
  for (int c = 0; c < 4; ++c) out[c] = sum[c];
}

// The overlap of [a, b) with each pixel [j, j + 1): its weights, first to last (clipped to the
// picture's `size` pixels); false when nothing overlaps.
inline bool BoxSpan(double centre, double box, int32_t size, int32_t& first, int32_t& last) {
  const double a = centre - 0.5 * box;
  const double b = centre + 0.5 * box;
  if (!(b > 0.0 && a < size)) return false;
  first = static_cast<int32_t>(std::max(0.0, std::floor(a)));
  last = static_cast<int32_t>(std::min(size - 1.0, std::ceil(b) - 1.0));
  return first <= last;
}

inline float Overlap(double centre, double box, int32_t j) {
  const double a = std::max(centre - 0.5 * box, static_cast<double>(j));
  const double b = std::min(centre + 0.5 * box, j + 1.0);
  return b > a ? static_cast<float>((b - a) / box) : 0.0f;
}

template <typename Px>
void AreaPixel(const KWBitmap& s, double u, double v, double boxU, double boxV, float* out) {
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  int32_t xFirst = 0, xLast = 0, yFirst = 0, yLast = 0;
  if (!BoxSpan(u, boxU, s.width, xFirst, xLast) || !BoxSpan(v, boxV, s.height, yFirst, yLast))
    return;
  for (int32_t y = yFirst; y <= yLast; ++y) {
    const float wy = Overlap(v, boxV, y);
    const uint8_t* row = s.data + int64_t{y} * s.rowBytes;
    float across[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t x = xFirst; x <= xLast; ++x) {
      const float wx = Overlap(u, boxU, x);
      float p[4];
      Px::Load(row, x, p);
      for (int c = 0; c < 4; ++c) across[c] += wx * p[c];
    }
    for (int c = 0; c < 4; ++c) out[c] += wy * across[c];
  }
}

template <typename Px>
void SampleSpan(const CompositeSampleSpan& span) {
  const KWBitmap& s = *span.source;
  for (int32_t i = 0; i < span.count; ++i) {
    const double u = span.u + i * span.du;
    const double v = span.v + i * span.dv;
    float* out = span.out + int64_t{i} * 4;
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    switch (span.filter) {
      case CompositeFilter::kNearest: {
        if (!(u >= 0.0 && v >= 0.0 && u < s.width && v < s.height)) break;
        const auto x = static_cast<int32_t>(u);
        const auto y = static_cast<int32_t>(v);
        Px::Load(s.data + int64_t{y} * s.rowBytes, x, out);
        break;
      }
      case CompositeFilter::kBilinear: {
        int32_t x0 = 0, y0 = 0;
        float tx = 0.0f, ty = 0.0f;
        if (!CompositeLocate(s.width, s.height, u, v, 1.0, x0, y0, tx, ty)) break;
        const float wx[2] = {1.0f - tx, tx};
        const float wy[2] = {1.0f - ty, ty};
        Taps<Px, 2>(s, x0, y0, wx, wy, out);
        break;
      }
      case CompositeFilter::kBicubic: {
        int32_t x0 = 0, y0 = 0;
        float tx = 0.0f, ty = 0.0f;
        if (!CompositeLocate(s.width, s.height, u, v, 2.0, x0, y0, tx, ty)) break;
        float wx[4];
        float wy[4];
        CompositeCubicWeights(tx, wx);
        CompositeCubicWeights(ty, wy);
        Taps<Px, 4>(s, x0 - 1, y0 - 1, wx, wy, out);
        break;
      }
      case CompositeFilter::kArea:
        AreaPixel<Px>(s, u, v, span.boxU, span.boxV, out);
        break;
    }
  }
}

}  // namespace

void CompositeSampleRowPortable(const CompositeSampleSpan& span) {
  if (!span.source || !span.source->data || span.count <= 0 || !span.out) return;
  switch (span.source->type) {
    case kwBitmapRGBA8: SampleSpan<Rgba8>(span); return;
    case kwBitmapRGBA16: SampleSpan<Rgba16>(span); return;
    case kwBitmapRGBAFloat: SampleSpan<RgbaFloat>(span); return;
    case kwBitmapRGBA10: SampleSpan<Packed<10>>(span); return;
    case kwBitmapRGBA12: SampleSpan<Packed<12>>(span); return;
  }
  std::fill(span.out, span.out + int64_t{span.count} * 4, 0.0f);
}

double CompositeSampleReach(CompositeFilter filter, double boxU, double boxV) {
  switch (filter) {
    case CompositeFilter::kNearest: return 0.5;
    case CompositeFilter::kBilinear: return 1.0;
    case CompositeFilter::kBicubic: return 2.0;
    case CompositeFilter::kArea: return 0.5 * std::max(boxU, boxV) + 0.5;
  }
  return 2.0;
}

CompositeSampleRow GetCompositeSampleRow(CompositeSampleVariant variant) {
  switch (variant) {
    case CompositeSampleVariant::kPortable:
      return &CompositeSampleRowPortable;
#if defined(__x86_64__)
    case CompositeSampleVariant::kSSE2:
      return KWCPUSupport::GetInstance().HasSSE2() != 0 ? &CompositeSampleRowSSE2 : nullptr;
    case CompositeSampleVariant::kAVX2:
      return KWCPUSupport::GetInstance().HasAVX2() != 0 ? &CompositeSampleRowAVX2 : nullptr;
#else
    case CompositeSampleVariant::kSSE2:
    case CompositeSampleVariant::kAVX2:
      return nullptr;
#endif
  }
  return nullptr;
}

CompositeSampleRow ChooseCompositeSampleRow() {
  static const CompositeSampleRow chosen = [] {
    for (CompositeSampleVariant variant :
         {CompositeSampleVariant::kAVX2, CompositeSampleVariant::kSSE2})
      if (CompositeSampleRow row = GetCompositeSampleRow(variant)) return row;
    return &CompositeSampleRowPortable;
  }();
  return chosen;
}
