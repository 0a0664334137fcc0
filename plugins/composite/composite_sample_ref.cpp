#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/kw/cpu_support.h"
#include "platform/kw/packed_pixel.h"
#include "plugins/composite/composite_sample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The weights of the taps first .. first + count - 1 along one axis: the Catmull-Rom curve
// widened by `stretch` around `centre` (pixel centres at j + 0.5). Answers their sum.
inline float StretchedWeights(double centre, double stretch, int32_t first, int32_t count,
                              float* weights) {
  const double inverse = 1.0 / stretch;
  float sum = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    weights[i] = static_cast<float>(CompositeCatmullRom((first + i + 0.5 - centre) * inverse));
    sum += weights[i];
  }
  return sum;
}

// The taps within `reach` of `centre`: first and count (count 0 when none).
inline void TapRange(double centre, double reach, int32_t& first, int32_t& count) {
  const double from = centre - 0.5 - reach;
  const double to = centre - 0.5 + reach;
  if (!(std::fabs(from) < 1e9 && std::fabs(to) < 1e9)) {
    const double lo = std::ceil(from);
    const double hi = std::floor(to);
    first = static_cast<int32_t>(lo);
    count = hi >= lo ? static_cast<int32_t>(hi - lo) + 1 : 0;
    return;
  }
  // Truncation rounds towards zero; one step away from it where that was the wrong way.
  auto lo = static_cast<int32_t>(from);
  auto hi = static_cast<int32_t>(to);
  lo += from > lo ? 1 : 0;
  hi -= to < hi ? 1 : 0;
  first = lo;
  count = hi >= lo ? hi - lo + 1 : 0;
}

#if !defined(__SSE2__)
// The Catmull-Rom curve in single precision, as CompositeCatmullRom factors it.
inline float CatmullRomF(float d) {
  d = std::fabs(d);
  const float inner = (d - 1.0f) * ((1.5f * d - 1.0f) * d - 1.0f);
  const float outer = 0.5f * (1.0f - d) * (2.0f - d) * (2.0f - d);
  return d < 1.0f ? inner : d < 2.0f ? outer : 0.0f;
}
#else
// The Catmull-Rom curve in single precision at four points, as CompositeCatmullRom factors it.
inline __m128 CatmullRom4(__m128 x) {
  const __m128 d = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 inner =
      _mm_mul_ps(_mm_sub_ps(d, one),
                 _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(1.5f), d), one), d), one));
  const __m128 far = _mm_sub_ps(two, d);
  const __m128 outer =
      _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(one, d)), far), far);
  const __m128 near = _mm_cmplt_ps(d, one);
  const __m128 within = _mm_cmplt_ps(d, two);
  return _mm_or_ps(_mm_and_ps(near, inner), _mm_andnot_ps(near, _mm_and_ps(within, outer)));
}
#endif

// A row of a turned footprint's output-axis weights, four a step (CompositeRowWeights).
void CurveWeights2(float x0, float px, float y0, float py, int32_t count, float* weights,
                   float* sums) {
#if defined(__SSE2__)
  const __m128 stepX = _mm_set1_ps(px);
  const __m128 stepY = _mm_set1_ps(py);
  const __m128 startX = _mm_set1_ps(x0);
  const __m128 startY = _mm_set1_ps(y0);
  __m128 j = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
  const __m128 four = _mm_set1_ps(4.0f);
  const __m128 end = _mm_set1_ps(static_cast<float>(count));
  __m128 sum = _mm_loadu_ps(sums);
  for (int32_t i = 0; i < count; i += 4) {
    const __m128 x = _mm_add_ps(startX, _mm_mul_ps(stepX, j));
    const __m128 y = _mm_add_ps(startY, _mm_mul_ps(stepY, j));
    const __m128 w = _mm_and_ps(_mm_cmplt_ps(j, end), _mm_mul_ps(CatmullRom4(x), CatmullRom4(y)));
    _mm_storeu_ps(weights + i, w);
    sum = _mm_add_ps(sum, w);
    j = _mm_add_ps(j, four);
  }
  _mm_storeu_ps(sums, sum);
#else
  for (int32_t i = 0; i < count; ++i) {
    const auto j = static_cast<float>(i);
    weights[i] = CatmullRomF(x0 + px * j) * CatmullRomF(y0 + py * j);
    sums[i % 4] += weights[i];
  }
#endif
}

