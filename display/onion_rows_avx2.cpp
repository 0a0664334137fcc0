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
  // A + ((c − A) × w >> 8) in 16-bit lanes: |c − A| × w needs 17 bits, so the product's high
  // and low halves are taken apart and bits 8 to 23 put together; the sum lies between A and
  // c and packs back unchanged.
  const auto blend = [&](__m256i c16, __m256i a16) {
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(c16, 0xFF), 0xFF);
    const __m256i w = _mm256_srli_epi16(_mm256_mullo_epi16(alpha, opacity), 8);
    const __m256i d = _mm256_sub_epi16(c16, a16);
    const __m256i shifted = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(d, w), 8),
                                            _mm256_srli_epi16(_mm256_mullo_epi16(d, w), 8));
    return _mm256_add_epi16(a16, shifted);
  };
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256i cv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 4 * k));
    const __m256i av = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + 4 * k));
    // Unpacking and packing both work within 128-bit halves: the pixel order comes back.
    const __m256i lo =
        blend(_mm256_unpacklo_epi8(cv, zero), _mm256_unpacklo_epi8(av, zero));
    const __m256i hi =
        blend(_mm256_unpackhi_epi8(cv, zero), _mm256_unpackhi_epi8(av, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + 4 * k), _mm256_packus_epi16(lo, hi));
  }
  if (k < count)
    OverRowSSE2ZP(c + 4 * k, acc + 4 * k, count - k, o);
}

#endif
