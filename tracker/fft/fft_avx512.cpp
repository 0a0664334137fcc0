// Eight lines at a time, one per lane of an AVX-512 register of doubles. As with the AVX2
// variant, the code below the target pragma runs only where the processor has AVX-512F (the
// variant list asks first), and library headers come before the pragma so that nothing shared
// with other sources is built for AVX-512.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tracker/fft/fast_fourier_transform.h"
#include "tracker/fft/fft_plan.h"

#pragma GCC target("avx512f,avx2,fma")

namespace {

struct V8 {
  __m512d v;
};
inline V8 operator+(V8 a, V8 b) { return {_mm512_add_pd(a.v, b.v)}; }
inline V8 operator-(V8 a, V8 b) { return {_mm512_sub_pd(a.v, b.v)}; }
inline V8 operator*(V8 a, V8 b) { return {_mm512_mul_pd(a.v, b.v)}; }
inline V8 operator-(V8 a) {
  return {_mm512_castsi512_pd(
      _mm512_xor_si512(_mm512_castpd_si512(a.v), _mm512_set1_epi64(INT64_MIN)))};
}

// Eight complex floats [r0 i0 ... r7 i7] to eight real and eight imaginary doubles.
inline void Split(__m512 c, V8& re, V8& im) {
  const __m512i order = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  const __m512 parts = _mm512_permutexvar_ps(order, c);
  re.v = _mm512_cvtps_pd(_mm512_castps512_ps256(parts));
  im.v = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(parts), 1)));
}

// Eight real and eight imaginary doubles to eight complex floats.
inline __m512 Join(V8 re, V8 im) {
  const __m512 parts = _mm512_castpd_ps(_mm512_insertf64x4(
      _mm512_castpd256_pd512(_mm256_castps_pd(_mm512_cvtpd_ps(re.v))),
      _mm256_castps_pd(_mm512_cvtpd_ps(im.v)), 1));
  const __m512i order = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  return _mm512_permutexvar_ps(order, parts);
}

struct Lanes {
  using V = V8;
  static constexpr int kCount = 8;
  static V Broadcast(const double* p) { return {_mm512_set1_pd(*p)}; }
  static void Load(FFTComplex* const lane[], int64_t offset, V& re, V& im) {
    auto pair = [&](int l) {
      return _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(lane[l] + offset)),
                          reinterpret_cast<const double*>(lane[l + 1] + offset));
    };
    const __m256d low = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(0)), pair(2), 1);
    const __m256d high = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(4)), pair(6), 1);
    Split(_mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1)), re, im);
  }
  static void Store(FFTComplex* const lane[], int64_t offset, int valid, V re, V im) {
    alignas(64) double joined[8];
    _mm512_store_pd(joined, _mm512_castps_pd(Join(re, im)));
    for (int l = 0; l < valid; ++l)
      std::memcpy(lane[l] + offset, joined + l, sizeof(double));
  }
  static void LoadAdjacent(const FFTComplex* p, V& re, V& im) {
    Split(_mm512_loadu_ps(reinterpret_cast<const float*>(p)), re, im);
  }
  static void StoreAdjacent(FFTComplex* p, V re, V im) {
    _mm512_storeu_ps(reinterpret_cast<float*>(p), Join(re, im));
  }
};

} // namespace

#include "tracker/fft/fft_kernel.h"

const FFTKernelVariant* FFTAvx512Kernel() {
  static const FFTKernelVariant kernel{"avx512", 8, &TransformLines};
  return &kernel;
}
