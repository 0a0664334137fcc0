// The SSE2 row kernel: one tap is one vector of red, green, blue and alpha. The tap is
// premultiplied by turning its alpha lane into the full scale and multiplying every lane by
// its alpha times its weight, so that premultiplying costs no more than weighting.

#include "plugins/composite/composite_sample.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstring>

namespace {

// The loads of one layout: the tap (x, y) as floats, red first, alpha replaced by the
// layout's full scale (so that times alpha / scale² it becomes the coverage), and its alpha
// spread over the four lanes.
struct Load8 {
  static constexpr float kScale = 255.0f;
  static void Tap(const uint8_t* p, __m128& colour, __m128& alpha) {
    int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ints =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    alpha = _mm_cvtepi32_ps(_mm_shuffle_epi32(ints, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128i full = _mm_set_epi32(255, 0, 0, 0);
    const __m128i rgb = _mm_set_epi32(0, -1, -1, -1);
    colour = _mm_cvtepi32_ps(_mm_or_si128(_mm_and_si128(ints, rgb), full));
  }
  static constexpr int kBytes = 4;
};

struct Load16 {
  static constexpr float kScale = 65535.0f;
  static void Tap(const uint8_t* p, __m128& colour, __m128& alpha) {
    const __m128i ints = _mm_unpacklo_epi16(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    alpha = _mm_cvtepi32_ps(_mm_shuffle_epi32(ints, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128i full = _mm_set_epi32(65535, 0, 0, 0);
    const __m128i rgb = _mm_set_epi32(0, -1, -1, -1);
    colour = _mm_cvtepi32_ps(_mm_or_si128(_mm_and_si128(ints, rgb), full));
  }
  static constexpr int kBytes = 8;
};

struct LoadFloat {
  static constexpr float kScale = 1.0f;
  static void Tap(const uint8_t* p, __m128& colour, __m128& alpha) {
    const __m128 value = _mm_loadu_ps(reinterpret_cast<const float*>(p));
    alpha = _mm_shuffle_ps(value, value, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 rgb = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    colour = _mm_or_ps(_mm_and_ps(value, rgb), _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f));
  }
  static constexpr int kBytes = 16;
};

// The N × N taps from (x0, y0), all inside the picture, weighted wx[i] × wy[j].
template <typename L, int N>
inline __m128 Taps(const uint8_t* data, int64_t rowBytes, int32_t x0, int32_t y0,
                   const float wx[N], const float wy[N]) {
  constexpr float k = 1.0f / (L::kScale * L::kScale);
  __m128 weights[N];
  for (int i = 0; i < N; ++i) weights[i] = _mm_set1_ps(wx[i] * k);
  __m128 sum = _mm_setzero_ps();
  const uint8_t* row = data + int64_t{y0} * rowBytes + int64_t{x0} * L::kBytes;
  for (int j = 0; j < N; ++j, row += rowBytes) {
    __m128 across = _mm_setzero_ps();
    for (int i = 0; i < N; ++i) {
      __m128 colour;
      __m128 alpha;
      L::Tap(row + i * L::kBytes, colour, alpha);
      across = _mm_add_ps(across, _mm_mul_ps(colour, _mm_mul_ps(alpha, weights[i])));
    }
    sum = _mm_add_ps(sum, _mm_mul_ps(across, _mm_set1_ps(wy[j])));
  }
  return sum;
}

template <typename L, int N>
void SampleSpan(const CompositeSampleSpan& span) {
  const KWBitmap& s = *span.source;
  // Bilinear taps start at the column before the point, bicubic ones one further left.
  constexpr int32_t kBefore = N == 4 ? 1 : 0;
  for (int32_t i = 0; i < span.count; ++i) {
    const double u = span.u + i * span.du;
    const double v = span.v + i * span.dv;
    float* out = span.out + int64_t{i} * 4;
    int32_t x0 = 0, y0 = 0;
    float tx = 0.0f, ty = 0.0f;
    if (!CompositeLocate(s.width, s.height, u, v, N / 2, x0, y0, tx, ty)) {
      _mm_storeu_ps(out, _mm_setzero_ps());
      continue;
    }
    x0 -= kBefore;
    y0 -= kBefore;
    if (x0 < 0 || y0 < 0 || x0 + N > s.width || y0 + N > s.height) {
      // Taps off the picture: the reference kernel's bounds-checked pixel.
      CompositeSampleSpan one = span;
      one.u = u;
      one.v = v;
      one.count = 1;
      one.out = out;
      CompositeSampleRowPortable(one);
      continue;
    }
    float wx[N];
    float wy[N];
    if constexpr (N == 4) {
      CompositeCubicWeights(tx, wx);
      CompositeCubicWeights(ty, wy);
    } else {
      wx[0] = 1.0f - tx;
      wx[1] = tx;
      wy[0] = 1.0f - ty;
      wy[1] = ty;
    }
    _mm_storeu_ps(out, Taps<L, N>(s.data, s.rowBytes, x0, y0, wx, wy));
  }
}

// A footprint with a turned part: the reference's taps and weights, one tap a vector.
template <typename L>
void FootprintSpan(const CompositeSampleSpan& span) {
  const KWBitmap& s = *span.source;
  constexpr float k = 1.0f / (L::kScale * L::kScale);
  thread_local CompositeFootprintTaps taps;
  for (int32_t i = 0; i < span.count; ++i) {
    CompositeFootprintTurnedTaps(span.footprint, span.u + i * span.du, span.v + i * span.dv,
                                 s.width, s.height, taps);
    __m128 sum = _mm_setzero_ps();
    for (const CompositeFootprintTaps::Row& r : taps.rows) {
      const uint8_t* p = s.data + int64_t{r.y} * s.rowBytes + int64_t{r.x} * L::kBytes;
      const float* w = taps.weights.data() + r.offset;
      __m128 across = _mm_setzero_ps();
      for (int32_t j = 0; j < r.count; ++j, p += L::kBytes) {
        __m128 colour;
        __m128 alpha;
        L::Tap(p, colour, alpha);
        across = _mm_add_ps(across, _mm_mul_ps(colour, _mm_mul_ps(alpha, _mm_set1_ps(w[j] * k))));
      }
      sum = _mm_add_ps(sum, across);
    }
    _mm_storeu_ps(span.out + int64_t{i} * 4, sum);
  }
}

template <typename L>
bool SampleLayout(const CompositeSampleSpan& span) {
  if (span.filter == CompositeFilter::kFootprint && span.footprint.blend > 0.0) {
    FootprintSpan<L>(span);
    return true;
  }
  if (span.filter == CompositeFilter::kBilinear) {
    SampleSpan<L, 2>(span);
    return true;
  }
  if (span.filter == CompositeFilter::kBicubic) {
    SampleSpan<L, 4>(span);
    return true;
  }
  return false;
}

}  // namespace

void CompositeSampleRowSSE2(const CompositeSampleSpan& span) {
  if (!span.source || !span.source->data || span.count <= 0 || !span.out) return;
  bool done = false;
  switch (span.source->type) {
    case kwBitmapRGBA8: done = SampleLayout<Load8>(span); break;
    case kwBitmapRGBA16: done = SampleLayout<Load16>(span); break;
    case kwBitmapRGBAFloat: done = SampleLayout<LoadFloat>(span); break;
    default: break;
  }
  if (!done) CompositeSampleRowPortable(span);
}

#endif
