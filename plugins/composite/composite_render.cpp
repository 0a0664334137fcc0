#include "plugins/composite/composite_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/kw/cpu_support.h"
#include "platform/kw/packed_pixel.h"
#include "plugins/composite/composite_over.h"
#include "plugins/composite/composite_sample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float k8 = 1.0f / 255.0f;
constexpr float k16 = 1.0f / 65535.0f;

// One pixel of a packed layout, premultiplied, into `out`; (x, y) inside the bitmap.
inline void LoadPacked(const KWBitmap& s, int32_t x, int32_t y, float out[4]) {
  const uint8_t* row = s.data + int64_t{y} * s.rowBytes;
  const int bits = PackedBitsKW(s.type);
  const float scale = 1.0f / static_cast<float>(PackedMaxKW(bits));
  uint32_t v[4];
  UnpackPixelKW(row + int64_t{x} * (bits / 2), bits, v);
  const float a = v[3] * scale;
  for (int c = 0; c < 3; ++c) out[c] = v[c] * scale * a;
  out[3] = a;
}

// Source row `sy`, pixels sx .. sx + count - 1, premultiplied into `out`: a plain loop per
// layout that the compiler vectorises.
void LoadSpan(const KWBitmap& s, int32_t sx, int32_t sy, int32_t count, float* out) {
  const uint8_t* row = s.data + int64_t{sy} * s.rowBytes;
  switch (s.type) {
    case kwBitmapRGBA8: {
      const uint8_t* p = row + int64_t{sx} * 4;
      for (int32_t i = 0; i < count; ++i) {
        const float a = p[4 * i + 3] * k8;
        const float m = a * k8;
        out[4 * i + 0] = p[4 * i + 0] * m;
        out[4 * i + 1] = p[4 * i + 1] * m;
        out[4 * i + 2] = p[4 * i + 2] * m;
        out[4 * i + 3] = a;
      }
      return;
    }
    case kwBitmapRGBA16: {
      const auto* p = reinterpret_cast<const uint16_t*>(row) + int64_t{sx} * 4;
      for (int32_t i = 0; i < count; ++i) {
        const float a = p[4 * i + 3] * k16;
        const float m = a * k16;
        out[4 * i + 0] = p[4 * i + 0] * m;
        out[4 * i + 1] = p[4 * i + 1] * m;
        out[4 * i + 2] = p[4 * i + 2] * m;
        out[4 * i + 3] = a;
      }
      return;
    }
    case kwBitmapRGBAFloat: {
      const auto* p = reinterpret_cast<const float*>(row) + int64_t{sx} * 4;
      for (int32_t i = 0; i < count; ++i) {
        const float a = p[4 * i + 3];
        out[4 * i + 0] = p[4 * i + 0] * a;
        out[4 * i + 1] = p[4 * i + 1] * a;
        out[4 * i + 2] = p[4 * i + 2] * a;
        out[4 * i + 3] = a;
      }
      return;
    }
    default:
      for (int32_t i = 0; i < count; ++i) LoadPacked(s, sx + i, sy, out + 4 * i);
      return;
  }
}

// "Over" of `count` premultiplied pixels at `opacity`; vectorised.
void OverSpan(const float* s, float opacity, float* d, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const float keep = 1.0f - s[4 * i + 3] * opacity;
    for (int c = 0; c < 4; ++c) d[4 * i + c] = s[4 * i + c] * opacity + d[4 * i + c] * keep;
  }
}

bool NearWhole(double value, int32_t* whole) {
  const double r = std::nearbyint(value);
  if (std::fabs(value - r) > 1e-9 || std::fabs(r) > 1e9) return false;
  *whole = static_cast<int32_t>(r);
  return true;
}