// The weights CR(x0 + px j) of taps j = 0 .. count - 1 into `weights` (room for count
// rounded up to four); answers their sum.
inline float CurveWeights(float x0, float px, int32_t count, float* weights) {
#if defined(__SSE2__)
  const __m128 step = _mm_set1_ps(px);
  const __m128 start = _mm_set1_ps(x0);
  __m128 j = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
  const __m128 four = _mm_set1_ps(4.0f);
  const __m128 end = _mm_set1_ps(static_cast<float>(count));
  __m128 sum = _mm_setzero_ps();
  for (int32_t i = 0; i < count; i += 4) {
    const __m128 x = _mm_add_ps(start, _mm_mul_ps(step, j));
    const __m128 w = _mm_and_ps(_mm_cmplt_ps(j, end), CatmullRom4(x));
    _mm_storeu_ps(weights + i, w);
    sum = _mm_add_ps(sum, w);
    j = _mm_add_ps(j, four);
  }
  float lanes[4];
  _mm_storeu_ps(lanes, sum);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
  float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < count; ++i) {
    weights[i] = CatmullRomF(x0 + px * static_cast<float>(i));
    lanes[i % 4] += weights[i];
  }
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
}

// w[i] = k w[i] + ka a[i] (a null: k w[i]) for i = 0 .. count rounded up to four.
inline void Mix(float* w, float k, const float* a, float ka, int32_t count) {
#if defined(__SSE2__)
  const __m128 kw = _mm_set1_ps(k);
  const __m128 kv = _mm_set1_ps(ka);
  for (int32_t i = 0; i < count; i += 4) {
    __m128 sum = _mm_mul_ps(kw, _mm_loadu_ps(w + i));
    if (a) sum = _mm_add_ps(sum, _mm_mul_ps(kv, _mm_loadu_ps(a + i)));
    _mm_storeu_ps(w + i, sum);
  }
#else
  for (int32_t i = 0; i < count; ++i) w[i] = a ? k * w[i] + ka * a[i] : k * w[i];
#endif
}

// Scratch weights of one thread, kept between pixels.
std::vector<float>& Scratch(size_t size) {
  thread_local std::vector<float> scratch;
  if (scratch.size() < size) scratch.resize(size);
  return scratch;
}

template <typename Px>
void FootprintPixel(const KWBitmap& s, double u, double v, const CompositeFootprint& f,
                    float* out) {
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  if (!(u + f.reachU > 0.0 && v + f.reachV > 0.0 && u - f.reachU < s.width &&
        v - f.reachV < s.height))
    return;
  if (f.blend > 0.0) {
    // Turned: the taps with their final weights, then their plain sum, row by row.
    thread_local CompositeFootprintTaps taps;
    CompositeFootprintTurnedTaps(f, u, v, s.width, s.height, taps);
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (const CompositeFootprintTaps::Row& r : taps.rows) {
      const uint8_t* row = s.data + int64_t{r.y} * s.rowBytes;
      const float* w = taps.weights.data() + r.offset;
      float across[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      for (int32_t i = 0; i < r.count; ++i) {
        float p[4];
        Px::Load(row, r.x + i, p);
        for (int c = 0; c < 4; ++c) across[c] += w[i] * p[c];
      }
      for (int c = 0; c < 4; ++c) sum[c] += across[c];
    }
    for (int c = 0; c < 4; ++c) out[c] = sum[c];
    return;
  }
  // The layer-axis part's weights, column by column and row by row, over all of its taps
  // (those off the picture count in the sums: the edge fades as the picture's edge does).
  int32_t xFirst = 0, xCount = 0, yFirst = 0, yCount = 0;
  TapRange(u, 2.0 * f.stretchU, xFirst, xCount);
  TapRange(v, 2.0 * f.stretchV, yFirst, yCount);
  if (xCount == 0 || yCount == 0) return;
  std::vector<float>& scratch = Scratch(static_cast<size_t>(xCount) + yCount);
  float* wx = scratch.data();
  float* wy = wx + xCount;
  const float sumX = StretchedWeights(u, f.stretchU, xFirst, xCount, wx);
  const float sumY = StretchedWeights(v, f.stretchV, yFirst, yCount, wy);
  const int32_t x0 = std::max(0, xFirst);
  const int32_t x1 = std::min(s.width, xFirst + xCount);
  const int32_t y0 = std::max(0, yFirst);
  const int32_t y1 = std::min(s.height, yFirst + yCount);
  float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* row = s.data + int64_t{y} * s.rowBytes;
    float across[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t x = x0; x < x1; ++x) {
      float p[4];
      Px::Load(row, x, p);
      const float w = wx[x - xFirst];
      for (int c = 0; c < 4; ++c) across[c] += w * p[c];
    }
    const float w = wy[y - yFirst];
    for (int c = 0; c < 4; ++c) sum[c] += w * across[c];
  }
  const float k = 1.0f / (sumX * sumY);
  for (int c = 0; c < 4; ++c) out[c] = sum[c] * k;
}

