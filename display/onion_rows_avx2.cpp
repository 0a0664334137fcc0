// The AVX2 "over" row of the layered kernels. Only this file of the layered kernels is built
// for AVX2 (see CMakeLists.txt), and it is called only where KWCPUSupport reports AVX2; it
// uses no inline function of a shared header, so that no AVX2 copy of one can be picked for
// code that runs on other processors.

#include "display/onion_rows.h"

#if defined(__x86_64__)

#include <immintrin.h>

void OverRowAVX2ZP(const uint8_t* c, uint8_t* acc, int32_t count, int32_t o) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i opacity = _mm256_set1_epi16(static_cast<int16_t>(o));
  const __m256i full = _mm256_set1_epi16(256);
  // Each pixel's alpha byte in its four 16-bit lanes, for the low and the high unpacked pixels
  // of each 128-bit half.
  const __m256i lowAlpha =
      _mm256_setr_epi8(3, -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128, 3,
                       -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128);
  const __m256i highAlpha = _mm256_setr_epi8(
      11, -128, 11, -128, 11, -128, 11, -128, 15, -128, 15, -128, 15, -128, 15, -128, 11, -128, 11,
      -128, 11, -128, 11, -128, 15, -128, 15, -128, 15, -128, 15, -128);
  // A + ((c − A) × w >> 8) is (c × w + A × (256 − w)) >> 8 (A × 256 leaves the floor whole):
  // both products and their sum fit unsigned 16-bit lanes, and the result packs back as it is.
  const auto blend = [&](__m256i c16, __m256i a16, __m256i alpha) {
    const __m256i w = _mm256_srli_epi16(_mm256_mullo_epi16(alpha, opacity), 8);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(c16, w),
                                              _mm256_mullo_epi16(a16, _mm256_sub_epi16(full, w))),
                             8);
  };
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256i cv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 4 * k));
    const __m256i av = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + 4 * k));
    // Unpacking and packing both work within 128-bit halves: the pixel order comes back.
    const __m256i lo = blend(_mm256_unpacklo_epi8(cv, zero), _mm256_unpacklo_epi8(av, zero),
                             _mm256_shuffle_epi8(cv, lowAlpha));
    const __m256i hi = blend(_mm256_unpackhi_epi8(cv, zero), _mm256_unpackhi_epi8(av, zero),
                             _mm256_shuffle_epi8(cv, highAlpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + 4 * k), _mm256_packus_epi16(lo, hi));
  }
  if (k < count)
    OverRowSSE2ZP(c + 4 * k, acc + 4 * k, count - k, o);
}

void OverRowsTo32AVX2ZP(const uint8_t* const* c, const int32_t* o, int32_t layers,
                        const uint8_t* acc, uint8_t* display, int32_t count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i full = _mm256_set1_epi16(256);
  const __m256i lowAlpha =
      _mm256_setr_epi8(3, -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128, 3,
                       -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128);
  const __m256i highAlpha = _mm256_setr_epi8(
      11, -128, 11, -128, 11, -128, 11, -128, 15, -128, 15, -128, 15, -128, 15, -128, 11, -128, 11,
      -128, 11, -128, 11, -128, 15, -128, 15, -128, 15, -128, 15, -128);
  // Red, green, blue, x to the display's blue, green, red and a zero for its fourth byte.
  const __m256i toDisplay =
      _mm256_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128, 2, 1, 0,
                       -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128);
  const __m256i kept = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const auto blend = [&](__m256i c16, __m256i a16, __m256i alpha, __m256i opacity) {
    const __m256i w = _mm256_srli_epi16(_mm256_mullo_epi16(alpha, opacity), 8);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(c16, w),
                                              _mm256_mullo_epi16(a16, _mm256_sub_epi16(full, w))),
                             8);
  };
  __m256i opacity[kOverRowsMaxLayers];
  for (int32_t j = 0; j < layers; ++j)
    opacity[j] = _mm256_set1_epi16(static_cast<int16_t>(o[j]));
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256i av = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + 4 * k));
    // Each blend's result is already a byte value in its 16-bit lane: packing it and unpacking
    // it again for the next layer would change nothing.
    __m256i lo = _mm256_unpacklo_epi8(av, zero);
    __m256i hi = _mm256_unpackhi_epi8(av, zero);
    for (int32_t j = 0; j < layers; ++j) {
      const __m256i cv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c[j] + 4 * k));
      lo = blend(_mm256_unpacklo_epi8(cv, zero), lo, _mm256_shuffle_epi8(cv, lowAlpha),
                 opacity[j]);
      hi = blend(_mm256_unpackhi_epi8(cv, zero), hi, _mm256_shuffle_epi8(cv, highAlpha),
                 opacity[j]);
    }
    const __m256i colour = _mm256_shuffle_epi8(_mm256_packus_epi16(lo, hi), toDisplay);
    __m256i* out = reinterpret_cast<__m256i*>(display + 4 * k);
    _mm256_storeu_si256(out, _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(out), kept),
                                             colour));
  }
  if (k < count) {
    const uint8_t* rest[kOverRowsMaxLayers];
    for (int32_t j = 0; j < layers; ++j)
      rest[j] = c[j] + 4 * k;
    OverRowsTo32SSE2ZP(rest, o, layers, acc + 4 * k, display + 4 * k, count - k);
  }
}

#endif