// "Over" of `count` straight source pixels at `opacity` onto premultiplied `d`, the source
// premultiplied on the way: one plain loop per layout that the compiler vectorises.
template <typename T>
void OverStraightSpan(const T* s, float scale, float opacity, float* d, int32_t count) {
  const float alphaScale = scale * opacity;
  for (int32_t i = 0; i < count; ++i) {
    const float a = static_cast<float>(s[4 * i + 3]) * alphaScale;
    const float m = a * scale;
    const float keep = 1.0f - a;
    d[4 * i + 0] = static_cast<float>(s[4 * i + 0]) * m + d[4 * i + 0] * keep;
    d[4 * i + 1] = static_cast<float>(s[4 * i + 1]) * m + d[4 * i + 1] * keep;
    d[4 * i + 2] = static_cast<float>(s[4 * i + 2]) * m + d[4 * i + 2] * keep;
    d[4 * i + 3] = a + d[4 * i + 3] * keep;
  }
}

#if defined(__SSE2__)
// One pixel per vector: the source's alpha spread over the four lanes, the colour lanes
// premultiplied, the alpha lane the coverage itself. SSE2 is part of every x86-64 processor,
// so no choice at run time is needed; other processors use the plain loop above.
inline void OverPixel(__m128 source, __m128 scale, __m128 alphaScale, __m128 alphaLane,
                      float* d) {
  const __m128 a = _mm_mul_ps(_mm_shuffle_ps(source, source, _MM_SHUFFLE(3, 3, 3, 3)),
                              alphaScale);
  // Colour: source × scale × a; alpha: a.
  const __m128 colour = _mm_mul_ps(_mm_mul_ps(source, scale), a);
  const __m128 premultiplied =
      _mm_or_ps(_mm_andnot_ps(alphaLane, colour), _mm_and_ps(alphaLane, a));
  const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f), a);
  _mm_storeu_ps(d, _mm_add_ps(premultiplied, _mm_mul_ps(_mm_loadu_ps(d), keep)));
}

inline __m128 AlphaLaneMask() { return _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0)); }

template <>
void OverStraightSpan<float>(const float* s, float scale, float opacity, float* d,
                             int32_t count) {
  const __m128 scales = _mm_set1_ps(scale);
  const __m128 alphaScale = _mm_set1_ps(scale * opacity);
  const __m128 lane = AlphaLaneMask();
  for (int32_t i = 0; i < count; ++i)
    OverPixel(_mm_loadu_ps(s + 4 * i), scales, alphaScale, lane, d + 4 * i);
}

template <>
void OverStraightSpan<uint8_t>(const uint8_t* s, float scale, float opacity, float* d,
                               int32_t count) {
  const __m128 scales = _mm_set1_ps(scale);
  const __m128 alphaScale = _mm_set1_ps(scale * opacity);
  const __m128 lane = AlphaLaneMask();
  const __m128i zero = _mm_setzero_si128();
  for (int32_t i = 0; i < count; ++i) {
    int32_t word;
    std::memcpy(&word, s + 4 * i, 4);
    const __m128i bytes = _mm_cvtsi32_si128(word);
    const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
    OverPixel(_mm_cvtepi32_ps(ints), scales, alphaScale, lane, d + 4 * i);
  }
}
#endif

// A layer whose map only moves by whole pixels: row by row, no filtering.
void CompositeShifted(const CompositeLayerRender& layer, int32_t dx, int32_t dy, int32_t y,
                      int32_t width, float* row, std::vector<float>& span) {
  const KWBitmap& s = *layer.source;
  const int32_t sy = y + dy;
  if (sy < 0 || sy >= s.height) return;
  const int32_t x0 = std::max(0, -dx);
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(width, int64_t{s.width} - dx));
  if (x1 <= x0) return;
  const int32_t count = x1 - x0;
  const uint8_t* src = s.data + int64_t{sy} * s.rowBytes;
  float* dst = row + int64_t{x0} * 4;
  const int64_t first = int64_t{x0 + dx} * 4;
