// The AVX2 row of 16-bit pixels through widened LUT tables: eight pixels a step, one gather per
// colour. Built for AVX2 (see CMakeLists.txt) and called only where KWCPUSupport reports it;
// it uses no inline function of a shared header, so that no AVX2 copy of one can be picked for
// code that runs on other processors.

#include "display/lut_rows.h"

#if defined(__x86_64__)

#include <immintrin.h>

void LutRow16AVX2ZP(const uint8_t* src, uint8_t* dst, int32_t count,
                    const ZPLutTables16& tables) {
  const __m256i low12 = _mm256_set1_epi32(0xFFF0);
  const __m256i alphaByte = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    // Pixels 0 to 3 and 4 to 7; each pixel is two doublewords, (green, red) and (alpha, blue).
    const __m256 first =
        _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
    const __m256 second =
        _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32)));
    // Per 128-bit half: the pixels 0, 1, 4, 5 and then 2, 3, 6, 7.
    const __m256i greenRed =
        _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i alphaBlue =
        _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i red = _mm256_i32gather_epi32(
        reinterpret_cast<const int*>(tables.red),
        _mm256_srli_epi32(_mm256_and_si256(greenRed, low12), 4), 4);
    const __m256i green = _mm256_i32gather_epi32(reinterpret_cast<const int*>(tables.green),
                                                 _mm256_srli_epi32(greenRed, 20), 4);
    const __m256i blue = _mm256_i32gather_epi32(
        reinterpret_cast<const int*>(tables.blue),
        _mm256_srli_epi32(_mm256_and_si256(alphaBlue, low12), 4), 4);
    const __m256i words =
        _mm256_or_si256(_mm256_or_si256(red, green),
                        _mm256_or_si256(blue, _mm256_and_si256(alphaBlue, alphaByte)));
    // Back to pixel order: the 64-bit pairs (0, 1), (4, 5), (2, 3), (6, 7).
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm256_permute4x64_epi64(words, _MM_SHUFFLE(3, 1, 2, 0)));
    src += 64;
    dst += 32;
  }
  if (k < count)
    LutRow16PortableZP(src, dst, count - k, tables);
}

#endif
