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

namespace {

struct V4 {
  __m256d v;
};
inline V4 operator+(V4 a, V4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline V4 operator-(V4 a, V4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline V4 operator*(V4 a, V4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline V4 operator-(V4 a) { return {_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))}; }

// Four complex floats [r0 i0 r1 i1 | r2 i2 r3 i3] to four real and four imaginary doubles.
inline void Split(__m128 lo, __m128 hi, V4& re, V4& im) {
  re.v = _mm256_cvtps_pd(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
  im.v = _mm256_cvtps_pd(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
}

struct Lanes {
  using V = V4;
  static constexpr int kCount = 4;
  static V Broadcast(const double* p) { return {_mm256_broadcast_sd(p)}; }
  static void Load(FFTComplex* const lane[], int64_t offset, V& re, V& im) {
    const auto* p0 = reinterpret_cast<const double*>(lane[0] + offset);
    const auto* p1 = reinterpret_cast<const double*>(lane[1] + offset);
    const auto* p2 = reinterpret_cast<const double*>(lane[2] + offset);
    const auto* p3 = reinterpret_cast<const double*>(lane[3] + offset);
    const __m128 lo = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(p0), p1));
    const __m128 hi = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(p2), p3));
    Split(lo, hi, re, im);
  }
  static void Store(FFTComplex* const lane[], int64_t offset, int valid, V re, V im) {
    const __m128 r = _mm256_cvtpd_ps(re.v);
    const __m128 i = _mm256_cvtpd_ps(im.v);
    const __m128 lo = _mm_unpacklo_ps(r, i);
    const __m128 hi = _mm_unpackhi_ps(r, i);
    _mm_storel_pi(reinterpret_cast<__m64*>(lane[0] + offset), lo);
    if (valid > 1)
      _mm_storeh_pi(reinterpret_cast<__m64*>(lane[1] + offset), lo);
    if (valid > 2)
      _mm_storel_pi(reinterpret_cast<__m64*>(lane[2] + offset), hi);
    if (valid > 3)
      _mm_storeh_pi(reinterpret_cast<__m64*>(lane[3] + offset), hi);
  }
  static void LoadAdjacent(const FFTComplex* p, V& re, V& im) {
    const auto* f = reinterpret_cast<const float*>(p);
    Split(_mm_loadu_ps(f), _mm_loadu_ps(f + 4), re, im);
  }
  static void StoreAdjacent(FFTComplex* p, V re, V im) {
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