#if defined(__x86_64__)
  // Chosen once: two pixels a vector where the processor has AVX2.
  static const bool avx2 = KWCPUSupport::GetInstance().HasAVX2() != 0;
  if (avx2 && s.type == kwBitmapRGBA8) {
    CompositeOver8AVX2(src + first, k8, layer.opacity, dst, count);
    return;
  }
  if (avx2 && s.type == kwBitmapRGBAFloat) {
    CompositeOverFloatAVX2(reinterpret_cast<const float*>(src) + first, 1.0f, layer.opacity, dst,
                           count);
    return;
  }
#endif
  switch (s.type) {
    case kwBitmapRGBA8:
      OverStraightSpan(src + first, k8, layer.opacity, dst, count);
      return;
    case kwBitmapRGBA16:
      OverStraightSpan(reinterpret_cast<const uint16_t*>(src) + first, k16, layer.opacity, dst,
                       count);
      return;
    case kwBitmapRGBAFloat:
      OverStraightSpan(reinterpret_cast<const float*>(src) + first, 1.0f, layer.opacity, dst,
                       count);
      return;
    default:
      span.resize(static_cast<size_t>(count) * 4);
      LoadSpan(s, x0 + dx, sy, count, span.data());
      OverSpan(span.data(), layer.opacity, dst, count);
      return;
  }
}

// The output columns x (real, pixel centres at x + 0.5) whose sample coordinate p x + q lies
// strictly between lo and hi, intersected with [xlo, xhi); false when none do.
bool ClipColumns(double p, double q, double lo, double hi, double& xlo, double& xhi) {
  if (p == 0.0) return q > lo && q < hi;
  double from = (lo - q) / p;
  double to = (hi - q) / p;
  if (from > to) std::swap(from, to);
  xlo = std::max(xlo, from);
  xhi = std::min(xhi, to);
  return xlo < xhi;
}

// A cubic sum overshoots at hard edges. Its coverage is kept within [0, 1] and its colour
// scaled with it, so that the sample keeps its colour where the coverage overshoots (a layer
// over a background of its own colour stays invisible) and is nothing where the coverage
// undershoots; an integer picture's premultiplied colour also stays within [0, coverage].
// A float picture keeps colour beyond the coverage: that is light brighter than white.
void SettleCubic(float* p, int32_t count, bool integer) {
  int32_t i = 0;
#if defined(__SSE2__)
  // One pixel a vector, the same operations lane by lane: every pixel is settled (a lane
  // whose coverage is within [0, 1] is multiplied by nothing and clamped to what it is), and
  // max (0, p) then min (a, p) keep a NaN as std::clamp does.
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 alphaLane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
  for (; i < count; ++i, p += 4) {
    const __m128 v = _mm_loadu_ps(p);
    const __m128 a = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 over = _mm_cmpgt_ps(a, one);
    const __m128 scaled = _mm_mul_ps(v, _mm_div_ps(one, a));
    __m128 settled = _mm_or_ps(_mm_and_ps(over, scaled), _mm_andnot_ps(over, v));
    const __m128 coverage = _mm_or_ps(_mm_and_ps(over, one), _mm_andnot_ps(over, a));
    if (integer) settled = _mm_min_ps(coverage, _mm_max_ps(zero, settled));
    settled = _mm_or_ps(_mm_and_ps(alphaLane, coverage), _mm_andnot_ps(alphaLane, settled));
    _mm_storeu_ps(p, _mm_and_ps(_mm_cmpgt_ps(a, zero), settled));
  }
#endif
  for (; i < count; ++i, p += 4) {
    const float a = p[3];
    if (!(a > 0.0f)) {
      p[0] = p[1] = p[2] = p[3] = 0.0f;
      continue;
    }
    if (a > 1.0f) {
      const float k = 1.0f / a;
      p[0] *= k;
      p[1] *= k;
      p[2] *= k;
      p[3] = 1.0f;
    }
    if (integer)
      for (int c = 0; c < 3; ++c) p[c] = std::clamp(p[c], 0.0f, p[3]);
  }
}

