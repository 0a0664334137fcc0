// Two straight pixels a vector, each half red, green, blue and alpha, composited "over" a row
// of premultiplied floats. Built with -mavx2; see composite_over.h.

#include "plugins/composite/composite_over.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace {

// Two pixels `s` over the two at `d`: the operations of the SSE2 loop, lane for lane.
inline void OverPair(__m256 s, __m256 scale, __m256 alphaScale, float* d) {
  // The shuffle works within each 128-bit half, so each pixel's own alpha fills its four lanes.
  // With alpha 128, scale 1/255 and opacity 0.5, a is about 0.251 and about 0.749 of the
  // destination stays.
  const __m256 a = _mm256_mul_ps(_mm256_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3)), alphaScale);
  const __m256 colour = _mm256_mul_ps(_mm256_mul_ps(s, scale), a);
  // Colour lanes premultiplied, each alpha lane the coverage itself.
  const __m256 premultiplied = _mm256_blend_ps(colour, a, 0x88);
  // Since the blend left a itself in lanes 3 and 7, the one formula below serves colour and alpha
  // alike.
  const __m256 keep = _mm256_sub_ps(_mm256_set1_ps(1.0f), a);
  _mm256_storeu_ps(d, _mm256_add_ps(premultiplied, _mm256_mul_ps(_mm256_loadu_ps(d), keep)));
}

// The last pixel of an odd span: the same operations four lanes wide.
inline void OverOne(__m128 s, __m256 scale, __m256 alphaScale, float* d) {
  // Both factors are broadcast by the callers, so their low halves hold all that one pixel needs.
  const __m128 a =
      _mm_mul_ps(_mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3)), _mm256_castps256_ps128(alphaScale));
  const __m128 colour = _mm_mul_ps(_mm_mul_ps(s, _mm256_castps256_ps128(scale)), a);
  const __m128 premultiplied = _mm_blend_ps(colour, a, 0x8);
  const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f), a);
  _mm_storeu_ps(d, _mm_add_ps(premultiplied, _mm_mul_ps(_mm_loadu_ps(d), keep)));
}

// Reads exactly eight bytes, two pixels, and widens them unsigned to floats still in 0 to 255;
// memcpy lets p have any alignment.
inline __m256 Bytes8(const uint8_t* p) {
  int64_t word;
  std::memcpy(&word, p, sizeof word);
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(word)));
}

}  // namespace

void CompositeOverFloatAVX2(const float* s, float scale, float opacity, float* d,
                            int32_t count) {
  const __m256 scales = _mm256_set1_ps(scale);
  // Scale and opacity are multiplied first, then by alpha; another grouping could round
  // differently and change the result's bits.
  const __m256 alphaScale = _mm256_set1_ps(scale * opacity);
  int32_t i = 0;
  // Indices count pixels and offsets count floats, hence the factor 4. A count of 7 takes one pass
  // here, one pair below and one single pixel; zero or less touches nothing.
  for (; i + 4 <= count; i += 4) {
    OverPair(_mm256_loadu_ps(s + 4 * i), scales, alphaScale, d + 4 * i);
    OverPair(_mm256_loadu_ps(s + 4 * i + 8), scales, alphaScale, d + 4 * i + 8);
  }
  for (; i + 2 <= count; i += 2) OverPair(_mm256_loadu_ps(s + 4 * i), scales, alphaScale, d + 4 * i);
  if (i < count) OverOne(_mm_loadu_ps(s + 4 * i), scales, alphaScale, d + 4 * i);
}

void CompositeOverSamplesAVX2(const float* s, float opacity, const float* coverage, float* d,
                              int32_t count) {
  const __m256 one = _mm256_set1_ps(1.0f);
  __m256 o = _mm256_set1_ps(opacity);
  int32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    // The low half takes pixel i's coverage and the high half that of pixel i + 1. Without
    // coverage, o keeps the plain opacity set above.
    if (coverage)
      o = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(opacity * coverage[i])),
                               _mm_set1_ps(opacity * coverage[i + 1]), 1);
    const __m256 v = _mm256_loadu_ps(s + 4 * i);
    // The samples are already premultiplied, so o alone scales them. Alpha 0.5 at opacity 0.5 and
    // coverage 0.5 gives o = 0.25 and keep = 0.875.
    const __m256 keep =
        _mm256_sub_ps(one, _mm256_mul_ps(_mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), o));
    _mm256_storeu_ps(d + 4 * i, _mm256_add_ps(_mm256_mul_ps(v, o),
                                              _mm256_mul_ps(_mm256_loadu_ps(d + 4 * i), keep)));
  }
  if (i < count) {
    const __m128 last = _mm_set1_ps(coverage ? opacity * coverage[i] : opacity);
    const __m128 v = _mm_loadu_ps(s + 4 * i);
    const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f),
                                   _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), last));
    _mm_storeu_ps(d + 4 * i,
                  _mm_add_ps(_mm_mul_ps(v, last), _mm_mul_ps(_mm_loadu_ps(d + 4 * i), keep)));
  }
}

void CompositeOver8AVX2(const uint8_t* s, float scale, float opacity, float* d, int32_t count) {
  const __m256 scales = _mm256_set1_ps(scale);
  const __m256 alphaScale = _mm256_set1_ps(scale * opacity);
  int32_t i = 0;
  for (; i + 2 <= count; i += 2) OverPair(Bytes8(s + 4 * i), scales, alphaScale, d + 4 * i);
  // An odd last pixel has only four bytes left, so Bytes8 would read beyond the span.
  if (i < count) {
    int32_t word;
    std::memcpy(&word, s + 4 * i, sizeof word);
    const __m128 pixel = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
    OverOne(pixel, scales, alphaScale, d + 4 * i);
  }
}

#endif