// An upright footprint along a row of the picture (the span's v fixed): each source column's
// taps weighed down the column once for the whole span, then each output pixel weighs the
// column sums across, which spares redoing the columns for every pixel that reaches them.
template <typename Px>
void FootprintRow(const CompositeSampleSpan& span) {
  const KWBitmap& s = *span.source;
  const CompositeFootprint& f = span.footprint;
  std::fill(span.out, span.out + int64_t{span.count} * 4, 0.0f);
  int32_t yFirst = 0, yCount = 0;
  TapRange(span.v, 2.0 * f.stretchV, yFirst, yCount);
  const double uEnd = span.u + (span.count - 1) * span.du;
  const double uLo = std::min(span.u, uEnd) - 2.0 * f.stretchU;
  const double uHi = std::max(span.u, uEnd) + 2.0 * f.stretchU;
  const int32_t y0 = std::max(0, yFirst);
  const int32_t y1 = std::min(s.height, yFirst + yCount);
  const auto x0 = static_cast<int32_t>(std::max(0.0, std::floor(uLo)));
  const auto x1 = static_cast<int32_t>(std::min(static_cast<double>(s.width), std::ceil(uHi)));
  if (yCount == 0 || y1 <= y0 || x1 <= x0) return;
  const int32_t columns = x1 - x0;
  const int32_t most = static_cast<int32_t>(std::ceil(4.0 * f.stretchU)) + 2;
  std::vector<float>& scratch =
      Scratch(static_cast<size_t>(yCount) + most + static_cast<size_t>(columns) * 4);
  float* wy = scratch.data();
  float* wx = wy + yCount;
  float* sums = wx + most;
  const float sumY = StretchedWeights(span.v, f.stretchV, yFirst, yCount, wy);
  std::fill(sums, sums + static_cast<size_t>(columns) * 4, 0.0f);
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* row = s.data + int64_t{y} * s.rowBytes;
    const float w = wy[y - yFirst];
    for (int32_t x = x0; x < x1; ++x) {
      float p[4];
      Px::Load(row, x, p);
      float* sum = sums + static_cast<size_t>(x - x0) * 4;
      for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
    }
  }
  for (int32_t i = 0; i < span.count; ++i) {
    const double u = span.u + i * span.du;
    int32_t xFirst = 0, xCount = 0;
    TapRange(u, 2.0 * f.stretchU, xFirst, xCount);
    if (xCount == 0 || xCount > most) continue;
    const float sumX = StretchedWeights(u, f.stretchU, xFirst, xCount, wx);
    const int32_t from = std::max(x0, xFirst);
    const int32_t to = std::min(x1, xFirst + xCount);
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t x = from; x < to; ++x) {
      const float w = wx[x - xFirst];
      const float* sum = sums + static_cast<size_t>(x - x0) * 4;
      for (int c = 0; c < 4; ++c) acc[c] += w * sum[c];
    }
    const float k = 1.0f / (sumX * sumY);
    float* out = span.out + int64_t{i} * 4;
    for (int c = 0; c < 4; ++c) out[c] = acc[c] * k;
  }
}

template <typename Px>
void SampleSpan(const CompositeSampleSpan& span) {
  const KWBitmap& s = *span.source;
  if (span.filter == CompositeFilter::kFootprint && span.dv == 0.0 &&
      span.footprint.blend <= 0.0) {
    FootprintRow<Px>(span);
    return;
  }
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
      case CompositeFilter::kFootprint:
        FootprintPixel<Px>(s, u, v, span.footprint, out);
        break;
    }
  }
}

}  // namespace