// "Over" of `count` premultiplied samples at `opacity`, times `coverage` where a mask gives
// one; a plain loop the compiler vectorises.
void OverSamples(const float* s, float opacity, const float* coverage, float* d, int32_t count) {
  int32_t i = 0;
#if defined(__x86_64__)
  // Chosen once: two pixels a vector where the processor has AVX2.
  static const bool avx2 = KWCPUSupport::GetInstance().HasAVX2() != 0;
  if (avx2) {
    CompositeOverSamplesAVX2(s, opacity, coverage, d, count);
    return;
  }
#endif
#if defined(__SSE2__)
  // One pixel a vector: the loop below, lane by lane (the compiler leaves it scalar).
  for (; i < count; ++i) {
    const __m128 o = _mm_set1_ps(coverage ? opacity * coverage[i] : opacity);
    const __m128 v = _mm_loadu_ps(s + 4 * i);
    const __m128 keep =
        _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), o));
    _mm_storeu_ps(d + 4 * i,
                  _mm_add_ps(_mm_mul_ps(v, o), _mm_mul_ps(_mm_loadu_ps(d + 4 * i), keep)));
  }
#endif
  for (; i < count; ++i) {
    const float o = coverage ? opacity * coverage[i] : opacity;
    const float keep = 1.0f - s[4 * i + 3] * o;
    for (int c = 0; c < 4; ++c) d[4 * i + c] = s[4 * i + c] * o + d[4 * i + c] * keep;
  }
}

// The filter a layer is drawn with: at full quality, a layer shrunk on either axis is drawn
// with the cubic widened to what each output pixel covers (CompositeFootprintOf), since the
// cubic's taps at source spacing would skip most of its pixels and alias; the widening starts
// from the plain cubic at a scale of 1, so that nothing jumps there.
CompositeFilter FilterOf(const CompositeLayerRender& layer, CompositeFootprint& footprint) {
  footprint = CompositeFootprint();
  if (layer.filter != CompositeFilter::kBicubic) return layer.filter;
  return CompositeFootprintOf(layer.a, layer.b, layer.d, layer.e, footprint)
             ? CompositeFilter::kFootprint
             : CompositeFilter::kBicubic;
}

// A layer through its map: the row's columns whose samples can touch the picture, resampled
// a chunk at a time by the chosen row kernel and composited over the row.
void CompositeMapped(const CompositeLayerRender& layer, int32_t y, int32_t width, float* row,
                     std::vector<float>& span) {
  const KWBitmap& s = *layer.source;
  CompositeFootprint footprint;
  const CompositeFilter filter = FilterOf(layer, footprint);
  const double reach = CompositeSampleReach(filter, footprint) + 1.0;
  const double cy = y + 0.5;
  const double qu = layer.a * 0.5 + layer.b * cy + layer.c;
  const double qv = layer.d * 0.5 + layer.e * cy + layer.f;
  double xlo = 0.0;
  double xhi = width;
  if (!ClipColumns(layer.a, qu, -reach, s.width + reach, xlo, xhi) ||
      !ClipColumns(layer.d, qv, -reach, s.height + reach, xlo, xhi))
    return;
  const auto first = static_cast<int32_t>(std::max(0.0, std::floor(xlo)));
  const auto last = static_cast<int32_t>(std::min(static_cast<double>(width), std::ceil(xhi) + 1.0));
  const float* coverage = layer.mask ? layer.mask + int64_t{y} * width : nullptr;
  const CompositeSampleRow sample = ChooseCompositeSampleRow();
  const bool integer = s.type != kwBitmapRGBAFloat;
  constexpr int32_t kChunk = 256;
  span.resize(static_cast<size_t>(kChunk) * 4);
  for (int32_t x = first; x < last; x += kChunk) {
    const int32_t count = std::min(kChunk, last - x);
    CompositeSampleSpan job;
    job.source = &s;
    job.u = layer.a * (x + 0.5) + layer.b * cy + layer.c;
    job.v = layer.d * (x + 0.5) + layer.e * cy + layer.f;
    job.du = layer.a;
    job.dv = layer.d;
    job.count = count;
    job.filter = filter;
    job.footprint = footprint;
    job.out = span.data();
    sample(job);
    if (filter == CompositeFilter::kBicubic || filter == CompositeFilter::kFootprint)
      SettleCubic(span.data(), count, integer);
    OverSamples(span.data(), layer.opacity, coverage ? coverage + x : nullptr,
                row + int64_t{x} * 4, count);
  }
}

