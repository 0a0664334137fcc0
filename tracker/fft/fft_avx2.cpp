// Four lines at a time, one per lane of an AVX2 register of doubles. The code below the target
// pragma is built for AVX2 with FMA and runs only where the processor has both (the variant
// list asks before it takes this one); every lane does the arithmetic of the scalar kernel's
// line, so the two differ by fused rounding only. Library headers come before the pragma so
// that nothing shared with other sources is built for AVX2.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "tracker/fft/fast_fourier_transform.h"
#include "tracker/fft/fft_plan.h"

#pragma GCC target("avx2,fma")
// Clang ignores the GCC pragma: the same target for every function below, up to the end.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#endif

namespace {

struct V4 {
  __m256d v;
};
[[gnu::always_inline]] inline V4 operator+(V4 a, V4 b) { return {_mm256_add_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline V4 operator-(V4 a, V4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline V4 operator*(V4 a, V4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline V4 operator-(V4 a) { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }

// Four complex floats [r0 i0 r1 i1 | r2 i2 r3 i3] to four real and four imaginary doubles.
[[gnu::always_inline]] inline void Split(__m128 lo, __m128 hi, V4& re, V4& im) {
  re.v = _mm256_cvtps_pd(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
  im.v = _mm256_cvtps_pd(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Transposes four rows of four 64-bit values (complex floats) in place.
[[gnu::always_inline]] inline void Transpose4(__m256d r[4]) {
  const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]);
  const __m256d t1 = _mm256_unpackhi_pd(r[0], r[1]);
  const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]);
  const __m256d t3 = _mm256_unpackhi_pd(r[2], r[3]);
  r[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
  r[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  r[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  r[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The first `count` 64-bit elements selected.
[[gnu::always_inline]] inline __m256i FirstOf(int count) {
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), _mm256_setr_epi64x(0, 1, 2, 3));
}

struct Lanes {
  using V = V4;
  static constexpr int kCount = 4;
  static constexpr bool kBlocks = true;
  static constexpr bool kMasked = false;
  [[gnu::always_inline]] static V Broadcast(const double* p) { return {_mm256_broadcast_sd(p)}; }
  [[gnu::always_inline]] static void Load(FFTComplex* const lane[], int64_t offset, V& re, V& im) {
    const auto* p0 = reinterpret_cast<const double*>(lane[0] + offset);
    const auto* p1 = reinterpret_cast<const double*>(lane[1] + offset);
    const auto* p2 = reinterpret_cast<const double*>(lane[2] + offset);
    const auto* p3 = reinterpret_cast<const double*>(lane[3] + offset);
    const __m128 lo = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(p0), p1));
    const __m128 hi = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(p2), p3));
    Split(lo, hi, re, im);
  }
  [[gnu::always_inline]] static void Store(FFTComplex* const lane[], int64_t offset, V re, V im) {
    const __m128 r = _mm256_cvtpd_ps(re.v);
    const __m128 i = _mm256_cvtpd_ps(im.v);
    const __m128 lo = _mm_unpacklo_ps(r, i);
    const __m128 hi = _mm_unpackhi_ps(r, i);
    _mm_storel_pi(reinterpret_cast<__m64*>(lane[0] + offset), lo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(lane[1] + offset), lo);
    _mm_storel_pi(reinterpret_cast<__m64*>(lane[2] + offset), hi);
    _mm_storeh_pi(reinterpret_cast<__m64*>(lane[3] + offset), hi);
  }
  [[gnu::always_inline]] static void LoadBlock(FFTComplex* const lane[], int64_t x, int count,
                                                V re[], V im[]) {
    const __m256i mask = FirstOf(count);
    __m256d r[4];
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l)
      r[l] = _mm256_maskload_pd(reinterpret_cast<const double*>(lane[l] + x), mask);
    Transpose4(r);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const __m256 c = _mm256_castpd_ps(r[j]);
      Split(_mm256_castps256_ps128(c), _mm256_extractf128_ps(c, 1), re[j], im[j]);
    }
  }
  [[gnu::always_inline]] static void StoreBlock(FFTComplex* const lane[], int64_t x, int count,
                                                 const V re[], const V im[]) {
    const __m256i mask = FirstOf(count);
    __m256d r[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const __m128 f = _mm256_cvtpd_ps(re[j].v);
      const __m128 g = _mm256_cvtpd_ps(im[j].v);
      r[j] = _mm256_castps_pd(
          _mm256_set_m128(_mm_unpackhi_ps(f, g), _mm_unpacklo_ps(f, g)));
    }
    Transpose4(r);
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l)
      _mm256_maskstore_pd(reinterpret_cast<double*>(lane[l] + x), mask, r[l]);
  }
  [[gnu::always_inline]] static void LoadAdjacent(const FFTComplex* p, V& re, V& im) {
    const auto* f = reinterpret_cast<const float*>(p);
    Split(_mm_loadu_ps(f), _mm_loadu_ps(f + 4), re, im);
  }
  [[gnu::always_inline]] static void StoreAdjacent(FFTComplex* p, V re, V im) {
    const __m128 r = _mm256_cvtpd_ps(re.v);
    const __m128 i = _mm256_cvtpd_ps(im.v);
    auto* f = reinterpret_cast<float*>(p);
    _mm_storeu_ps(f, _mm_unpacklo_ps(r, i));
    _mm_storeu_ps(f + 4, _mm_unpackhi_ps(r, i));
  }
};

} // namespace

#include "tracker/fft/fft_kernel.h"

const FFTKernelVariant* FFTAvx2Kernel() {
  static const FFTKernelVariant kernel{"avx2", 4, &TransformLines};
  return &kernel;
}

#ifdef __clang__
#pragma clang attribute pop
#endif
