// The display renderers' AVX2 rows. Only this file of the renderers is built for AVX2 (see
// CMakeLists.txt), and it is called only where KWCPUSupport reports AVX2; it uses no inline
// function of a shared header, so that no AVX2 copy of one can be picked for code that runs on
// other processors.

#include "display/renderer_rows.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace {

// Lookup's general form: the bucket's first step, a comparison with each of `width`
// thresholds from there, and the byte of the step reached.
inline __m256i SteppedBytes(__m256i key, __m256i bucket, const bit_depth_lut::KeyStepsData& s) {
  // Two bytes a bucket; the read's upper half is the next entry's (or the spare one's).
  const __m256i start = _mm256_and_si256(
      _mm256_i32gather_epi32(reinterpret_cast<const int*>(s.bucketStart), bucket, 2),
      _mm256_set1_epi32(0xFFFF));
  // Each threshold above the key takes one from start + width.
  __m256i step = _mm256_add_epi32(start, _mm256_set1_epi32(s.width));
  const int* thresholds = reinterpret_cast<const int*>(s.thresholds);
  for (int32_t i = 0; i < s.width; ++i) {
    const __m256i t =
        _mm256_i32gather_epi32(thresholds, _mm256_add_epi32(start, _mm256_set1_epi32(i)), 4);
    step = _mm256_add_epi32(step, _mm256_cmpgt_epi32(t, key));
  }
  return _mm256_and_si256(
      _mm256_i32gather_epi32(reinterpret_cast<const int*>(s.codes), step, 1),
      _mm256_set1_epi32(0xFF));
}

// KeySteps::Lookup of OrderedKey(v) in eight lanes, then Evaluate's bounds around it.
inline __m256i GammaBytes(__m256 v, const ZPGammaSteps& c) {
  const bit_depth_lut::KeyStepsData& s = c.steps;
  const __m256i bits = _mm256_castps_si256(v);
  const __m256i key = _mm256_xor_si256(
      bits, _mm256_and_si256(_mm256_srai_epi32(bits, 31), _mm256_set1_epi32(0x7FFFFFFF)));
  // Keys at or above the base differ from it by less than 2^32: exact as unsigned lanes.
  const __m256i base = _mm256_set1_epi32(s.base);
  const __m256i offset = _mm256_sub_epi32(_mm256_max_epi32(key, base), base);
  const __m128i shift = _mm_cvtsi32_si128(s.shift);
  const __m256i bucket =
      _mm256_min_epu32(_mm256_srl_epi32(offset, shift), _mm256_set1_epi32(s.lastBucket));
  __m256i code;
  if (s.packed != nullptr) {
    // One word a bucket: the step's offset in the bucket and the bytes either side of it.
    const __m256i within = _mm256_min_epu32(
        _mm256_sub_epi32(offset, _mm256_sll_epi32(bucket, shift)), _mm256_set1_epi32(0xFFFE));
    const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(s.packed), bucket, 4);
    const __m256i below =
        _mm256_cmpgt_epi32(_mm256_and_si256(word, _mm256_set1_epi32(0xFFFF)), within);
    code = _mm256_blendv_epi8(_mm256_srli_epi32(word, 24),
                              _mm256_and_si256(_mm256_srli_epi32(word, 16), _mm256_set1_epi32(0xFF)),
                              below);
  } else {
    code = SteppedBytes(key, bucket, s);
  }
  // NaN fails both comparisons and reads `below`.
  const __m256i inside = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_set1_ps(c.from), _CMP_GE_OQ));
  const __m256i over = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_set1_ps(c.to), _CMP_GE_OQ));
  const __m256i stepped = _mm256_blendv_epi8(code, _mm256_set1_epi32(c.above), over);
  return _mm256_blendv_epi8(_mm256_set1_epi32(c.below), stepped, inside);
}

// trunc(a × 255) for 0 < a < 1, 0 at or below 0 and for NaN, 255 at or above 1.
inline __m256i AlphaBytes(__m256 a) {
  const __m256i scaled = _mm256_cvttps_epi32(_mm256_mul_ps(a, _mm256_set1_ps(255.0f)));
  const __m256i positive = _mm256_castps_si256(_mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GT_OQ));
  const __m256i full = _mm256_castps_si256(_mm256_cmp_ps(a, _mm256_set1_ps(1.0f), _CMP_GE_OQ));
  return _mm256_and_si256(_mm256_blendv_epi8(scaled, _mm256_set1_epi32(255), full), positive);
}

}  // namespace

int32_t GammaRowAVX2ZP(const uint8_t* src, uint8_t* dst, int32_t count,
                       const ZPGammaSteps colours[3]) {
  // Pixels 0 to 7 sit two to a register; transposing four registers within their 128-bit
  // halves gives each component of pixels 0 2 4 6 1 3 5 7, and the words go back in order
  // once at the end.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const float* p = reinterpret_cast<const float*>(src + static_cast<int64_t>(k) * 16);
    const __m256 p01 = _mm256_loadu_ps(p);
    const __m256 p23 = _mm256_loadu_ps(p + 8);
    const __m256 p45 = _mm256_loadu_ps(p + 16);
    const __m256 p67 = _mm256_loadu_ps(p + 24);
    const __m256 t0 = _mm256_unpacklo_ps(p01, p23);
    const __m256 t1 = _mm256_unpackhi_ps(p01, p23);
    const __m256 t2 = _mm256_unpacklo_ps(p45, p67);
    const __m256 t3 = _mm256_unpackhi_ps(p45, p67);
    const __m256 r = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 g = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 a = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256i word = _mm256_or_si256(
        _mm256_or_si256(GammaBytes(r, colours[0]),
                        _mm256_slli_epi32(GammaBytes(g, colours[1]), 8)),
        _mm256_or_si256(_mm256_slli_epi32(GammaBytes(b, colours[2]), 16),
                        _mm256_slli_epi32(AlphaBytes(a), 24)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + static_cast<int64_t>(k) * 4),
                        _mm256_permutevar8x32_epi32(word, order));
  }
  return k;
}

#endif