// Adds `weight` × the part of each pixel of `row` (`width` pixels) that the span a .. b
// covers.
void AddSpan(float* row, int32_t width, double a, double b, float weight) {
  a = std::clamp(a, 0.0, static_cast<double>(width));
  b = std::clamp(b, 0.0, static_cast<double>(width));
  if (!(b > a)) return;
  const int32_t first = static_cast<int32_t>(a);
  const int32_t last = static_cast<int32_t>(b);
  if (first == last) {
    row[first] += static_cast<float>(b - a) * weight;
    return;
  }
  row[first] += static_cast<float>(first + 1 - a) * weight;
  for (int32_t x = first + 1; x < last; ++x) row[x] += weight;
  if (last < width) row[last] += static_cast<float>(b - last) * weight;
}

struct MaskEdge {
  double x0, y0, x1, y1;
  int32_t winding;
};

struct Crossing {
  double x;
  int32_t winding;
};

// The edges of `shape` pointing down (y0 < y1), each with the way it ran; flat edges and edges
// with a point that is not a number are left out.
std::vector<MaskEdge> EdgesOf(const CompositeMaskShape& shape, double& top, double& bottom) {
  std::vector<MaskEdge> edges;
  top = HUGE_VAL;
  bottom = -HUGE_VAL;
  for (const CompositeMaskContour& contour : shape) {
    const size_t points = contour.size() / 2;
    if (points < 2) continue;
    for (size_t i = 0; i < points; ++i) {
      const size_t j = (i + 1) % points;
      double x0 = contour[2 * i], y0 = contour[2 * i + 1];
      double x1 = contour[2 * j], y1 = contour[2 * j + 1];
      if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
          y0 == y1)
        continue;
      int32_t winding = 1;
      if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        winding = -1;
      }
      edges.push_back({x0, y0, x1, y1, winding});
      top = std::min(top, y0);
      bottom = std::max(bottom, y1);
    }
  }
  return edges;
}

inline uint32_t Quantize(float value, float max) {
  const float v = std::clamp(value, 0.0f, 1.0f) * max + 0.5f;
  return static_cast<uint32_t>(v);
}

// Straight colour from premultiplied; nothing where nothing covers.
void Unpremultiply(float* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x, row += 4) {
    const float a = row[3];
    const float k = a > 0.0f ? 1.0f / a : 0.0f;
    row[0] *= k;
    row[1] *= k;
    row[2] *= k;
  }
}

