// Eight lines at a time, one per lane of an AVX-512 register of doubles. As with the AVX2
// variant, the code below the target pragma runs only where the processor has AVX-512F (the
// variant list asks first), and library headers come before the pragma so that nothing shared
// with other sources is built for AVX-512.

// GCC 12 takes the undefined upper halves that the AVX-512 intrinsics start from for
// uninitialised values; nothing here reads them. Clang has no such warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "tracker/fft/fast_fourier_transform.h"
#include "tracker/fft/fft_plan.h"

// Clang has no target pragma; its attribute block gives every function below the same
// target, and ends at the bottom of the file.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx2,fma"))), apply_to = function)
#else
#pragma GCC target("avx512f,avx2,fma")
#endif

namespace {

struct V8 {
  __m512d v;
};
[[gnu::always_inline]] inline V8 operator+(V8 a, V8 b) { return {_mm512_add_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline V8 operator-(V8 a, V8 b) { return {_mm512_sub_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline V8 operator*(V8 a, V8 b) { return {_mm512_mul_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline V8 operator-(V8 a) {
  return {_mm512_castsi512_pd(
      _mm512_xor_si512(_mm512_castpd_si512(a.v), _mm512_set1_epi64(INT64_MIN)))};
}

// Eight complex floats [r0 i0 ... r7 i7] to eight real and eight imaginary doubles.
[[gnu::always_inline]] inline void Split(__m512 c, V8& re, V8& im) {
  const __m512i order = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  const __m512 parts = _mm512_maskz_permutexvar_ps(0xFFFF, order, c);
  re.v = _mm512_cvtps_pd(_mm512_castps512_ps256(parts));
  im.v = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(parts), 1)));
}

// Eight real and eight imaginary doubles to eight complex floats.
[[gnu::always_inline]] inline __m512 Join(V8 re, V8 im) {
  const __m512 parts = _mm512_castpd_ps(_mm512_insertf64x4(
      _mm512_castpd256_pd512(_mm256_castps_pd(_mm512_cvtpd_ps(re.v))),
      _mm256_castps_pd(_mm512_cvtpd_ps(im.v)), 1));
  const __m512i order = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  return _mm512_maskz_permutexvar_ps(0xFFFF, order, parts);
}

// Samples of lanes l and l + 1, as two complex floats.
[[gnu::always_inline]] inline __m128d Pair(FFTComplex* const lane[], int l, int64_t offset) {
  return _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(lane[l] + offset)),
                      reinterpret_cast<const double*>(lane[l + 1] + offset));
}

[[gnu::always_inline]] inline void StorePair(FFTComplex* const lane[], int l, int64_t offset,
                                             __m128 two) {
  _mm_storel_pi(reinterpret_cast<__m64*>(lane[l] + offset), two);
  _mm_storeh_pi(reinterpret_cast<__m64*>(lane[l + 1] + offset), two);
}

// Transposes eight rows of eight 64-bit values (complex floats) in place.
[[gnu::always_inline]] inline void Transpose8(__m512d r[8]) {
  __m512d t[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm512_unpacklo_pd(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_pd(r[i], r[i + 1]);
  }
  __m512d u[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm512_shuffle_f64x2(t[i], t[i + 2], _MM_SHUFFLE(2, 0, 2, 0));
    u[i + 1] = _mm512_shuffle_f64x2(t[i + 1], t[i + 3], _MM_SHUFFLE(2, 0, 2, 0));
    u[i + 2] = _mm512_shuffle_f64x2(t[i], t[i + 2], _MM_SHUFFLE(3, 1, 3, 1));
    u[i + 3] = _mm512_shuffle_f64x2(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 1, 3, 1));
  }
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm512_shuffle_f64x2(u[i], u[i + 4], _MM_SHUFFLE(2, 0, 2, 0));
    r[i + 4] = _mm512_shuffle_f64x2(u[i], u[i + 4], _MM_SHUFFLE(3, 1, 3, 1));
  }
}

struct Lanes {
  using V = V8;
  static constexpr int kCount = 8;
  static constexpr bool kBlocks = true;
  // Masked moves cost what plain ones do, so adjacent lines always move through a mask.
  static constexpr bool kMasked = true;
  [[gnu::always_inline]] static V Broadcast(const double* p) { return {_mm512_set1_pd(*p)}; }
  [[gnu::always_inline]] static void Load(FFTComplex* const lane[], int64_t offset, V& re,
                                           V& im) {
    const __m256d low = _mm256_insertf128_pd(_mm256_castpd128_pd256(Pair(lane, 0, offset)),
                                             Pair(lane, 2, offset), 1);
    const __m256d high = _mm256_insertf128_pd(_mm256_castpd128_pd256(Pair(lane, 4, offset)),
                                              Pair(lane, 6, offset), 1);
    Split(_mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1)), re, im);
  }
  [[gnu::always_inline]] static void Store(FFTComplex* const lane[], int64_t offset, V re,
                                            V im) {
    const __m512 joined = Join(re, im);
    StorePair(lane, 0, offset, _mm512_castps512_ps128(joined));
    StorePair(lane, 2, offset, _mm512_extractf32x4_ps(joined, 1));
    StorePair(lane, 4, offset, _mm512_extractf32x4_ps(joined, 2));
    StorePair(lane, 6, offset, _mm512_extractf32x4_ps(joined, 3));
  }
  [[gnu::always_inline]] static void LoadBlock(FFTComplex* const lane[], int64_t x, int count,
                                                V re[], V im[]) {
    const __mmask8 mask = static_cast<__mmask8>((1u << count) - 1);
    __m512d r[8];
#pragma GCC unroll 8
    for (int l = 0; l < 8; ++l)
      r[l] = _mm512_maskz_loadu_pd(mask, lane[l] + x);
    Transpose8(r);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
      Split(_mm512_castpd_ps(r[j]), re[j], im[j]);
  }
  [[gnu::always_inline]] static void StoreBlock(FFTComplex* const lane[], int64_t x, int count,
                                                 const V re[], const V im[]) {
    const __mmask8 mask = static_cast<__mmask8>((1u << count) - 1);
    __m512d r[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
      r[j] = _mm512_castps_pd(Join(re[j], im[j]));
    Transpose8(r);
#pragma GCC unroll 8
    for (int l = 0; l < 8; ++l)
      _mm512_mask_storeu_pd(lane[l] + x, mask, r[l]);
  }
  [[gnu::always_inline]] static void LoadAdjacentMasked(const FFTComplex* p, int valid, V& re,
                                                         V& im) {
    const auto mask = static_cast<__mmask16>((1u << (2 * valid)) - 1);
    Split(_mm512_maskz_loadu_ps(mask, reinterpret_cast<const float*>(p)), re, im);
  }
  [[gnu::always_inline]] static void StoreAdjacentMasked(FFTComplex* p, int valid, V re, V im) {
    const auto mask = static_cast<__mmask16>((1u << (2 * valid)) - 1);
    _mm512_mask_storeu_ps(reinterpret_cast<float*>(p), mask, Join(re, im));
  }
  [[gnu::always_inline]] static void LoadAdjacent(const FFTComplex* p, V& re, V& im) {
    Split(_mm512_loadu_ps(reinterpret_cast<const float*>(p)), re, im);
  }
  [[gnu::always_inline]] static void StoreAdjacent(FFTComplex* p, V re, V im) {
    _mm512_storeu_ps(reinterpret_cast<float*>(p), Join(re, im));
  }
};

} // namespace

#include "tracker/fft/fft_kernel.h"

const FFTKernelVariant* FFTAvx512Kernel() {
  static const FFTKernelVariant kernel{"avx512", 8, &TransformLines};
  return &kernel;
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