void CompositeFootprintTurnedTaps(const CompositeFootprint& f, double u, double v, int32_t width,
                                  int32_t height, CompositeFootprintTaps& taps,
                                  CompositeRowWeights rowWeights) {
  if (!rowWeights) rowWeights = &CurveWeights2;
  taps.rows.clear();
  if (!(u + f.reachU > 0.0 && v + f.reachV > 0.0 && u - f.reachU < width &&
        v - f.reachV < height))
    return;
  // Every row's taps lie within reachU of u: room for the most, rounded up to whole vectors.
  const int32_t stride = (static_cast<int32_t>(2.0 * f.reachU) + 2 + 15) & ~7;
  int32_t rowFirst = 0, rowCount = 0;
  TapRange(v, f.reachV, rowFirst, rowCount);
  const size_t room = static_cast<size_t>(rowCount) * stride;
  if (taps.weights.size() < room) taps.weights.resize(room);
  // The layer-axis part, column by column and row by row, when it counts.
  const bool along = f.blend < 1.0;
  int32_t xFirst = 0, xCount = 0, yFirst = 0, yCount = 0;
  float sumX = 1.0f, sumY = 1.0f;
  if (along) {
    TapRange(u, 2.0 * f.stretchU, xFirst, xCount);
    TapRange(v, 2.0 * f.stretchV, yFirst, yCount);
    // The columns' weights with a row's room of zeros either side, so that any row's columns
    // can read theirs.
    taps.alongX.assign(static_cast<size_t>(xCount) + 2 * static_cast<size_t>(stride) + 8, 0.0f);
    taps.alongY.resize(static_cast<size_t>(yCount) + 4);
    sumX = CurveWeights(static_cast<float>((xFirst + 0.5 - u) * f.inverseU),
                        static_cast<float>(f.inverseU), xCount, taps.alongX.data() + stride);
    sumY = CurveWeights(static_cast<float>((yFirst + 0.5 - v) * f.inverseV),
                        static_cast<float>(f.inverseV), yCount, taps.alongY.data());
  }
  const double* m = f.toOutput;
  const auto m0 = static_cast<float>(m[0]);
  const auto m2 = static_cast<float>(m[2]);
  float sums[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t y = rowFirst; y < rowFirst + rowCount; ++y) {
    const double dv = y + 0.5 - v;
    double lo = -f.reachU;
    double hi = f.reachU;
    for (int k = 0; k < 2; ++k) {
      if (f.rowHalf[k] == 0.0) {
        // That part is the same all along the row.
        if (!(std::fabs(m[2 * k + 1] * dv) < 2.0)) lo = hi;
        continue;
      }
      const double centre = f.rowSlope[k] * dv;
      lo = std::max(lo, centre - f.rowHalf[k]);
      hi = std::min(hi, centre + f.rowHalf[k]);
    }
    const bool inAlong = along && y >= yFirst && y < yFirst + yCount;
    int32_t first = 0, count = 0;
    if (hi > lo) TapRange(u + 0.5 * (lo + hi), 0.5 * (hi - lo), first, count);
    if (inAlong) {
      const int32_t last = count > 0 ? std::max(first + count, xFirst + xCount) : xFirst + xCount;
      first = count > 0 ? std::min(first, xFirst) : xFirst;
      count = last - first;
    }
    if (count <= 0) continue;
    count = std::min(count, stride - 8);
    // The row's output-axis weights, on the picture and off it (for the sum), in place.
    float* w = taps.weights.data() + static_cast<size_t>(y - rowFirst) * stride;
    const double du = first + 0.5 - u;
    rowWeights(static_cast<float>(m[0] * du + m[1] * dv), m0,
               static_cast<float>(m[2] * du + m[3] * dv), m2, count, w, sums);
    const int32_t x0 = std::max(first, 0);
    const int32_t x1 = std::min(first + count, width);
    if (y < 0 || y >= height || x1 <= x0) continue;
    CompositeFootprintTaps::Row r;
    r.y = y;
    r.x = x0;
    r.count = x1 - x0;
    r.offset = static_cast<int32_t>((y - rowFirst) * stride + (x0 - first));
    r.first = first;
    r.all = count;
    taps.rows.push_back(r);
  }
  // Each part normalised by its own weights, then mixed, over each kept row's whole room
  // (the weights past its taps are never read).
  const float turnedSum =
      ((sums[0] + sums[4]) + (sums[1] + sums[5])) + ((sums[2] + sums[6]) + (sums[3] + sums[7]));
  const float turnedK = turnedSum > 0.0f ? static_cast<float>(f.blend) / turnedSum : 0.0f;
  const float alongK = along ? static_cast<float>(1.0 - f.blend) / (sumX * sumY) : 0.0f;
  for (const CompositeFootprintTaps::Row& r : taps.rows) {
    float* w = taps.weights.data() + (r.offset - (r.x - r.first));
    const bool inAlong = along && r.y >= yFirst && r.y < yFirst + yCount;
    const float wy = inAlong ? alongK * taps.alongY[static_cast<size_t>(r.y - yFirst)] : 0.0f;
    const float* wx = inAlong ? taps.alongX.data() + stride + (r.first - xFirst) : nullptr;
    Mix(w, turnedK, wx, wy, r.all);
  }
}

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

