#include "plugins/composite/composite_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/kw/packed_pixel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float k8 = 1.0f / 255.0f;
constexpr float k16 = 1.0f / 65535.0f;

// One source pixel, premultiplied, into `out`; (x, y) inside the bitmap.
inline void Load(const KWBitmap& s, int32_t x, int32_t y, float out[4]) {
  const uint8_t* row = s.data + int64_t{y} * s.rowBytes;
  float a = 1.0f;
  switch (s.type) {
    case kwBitmapRGBA8: {
      const uint8_t* p = row + int64_t{x} * 4;
      a = p[3] * k8;
      out[0] = p[0] * k8 * a;
      out[1] = p[1] * k8 * a;
      out[2] = p[2] * k8 * a;
      break;
    }
    case kwBitmapRGBA16: {
      const auto* p = reinterpret_cast<const uint16_t*>(row) + int64_t{x} * 4;
      a = p[3] * k16;
      out[0] = p[0] * k16 * a;
      out[1] = p[1] * k16 * a;
      out[2] = p[2] * k16 * a;
      break;
    }
    case kwBitmapRGBAFloat: {
      const auto* p = reinterpret_cast<const float*>(row) + int64_t{x} * 4;
      a = p[3];
      out[0] = p[0] * a;
      out[1] = p[1] * a;
      out[2] = p[2] * a;
      break;
    }
    default: {
      const int bits = PackedBitsKW(s.type);
      const float scale = 1.0f / static_cast<float>(PackedMaxKW(bits));
      uint32_t v[4];
      UnpackPixelKW(row + int64_t{x} * (bits / 2), bits, v);
      a = v[3] * scale;
      for (int c = 0; c < 3; ++c) out[c] = v[c] * scale * a;
      break;
    }
  }
  out[3] = a;
}

// Adds weight × the source pixel (x, y); pixels outside the source add nothing.
inline void Tap(const KWBitmap& s, int32_t x, int32_t y, float weight, float sum[4]) {
  if (x < 0 || y < 0 || x >= s.width || y >= s.height || weight == 0.0f) return;
  float p[4];
  Load(s, x, y, p);
  for (int c = 0; c < 4; ++c) sum[c] += weight * p[c];
}

// Catmull-Rom weights of the four taps around a sample `t` (0 to 1) past the second.
inline void CubicWeights(float t, float w[4]) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  w[0] = 0.5f * (-t3 + 2.0f * t2 - t);
  w[1] = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
  w[2] = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
  w[3] = 0.5f * (t3 - t2);
}

// The premultiplied sample of the source at (u, v), pixel centres at j + 0.5.
inline void Sample(const KWBitmap& s, double u, double v, CompositeFilter filter, float out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  if (filter == CompositeFilter::kNearest) {
    const double fx = std::floor(u);
    const double fy = std::floor(v);
    if (fx < 0.0 || fy < 0.0 || fx >= s.width || fy >= s.height) return;
    Load(s, static_cast<int32_t>(fx), static_cast<int32_t>(fy), out);
    return;
  }
  const double su = u - 0.5;
  const double sv = v - 0.5;
  const double fx = std::floor(su);
  const double fy = std::floor(sv);
  // Wholly outside, taps included (this also keeps the conversions below defined).
  if (fx < -3.0 || fy < -3.0 || fx > s.width + 1.0 || fy > s.height + 1.0) return;
  const int32_t x0 = static_cast<int32_t>(fx);
  const int32_t y0 = static_cast<int32_t>(fy);
  const float tx = static_cast<float>(su - fx);
  const float ty = static_cast<float>(sv - fy);
  if (filter == CompositeFilter::kBilinear) {
    Tap(s, x0, y0, (1.0f - tx) * (1.0f - ty), out);
    Tap(s, x0 + 1, y0, tx * (1.0f - ty), out);
    Tap(s, x0, y0 + 1, (1.0f - tx) * ty, out);
    Tap(s, x0 + 1, y0 + 1, tx * ty, out);
    return;
  }
  float wx[4];
  float wy[4];
  CubicWeights(tx, wx);
  CubicWeights(ty, wy);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) Tap(s, x0 - 1 + i, y0 - 1 + j, wx[i] * wy[j], out);
  // The cubic overshoots at hard edges: coverage stays a coverage.
  out[3] = std::clamp(out[3], 0.0f, 1.0f);
}

// "Over" of one premultiplied pixel at `opacity` onto `d`.
inline void Over(const float s[4], float opacity, float* d) {
  const float keep = 1.0f - s[3] * opacity;
  for (int c = 0; c < 4; ++c) d[c] = s[c] * opacity + d[c] * keep;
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
      for (int32_t i = 0; i < count; ++i) Load(s, sx + i, sy, out + 4 * i);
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

void CompositeMapped(const CompositeLayerRender& layer, int32_t y, int32_t width, float* row) {
  const KWBitmap& s = *layer.source;
  const double cy = y + 0.5;
  const float* coverage = layer.mask ? layer.mask + int64_t{y} * width : nullptr;
  for (int32_t x = 0; x < width; ++x) {
    const float opacity = coverage ? layer.opacity * coverage[x] : layer.opacity;
    if (!(opacity > 0.0f)) continue;
    const double cx = x + 0.5;
    const double u = layer.a * cx + layer.b * cy + layer.c;
    const double v = layer.d * cx + layer.e * cy + layer.f;
    float sample[4];
    Sample(s, u, v, layer.filter, sample);
    if (sample[3] == 0.0f && sample[0] == 0.0f && sample[1] == 0.0f && sample[2] == 0.0f)
      continue;
    Over(sample, opacity, row + int64_t{x} * 4);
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

void StoreRow(const float* row, KWBitmap& out, int32_t y) {
  uint8_t* dst = out.data + int64_t{y} * out.rowBytes;
  const int64_t count = int64_t{out.width} * 4;
  switch (out.type) {
    case kwBitmapRGBA8:
      for (int64_t i = 0; i < count; ++i)
        dst[i] = static_cast<uint8_t>(std::clamp(row[i], 0.0f, 1.0f) * 255.0f + 0.5f);
      return;
    case kwBitmapRGBA16: {
      auto* p = reinterpret_cast<uint16_t*>(dst);
      for (int64_t i = 0; i < count; ++i)
        p[i] = static_cast<uint16_t>(std::clamp(row[i], 0.0f, 1.0f) * 65535.0f + 0.5f);
      return;
    }
    case kwBitmapRGBAFloat:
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
                   int32_t count, int32_t first, int32_t last) {
  if (!out.data || out.width < 1) return;
  first = std::max(first, 0);
  last = std::min(last, out.height);
  std::vector<float> row(static_cast<size_t>(out.width) * 4);
  std::vector<float> span;
  for (int32_t y = first; y < last; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      row[4 * x + 0] = background[0];
      row[4 * x + 1] = background[1];
      row[4 * x + 2] = background[2];
      row[4 * x + 3] = 1.0f;
    }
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
        CompositeMapped(layer, y, out.width, row.data());
    }
    StoreRow(row.data(), out, y);
  }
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