// `stream`: the output is larger than the caches (see CompositeRows).
void StoreRow(const float* row, KWBitmap& out, int32_t y, bool stream) {
  uint8_t* dst = out.data + int64_t{y} * out.rowBytes;
  const int64_t count = int64_t{out.width} * 4;
  switch (out.type) {
    case kwBitmapRGBA8: {
      int64_t i = 0;
#if defined(__SSE2__)
      // Sixteen components a step, as the loop below rounds each (max (v, 0) is 0 for a NaN,
      // whose conversion the loop truncates to 0 as well).
      const __m128 zero = _mm_setzero_ps();
      const __m128 one = _mm_set1_ps(1.0f);
      const __m128 full = _mm_set1_ps(255.0f);
      const __m128 half = _mm_set1_ps(0.5f);
      const auto level = [&](const float* p) {
        const __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), zero), one);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, full), half));
      };
      for (; i + 16 <= count; i += 16) {
        const __m128i low = _mm_packs_epi32(level(row + i), level(row + i + 4));
        const __m128i high = _mm_packs_epi32(level(row + i + 8), level(row + i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(low, high));
      }
#endif
      for (; i < count; ++i)
        dst[i] = static_cast<uint8_t>(std::clamp(row[i], 0.0f, 1.0f) * 255.0f + 0.5f);
      return;
    }
    case kwBitmapRGBA16: {
      auto* p = reinterpret_cast<uint16_t*>(dst);
      for (int64_t i = 0; i < count; ++i)
        p[i] = static_cast<uint16_t>(std::clamp(row[i], 0.0f, 1.0f) * 65535.0f + 0.5f);
      return;
    }
    case kwBitmapRGBAFloat:
#if defined(__SSE2__)
      // Streamed out, the row's lines are not read in first only to be overwritten.
      if (stream && reinterpret_cast<uintptr_t>(dst) % 16 == 0) {
        auto* p = reinterpret_cast<float*>(dst);
        for (int64_t i = 0; i < count; i += 4) _mm_stream_ps(p + i, _mm_loadu_ps(row + i));
        return;
      }
#endif
      std::memcpy(dst, row, static_cast<size_t>(count) * sizeof(float));
      return;
    default: {
      const int bits = PackedBitsKW(out.type);
      const float max = static_cast<float>(PackedMaxKW(bits));
      for (int32_t x = 0; x < out.width; ++x) {
        uint32_t v[4];
        for (int c = 0; c < 4; ++c) v[c] = Quantize(row[4 * x + c], max);
        PackPixelKW(dst + int64_t{x} * (bits / 2), bits, v);
      }
      return;
    }
  }
}

}  // namespace

bool SetLayerTransform(CompositeLayerRender& layer, double positionX, double positionY,
                       double anchorX, double anchorY, double scaleX, double scaleY,
                       double rotation) {
  // Forward: out = position + R(rotation) · S · (source − anchor). Inverse below.
  if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || std::fabs(scaleX) < 1e-9 ||
      std::fabs(scaleY) < 1e-9)
    return false;
  for (double value : {positionX, positionY, anchorX, anchorY, rotation})
    if (!std::isfinite(value)) return false;
  const double cs = std::cos(rotation);
  const double sn = std::sin(rotation);
  // R(−θ) = [[cos, sin], [−sin, cos]], then S⁻¹.
  layer.a = cs / scaleX;
  layer.b = sn / scaleX;
  layer.d = -sn / scaleY;
  layer.e = cs / scaleY;
  // Exact zeros keep whole-pixel maps recognisable.
  if (std::fabs(layer.b) < 1e-15) layer.b = 0.0;
  if (std::fabs(layer.d) < 1e-15) layer.d = 0.0;
  layer.c = anchorX - layer.a * positionX - layer.b * positionY;
  layer.f = anchorY - layer.d * positionX - layer.e * positionY;
  return true;
}