double CompositeSampleReach(CompositeFilter filter, const CompositeFootprint& footprint) {
  switch (filter) {
    case CompositeFilter::kNearest: return 0.5;
    case CompositeFilter::kBilinear: return 1.0;
    case CompositeFilter::kBicubic: return 2.0;
    case CompositeFilter::kFootprint: return std::max(footprint.reachU, footprint.reachV);
  }
  return 2.0;
}

double CompositeFootprintStretch(double length) {
  if (!(length > 1.0)) return 1.0;
  // The cubic's pass band reaches a little past half its tap rate, which a shrunk picture
  // folds back as moiré: widened a tenth more than the output pixel, it stops where the
  // output's pixels can hold it. Phased in from nothing at a scale of 1 to all of it at 1/2.
  const double ramp = std::clamp(2.0 * (1.0 - 1.0 / length), 0.0, 1.0);
  return length * (1.0 + 0.1 * ramp);
}

bool CompositeFootprintOf(double a, double b, double d, double e, CompositeFootprint& f) {
  f = CompositeFootprint();
  // One output pixel spans hypot(a, b) source pixels along u (1 / scale X whatever the
  // turn); likewise v. Rounding keeps an unscaled turned layer a hair either side of 1.
  const double lengthU = std::hypot(a, b);
  const double lengthV = std::hypot(d, e);
  constexpr double kShrunk = 1.0 + 1e-9;
  if (!(lengthU > kShrunk) && !(lengthV > kShrunk)) return false;
  f.stretchU = CompositeFootprintStretch(lengthU);
  f.stretchV = CompositeFootprintStretch(lengthV);
  f.inverseU = 1.0 / f.stretchU;
  f.inverseV = 1.0 / f.stretchV;
  f.reachU = 2.0 * f.stretchU;
  f.reachV = 2.0 * f.stretchV;
  if (b == 0.0 && d == 0.0) return true;
  // The map with each source axis's step widened to its stretch: what an output pixel covers,
  // at least a source pixel across. Its inverse takes source offsets to output pixels.
  const double ku = f.stretchU / lengthU;
  const double kv = f.stretchV / lengthV;
  const double m00 = a * ku, m01 = b * ku, m10 = d * kv, m11 = e * kv;
  const double det = m00 * m11 - m01 * m10;
  if (!(std::fabs(det) > 1e-12 * f.stretchU * f.stretchV)) return true;
  f.toOutput[0] = m11 / det;
  f.toOutput[1] = -m01 / det;
  f.toOutput[2] = -m10 / det;
  f.toOutput[3] = m00 / det;
  // The output-axis footprint takes over as the layer shrinks: from nothing at a scale of 1
  // to all of it at 1/2, so that a turned layer's footprint turns with it without a step.
  f.blend = std::clamp(2.0 * (1.0 - 1.0 / std::max(lengthU, lengthV)), 0.0, 1.0);
  f.reachU = std::max(f.reachU, 2.0 * (std::fabs(m00) + std::fabs(m01)));
  f.reachV = std::max(f.reachV, 2.0 * (std::fabs(m10) + std::fabs(m11)));
  // x = toOutput[0] du + toOutput[1] dv: |x| < 2 for du within (-toOutput[1] dv ± 2) /
  // toOutput[0]; likewise y.
  for (int k = 0; k < 2; ++k) {
    const double p = f.toOutput[2 * k];
    if (p == 0.0) continue;
    f.rowSlope[k] = -f.toOutput[2 * k + 1] / p;
    f.rowHalf[k] = 2.0 / std::fabs(p);
  }
  return true;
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