void CompositeRows(KWBitmap& out, const float background[3], const CompositeLayerRender* layers,
                   int32_t count, int32_t first, int32_t last, bool transparent) {
  if (!out.data || out.width < 1) return;
  first = std::max(first, 0);
  last = std::min(last, out.height);
  std::vector<float> row(static_cast<size_t>(out.width) * 4);
  std::vector<float> span;
  // Premultiplied: a transparent background is nothing at all.
  const float alpha = transparent ? 0.0f : 1.0f;
  const float ground[4] = {background[0] * alpha, background[1] * alpha, background[2] * alpha,
                           alpha};
  // A float frame of this size leaves the caches before anyone reads it again, so its rows
  // bypass them; a small output stays where its reader finds it.
  constexpr int64_t kStreamBytes = int64_t{8} << 20;
  const bool stream = out.type == kwBitmapRGBAFloat && out.rowBytes * out.height >= kStreamBytes;
  for (int32_t y = first; y < last; ++y) {
#if defined(__SSE2__)
    const __m128 groundPixel = _mm_loadu_ps(ground);
    for (int32_t x = 0; x < out.width; ++x)
      _mm_storeu_ps(row.data() + int64_t{x} * 4, groundPixel);
#else
    for (int32_t x = 0; x < out.width; ++x)
      for (int c = 0; c < 4; ++c) row[4 * x + c] = ground[c];
#endif
    for (int32_t i = 0; i < count; ++i) {
      const CompositeLayerRender& layer = layers[i];
      if (!layer.source || !layer.source->data || !(layer.opacity > 0.0f)) continue;
      int32_t dx = 0;
      int32_t dy = 0;
      // u = x + 0.5 + c samples source pixel x + c exactly when c is whole.
      if (!layer.mask && layer.a == 1.0 && layer.b == 0.0 && layer.d == 0.0 && layer.e == 1.0 &&
          NearWhole(layer.c, &dx) && NearWhole(layer.f, &dy))
        CompositeShifted(layer, dx, dy, y, out.width, row.data(), span);
      else
        CompositeMapped(layer, y, out.width, row.data(), span);
    }
    // Over an opaque background the result is opaque and its colour already straight.
    if (transparent) Unpremultiply(row.data(), out.width);
    StoreRow(row.data(), out, y, stream);
  }
#if defined(__SSE2__)
  // Streamed rows reach memory in no set order: fenced before the caller hands them on.
  if (stream) _mm_sfence();
#endif
}

std::vector<float> CompositeMaskCoverage(int32_t width, int32_t height,
                                         const std::vector<CompositeMaskShape>& shapes,
                                         bool invert) {
  if (width < 1 || height < 1) return {};
  constexpr int32_t kSubRows = 16;
  constexpr float kWeight = 1.0f / kSubRows;
  const size_t w = static_cast<size_t>(width);
  std::vector<float> coverage(w * static_cast<size_t>(height), 0.0f);
  std::vector<float> row(w);
  std::vector<Crossing> crossings;
  for (const CompositeMaskShape& shape : shapes) {
    double top = 0.0, bottom = 0.0;
    const std::vector<MaskEdge> edges = EdgesOf(shape, top, bottom);
    if (edges.empty()) continue;
    const int32_t firstRow = static_cast<int32_t>(std::clamp(std::floor(top), 0.0, 1.0 * height));
    const int32_t lastRow = static_cast<int32_t>(std::clamp(std::ceil(bottom), 0.0, 1.0 * height));
    for (int32_t y = firstRow; y < lastRow; ++y) {
      std::fill(row.begin(), row.end(), 0.0f);
      for (int32_t sub = 0; sub < kSubRows; ++sub) {
        const double sy = y + (sub + 0.5) / kSubRows;
        crossings.clear();
        for (const MaskEdge& e : edges)
          if (e.y0 <= sy && sy < e.y1)
            crossings.push_back({e.x0 + (sy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.winding});
        std::sort(crossings.begin(), crossings.end(),
                  [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        int32_t winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
          winding += crossings[i].winding;
          if (winding != 0) AddSpan(row.data(), width, crossings[i].x, crossings[i + 1].x, kWeight);
        }
      }
      // The union: what one shape leaves uncovered, the next may cover.
      float* out = coverage.data() + static_cast<size_t>(y) * w;
      for (size_t x = 0; x < w; ++x) {
        const float c = std::min(row[x], 1.0f);
        out[x] += c - out[x] * c;
      }
    }
  }
  if (invert)
    for (float& c : coverage) c = 1.0f - c;
  return coverage;
}
