// The AVX2 row kernel: two neighbouring taps of one source row are one vector, each half
// red, green, blue and alpha, premultiplied as the SSE2 kernel does (the alpha lane turned
// into the full scale, every lane times alpha times weight). Built with -mavx2, called only
// where KWCPUSupport reports AVX2.

#include "plugins/composite/composite_sample.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

namespace {

// Two taps as floats (alpha lanes replaced by the layout's full scale) from the pixels at `p`.
struct Load8 {
  static constexpr float kScale = 255.0f;
  static constexpr int kBytes = 4;
  static __m256 Pair(const uint8_t* p) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
  }
  // Four taps as two pairs.
  static void Quad(const uint8_t* p, __m256& first, __m256& second) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    first = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
    second = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)));
  }
  // One tap.
  static __m128 Single(const uint8_t* p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
  }
};

struct Load16 {
  static constexpr float kScale = 65535.0f;
  static constexpr int kBytes = 8;
  static __m256 Pair(const uint8_t* p) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(words));
  }
  static void Quad(const uint8_t* p, __m256& first, __m256& second) {
    first = Pair(p);
    second = Pair(p + 16);
  }
  static __m128 Single(const uint8_t* p) {
    const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(words));
  }
};

struct LoadFloat {
  static constexpr float kScale = 1.0f;
  static constexpr int kBytes = 16;
  static __m256 Pair(const uint8_t* p) {
    return _mm256_loadu_ps(reinterpret_cast<const float*>(p));
  }
  static void Quad(const uint8_t* p, __m256& first, __m256& second) {
    first = Pair(p);
    second = Pair(p + 32);
  }
  static __m128 Single(const uint8_t* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }
};

// A pair of taps weighted by `weights` (each half its tap's weight) and premultiplied.
template <typename L>
inline __m256 Weigh(__m256 pair, __m256 weights) {
  const __m256 alpha = _mm256_shuffle_ps(pair, pair, _MM_SHUFFLE(3, 3, 3, 3));
  const __m256 colour = _mm256_blend_ps(pair, _mm256_set1_ps(L::kScale), 0x88);
  return _mm256_mul_ps(colour, _mm256_mul_ps(alpha, weights));
}

inline __m256 PairOf(float first, float second) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(first)), _mm_set1_ps(second),
                              1);
}

inline __m128 Halves(__m256 sum) {
  return _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
}

// The two taps of each of the two rows from `row`, each pair weighted by its two weights:
// the left taps' sum in the low half, the right taps' in the high half.
template <typename L>
inline __m256 BilinearHalves(const uint8_t* row, int64_t rowBytes, __m256 top, __m256 bottom) {
  return _mm256_add_ps(Weigh<L>(L::Pair(row), top), Weigh<L>(L::Pair(row + rowBytes), bottom));
}

template <typename L>
inline __m128 Bilinear(const uint8_t* row, int64_t rowBytes, __m256 top, __m256 bottom) {
  return Halves(BilinearHalves<L>(row, rowBytes, top, bottom));
}

template <typename L>
inline __m128 Bilinear(const uint8_t* row, int64_t rowBytes, float tx, float ty) {
  constexpr float k = 1.0f / (L::kScale * L::kScale);
  const __m256 top = PairOf((1.0f - tx) * (1.0f - ty) * k, tx * (1.0f - ty) * k);
  const __m256 bottom = PairOf((1.0f - tx) * ty * k, tx * ty * k);
  return Bilinear<L>(row, rowBytes, top, bottom);
}

// The 4 × 4 taps from `row`: each row's pairs weighted across by `left` and `right` (the
// column weights times the scale), the rows by `wy`.
template <typename L>
inline __m256 BicubicHalves(const uint8_t* row, int64_t rowBytes, __m256 left, __m256 right,
                            const float* wy, int64_t wyStride) {
  __m256 sum = _mm256_setzero_ps();
  for (int j = 0; j < 4; ++j, row += rowBytes) {
    __m256 first;
    __m256 second;
    L::Quad(row, first, second);
    const __m256 across = _mm256_add_ps(Weigh<L>(first, left), Weigh<L>(second, right));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(across, _mm256_set1_ps(wy[j * wyStride])));
  }
  return sum;
}

template <typename L>
inline __m128 Bicubic(const uint8_t* row, int64_t rowBytes, __m256 left, __m256 right,
                      const float* wy, int64_t wyStride) {
  return Halves(BicubicHalves<L>(row, rowBytes, left, right, wy, wyStride));
}

// Two samples' halves (as Halves adds them) written side by side with one store.
inline void StoreTwo(__m256 first, __m256 second, float* out) {
  _mm256_storeu_ps(out, _mm256_add_ps(_mm256_permute2f128_ps(first, second, 0x20),
                                      _mm256_permute2f128_ps(first, second, 0x31)));
}

template <typename L>
inline __m128 Bicubic(const uint8_t* row, int64_t rowBytes, float tx, float ty) {
  constexpr float k = 1.0f / (L::kScale * L::kScale);
  float wx[4];
  float wy[4];
  CompositeCubicWeights(tx, wx);
  CompositeCubicWeights(ty, wy);
  const __m256 left = PairOf(wx[0] * k, wx[1] * k);
  const __m256 right = PairOf(wx[2] * k, wx[3] * k);
  return Bicubic<L>(row, rowBytes, left, right, wy, 1);
}

// CompositeCubicWeights at eight points, operation for operation.
inline void CubicWeights8(__m256 t, __m256 w[4]) {
  const __m256 t2 = _mm256_mul_ps(t, t);
  const __m256 t3 = _mm256_mul_ps(t2, t);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 minusT3 = _mm256_xor_ps(t3, _mm256_set1_ps(-0.0f));
  w[0] = _mm256_mul_ps(
      half, _mm256_sub_ps(_mm256_add_ps(minusT3, _mm256_mul_ps(_mm256_set1_ps(2.0f), t2)), t));
  w[1] = _mm256_mul_ps(
      half, _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), t3),
                                        _mm256_mul_ps(_mm256_set1_ps(5.0f), t2)),
                          _mm256_set1_ps(2.0f)));
  w[2] = _mm256_mul_ps(
      half, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(-3.0f), t3),
                                        _mm256_mul_ps(_mm256_set1_ps(4.0f), t2)),
                          t));
  w[3] = _mm256_mul_ps(half, _mm256_sub_ps(t3, t2));
}

// Where eight consecutive samples of a span (from the i-th) fall, as CompositeLocate finds
// each: the first tap's column and row and the eight points' fractions; false when the N × N
// taps of some sample are not all on the picture, which the caller samples one by one.
template <int N>
[[gnu::always_inline]] inline bool LocateEight(const CompositeSampleSpan& span, int32_t i,
                                               int32_t* x0, int32_t* y0, __m256& tx, __m256& ty) {
  constexpr double kBefore = N == 4 ? 1.0 : 0.0;
  const KWBitmap& s = *span.source;
  // u = span.u + i × span.du, then less half a pixel, as the one-by-one path has it.
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d first = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
  const __m256d second = _mm256_set_pd(7.0, 6.0, 5.0, 4.0);
  const __m256d at = _mm256_set1_pd(static_cast<double>(i));
  const __m256d du = _mm256_set1_pd(span.du);
  const __m256d dv = _mm256_set1_pd(span.dv);
  const __m256d u0 = _mm256_set1_pd(span.u);
  const __m256d v0 = _mm256_set1_pd(span.v);
  const __m256d low = _mm256_set1_pd(kBefore);
  const __m256d highU = _mm256_set1_pd(s.width - N + kBefore);
  const __m256d highV = _mm256_set1_pd(s.height - N + kBefore);
  __m128 fractionsU[2];
  __m128 fractionsV[2];
  for (int h = 0; h < 2; ++h) {
    const __m256d k = _mm256_add_pd(at, h ? second : first);
    const __m256d su = _mm256_sub_pd(_mm256_add_pd(u0, _mm256_mul_pd(k, du)), half);
    const __m256d sv = _mm256_sub_pd(_mm256_add_pd(v0, _mm256_mul_pd(k, dv)), half);
    const __m256d fu = _mm256_floor_pd(su);
    const __m256d fv = _mm256_floor_pd(sv);
    // First tap at or right of column 0, last at or left of the last (a NaN fails both).
    const __m256d ok = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(fu, low, _CMP_GE_OQ), _mm256_cmp_pd(fu, highU, _CMP_LE_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(fv, low, _CMP_GE_OQ), _mm256_cmp_pd(fv, highV, _CMP_LE_OQ)));
    if (_mm256_movemask_pd(ok) != 0xf) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x0 + 4 * h), _mm256_cvttpd_epi32(fu));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + 4 * h), _mm256_cvttpd_epi32(fv));
    fractionsU[h] = _mm256_cvtpd_ps(_mm256_sub_pd(su, fu));
    fractionsV[h] = _mm256_cvtpd_ps(_mm256_sub_pd(sv, fv));
  }
  tx = _mm256_insertf128_ps(_mm256_castps128_ps256(fractionsU[0]), fractionsU[1], 1);
  ty = _mm256_insertf128_ps(_mm256_castps128_ps256(fractionsV[0]), fractionsV[1], 1);
  return true;
}

inline __m256 PairAt(const float* first, const float* second) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(first)),
                              _mm_broadcast_ss(second), 1);
}

// Eight samples whose taps all lie on the picture: where they fall and their weights found
// eight at a time (the same operations as one at a time), then each sample's taps.
template <typename L, int N>
bool SampleEight(const CompositeSampleSpan& span, int32_t i) {
  alignas(32) int32_t x0[8];
  alignas(32) int32_t y0[8];
  __m256 tx;
  __m256 ty;
  if (!LocateEight<N>(span, i, x0, y0, tx, ty)) return false;
  const KWBitmap& s = *span.source;
  constexpr int32_t kBefore = N == 4 ? 1 : 0;
  const __m256 k = _mm256_set1_ps(1.0f / (L::kScale * L::kScale));
  float* out = span.out + int64_t{i} * 4;
  const auto row = [&](int32_t j) {
    return s.data + int64_t{y0[j] - kBefore} * s.rowBytes + int64_t{x0[j] - kBefore} * L::kBytes;
  };
  if constexpr (N == 2) {
    // (1 - tx) (1 - ty) k, tx (1 - ty) k, (1 - tx) ty k, tx ty k.
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 rx = _mm256_sub_ps(one, tx);
    const __m256 ry = _mm256_sub_ps(one, ty);
    alignas(32) float w[4][8];
    _mm256_store_ps(w[0], _mm256_mul_ps(_mm256_mul_ps(rx, ry), k));
    _mm256_store_ps(w[1], _mm256_mul_ps(_mm256_mul_ps(tx, ry), k));
    _mm256_store_ps(w[2], _mm256_mul_ps(_mm256_mul_ps(rx, ty), k));
    _mm256_store_ps(w[3], _mm256_mul_ps(_mm256_mul_ps(tx, ty), k));
    const auto sample = [&](int32_t j) {
      return BilinearHalves<L>(row(j), s.rowBytes, PairAt(&w[0][j], &w[1][j]),
                               PairAt(&w[2][j], &w[3][j]));
    };
    for (int32_t j = 0; j < 8; j += 2) StoreTwo(sample(j), sample(j + 1), out + 4 * j);
  } else {
    __m256 wx[4];
    __m256 wyv[4];
    CubicWeights8(tx, wx);
    CubicWeights8(ty, wyv);
    alignas(32) float w[4][8];
    alignas(32) float wy[4][8];
    for (int c = 0; c < 4; ++c) {
      _mm256_store_ps(w[c], _mm256_mul_ps(wx[c], k));
      _mm256_store_ps(wy[c], wyv[c]);
    }
    const auto sample = [&](int32_t j) {
      return BicubicHalves<L>(row(j), s.rowBytes, PairAt(&w[0][j], &w[1][j]),
                              PairAt(&w[2][j], &w[3][j]), &wy[0][j], 8);
    };
    for (int32_t j = 0; j < 8; j += 2) StoreTwo(sample(j), sample(j + 1), out + 4 * j);
  }
  return true;
}

template <typename L, int N>
void SampleSpan(const CompositeSampleSpan& span) {
  const KWBitmap& s = *span.source;
  constexpr int32_t kBefore = N == 4 ? 1 : 0;
  for (int32_t i = 0; i < span.count; ++i) {
    // Eight at a time where all their taps are on the picture.
    if (i % 8 == 0 && i + 8 <= span.count && SampleEight<L, N>(span, i)) {
      i += 7;
      continue;
    }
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
    const uint8_t* row = s.data + int64_t{y0} * s.rowBytes + int64_t{x0} * L::kBytes;
    if constexpr (N == 4)
      _mm_storeu_ps(out, Bicubic<L>(row, s.rowBytes, tx, ty));
    else
      _mm_storeu_ps(out, Bilinear<L>(row, s.rowBytes, tx, ty));
  }
}

// The Catmull-Rom curve at eight points, operation for operation as the reference has it.
inline __m256 CatmullRom8(__m256 x) {
  const __m256 d = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256 inner = _mm256_mul_ps(
      _mm256_sub_ps(d, one),
      _mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(1.5f), d), one), d),
                    one));
  const __m256 far = _mm256_sub_ps(two, d);
  const __m256 outer = _mm256_mul_ps(
      _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), _mm256_sub_ps(one, d)), far), far);
  const __m256 near = _mm256_cmp_ps(d, one, _CMP_LT_OQ);
  const __m256 within = _mm256_cmp_ps(d, two, _CMP_LT_OQ);
  return _mm256_blendv_ps(_mm256_and_ps(within, outer), inner, near);
}

// A row of a turned footprint's output-axis weights, eight a step (CompositeRowWeights).
void RowWeights(float x0, float px, float y0, float py, int32_t count, float* weights,
                float* sums) {
  const __m256 stepX = _mm256_set1_ps(px);
  const __m256 stepY = _mm256_set1_ps(py);
  const __m256 startX = _mm256_set1_ps(x0);
  const __m256 startY = _mm256_set1_ps(y0);
  __m256 j = _mm256_set_ps(7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f);
  const __m256 eight = _mm256_set1_ps(8.0f);
  const __m256 end = _mm256_set1_ps(static_cast<float>(count));
  __m256 sum = _mm256_loadu_ps(sums);
  for (int32_t i = 0; i < count; i += 8) {
    const __m256 x = _mm256_add_ps(startX, _mm256_mul_ps(stepX, j));
    const __m256 y = _mm256_add_ps(startY, _mm256_mul_ps(stepY, j));
    const __m256 w = _mm256_and_ps(_mm256_cmp_ps(j, end, _CMP_LT_OQ),
                                   _mm256_mul_ps(CatmullRom8(x), CatmullRom8(y)));
    _mm256_storeu_ps(weights + i, w);
    sum = _mm256_add_ps(sum, w);
    j = _mm256_add_ps(j, eight);
  }
  _mm256_storeu_ps(sums, sum);
}

inline float Total(__m256 lanes) {
  const __m128 four = Halves(lanes);
  const __m128 two = _mm_add_ps(four, _mm_movehl_ps(four, four));
  return _mm_cvtss_f32(_mm_add_ss(two, _mm_shuffle_ps(two, two, 1)));
}

// The most rows the block below takes.
constexpr int32_t kBlockRows = 16;

// A footprint with a turned part whose taps all lie in a block of at most eight columns (the
// common small turn of a layer shrunk a little) that is wholly on the picture: the block's
// rows weighed and summed eight taps at a time, without a row-by-row plan. Taps outside the
// footprint get weight 0 on either part. False (nothing written) when it does not apply.
template <typename L>
bool FootprintBlock(const KWBitmap& s, const CompositeFootprint& f, double u, double v,
                    float* out) {
  const double left = u - 0.5 - f.reachU;
  const double top = v - 0.5 - f.reachV;
  if (!(left > 0.0 && top > 0.0 && u + f.reachU + 8.0 < s.width &&
        v + f.reachV + 1.0 < s.height))
    return false;
  // The first column and row at or past left and top (both positive, so truncation floors).
  auto c0 = static_cast<int32_t>(left);
  auto r0 = static_cast<int32_t>(top);
  c0 += c0 < left ? 1 : 0;
  r0 += r0 < top ? 1 : 0;
  const auto columns = static_cast<int32_t>(u - 0.5 + f.reachU) - c0 + 1;
  const auto rows = static_cast<int32_t>(v - 0.5 + f.reachV) - r0 + 1;
  if (columns > 8 || rows > kBlockRows || columns <= 0 || rows <= 0 || c0 + 8 > s.width ||
      r0 + rows > s.height)
    return false;
  const __m256 j = _mm256_set_ps(7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f);
  const __m256 live = _mm256_cmp_ps(j, _mm256_set1_ps(static_cast<float>(columns)), _CMP_LT_OQ);
  // The layer-axis part: one row of column weights and a column of row weights.
  __m256 alongX = _mm256_setzero_ps();
  alignas(32) float alongY[kBlockRows] = {};
  float alongK = 0.0f;
  if (f.blend < 1.0) {
    const auto stepU = static_cast<float>(f.inverseU);
    alongX = _mm256_and_ps(
        live, CatmullRom8(_mm256_add_ps(
                  _mm256_set1_ps(static_cast<float>((c0 + 0.5 - u) * f.inverseU)),
                  _mm256_mul_ps(_mm256_set1_ps(stepU), j))));
    __m256 sumY = _mm256_setzero_ps();
    const auto stepV = static_cast<float>(f.inverseV);
    for (int32_t i = 0; i < rows; i += 8) {
      const __m256 at = _mm256_add_ps(j, _mm256_set1_ps(static_cast<float>(i)));
      const __m256 w = _mm256_and_ps(
          _mm256_cmp_ps(at, _mm256_set1_ps(static_cast<float>(rows)), _CMP_LT_OQ),
          CatmullRom8(_mm256_add_ps(
              _mm256_set1_ps(static_cast<float>((r0 + 0.5 - v) * f.inverseV)),
              _mm256_mul_ps(_mm256_set1_ps(stepV), at))));
      _mm256_store_ps(alongY + i, w);
      sumY = _mm256_add_ps(sumY, w);
    }
    alongK = static_cast<float>(1.0 - f.blend) / (Total(alongX) * Total(sumY));
  }
  // The output-axis part, row by row.
  const double* m = f.toOutput;
  const __m256 stepX = _mm256_set1_ps(static_cast<float>(m[0]));
  const __m256 stepY = _mm256_set1_ps(static_cast<float>(m[2]));
  const double du = c0 + 0.5 - u;
  __m256 turned[kBlockRows];
  __m256 sum = _mm256_setzero_ps();
  for (int32_t i = 0; i < rows; ++i) {
    const double dv = r0 + i + 0.5 - v;
    const __m256 x = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(m[0] * du + m[1] * dv)),
                                   _mm256_mul_ps(stepX, j));
    const __m256 y = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(m[2] * du + m[3] * dv)),
                                   _mm256_mul_ps(stepY, j));
    turned[i] = _mm256_and_ps(live, _mm256_mul_ps(CatmullRom8(x), CatmullRom8(y)));
    sum = _mm256_add_ps(sum, turned[i]);
  }
  const float total = Total(sum);
  const float turnedK = total > 0.0f ? static_cast<float>(f.blend) / total : 0.0f;
  // Both parts mixed, then the taps, four a step.
  constexpr float k = 1.0f / (L::kScale * L::kScale);
  const __m256 kt = _mm256_set1_ps(turnedK * k);
  const __m256 ka = _mm256_mul_ps(alongX, _mm256_set1_ps(alongK * k));
  const __m256i low0 = _mm256_set_epi32(1, 1, 1, 1, 0, 0, 0, 0);
  const __m256i low1 = _mm256_set_epi32(3, 3, 3, 3, 2, 2, 2, 2);
  const __m256i high0 = _mm256_set_epi32(5, 5, 5, 5, 4, 4, 4, 4);
  const __m256i high1 = _mm256_set_epi32(7, 7, 7, 7, 6, 6, 6, 6);
  __m256 acc = _mm256_setzero_ps();
  const uint8_t* p = s.data + int64_t{r0} * s.rowBytes + int64_t{c0} * L::kBytes;
  for (int32_t i = 0; i < rows; ++i, p += s.rowBytes) {
    const __m256 w = _mm256_add_ps(_mm256_mul_ps(kt, turned[i]),
                                   _mm256_mul_ps(ka, _mm256_set1_ps(alongY[i])));
    __m256 a;
    __m256 b;
    L::Quad(p, a, b);
    acc = _mm256_add_ps(acc, _mm256_add_ps(Weigh<L>(a, _mm256_permutevar8x32_ps(w, low0)),
                                           Weigh<L>(b, _mm256_permutevar8x32_ps(w, low1))));
    if (columns > 4) {
      L::Quad(p + 4 * L::kBytes, a, b);
      acc = _mm256_add_ps(acc, _mm256_add_ps(Weigh<L>(a, _mm256_permutevar8x32_ps(w, high0)),
                                             Weigh<L>(b, _mm256_permutevar8x32_ps(w, high1))));
    }
  }
  _mm_storeu_ps(out, Halves(acc));
  return true;
}

// A footprint with a turned part: the reference's taps and weights, two taps a vector (the
// odd last tap of a row in half of one, so that no load passes the row's last tap).
template <typename L>
void FootprintSpan(const CompositeSampleSpan& span) {
  const KWBitmap& s = *span.source;
  constexpr float k = 1.0f / (L::kScale * L::kScale);
  const __m256 scale = _mm256_set1_ps(k);
  const __m256i low0 = _mm256_set_epi32(1, 1, 1, 1, 0, 0, 0, 0);
  const __m256i low1 = _mm256_set_epi32(3, 3, 3, 3, 2, 2, 2, 2);
  thread_local CompositeFootprintTaps taps;
  for (int32_t i = 0; i < span.count; ++i) {
    if (FootprintBlock<L>(s, span.footprint, span.u + i * span.du, span.v + i * span.dv,
                          span.out + int64_t{i} * 4))
      continue;
    CompositeFootprintTurnedTaps(span.footprint, span.u + i * span.du, span.v + i * span.dv,
                                 s.width, s.height, taps, &RowWeights);
    __m256 sum = _mm256_setzero_ps();
    __m128 odd = _mm_setzero_ps();
    for (const CompositeFootprintTaps::Row& r : taps.rows) {
      const uint8_t* p = s.data + int64_t{r.y} * s.rowBytes + int64_t{r.x} * L::kBytes;
      const float* w = taps.weights.data() + r.offset;
      int32_t j = 0;
      for (; j + 4 <= r.count; j += 4, p += 4 * L::kBytes) {
        // Four weights, each spread over its tap's half.
        const __m256 four = _mm256_mul_ps(_mm256_castps128_ps256(_mm_loadu_ps(w + j)), scale);
        const __m256 spread = _mm256_permutevar8x32_ps(four, low0);
        const __m256 spread2 = _mm256_permutevar8x32_ps(four, low1);
        __m256 first;
        __m256 second;
        L::Quad(p, first, second);
        sum = _mm256_add_ps(sum,
                            _mm256_add_ps(Weigh<L>(first, spread), Weigh<L>(second, spread2)));
      }
      for (; j + 2 <= r.count; j += 2, p += 2 * L::kBytes)
        sum = _mm256_add_ps(sum, Weigh<L>(L::Pair(p), PairOf(w[j] * k, w[j + 1] * k)));
      if (j < r.count) {
        const __m128 tap = L::Single(p);
        const __m128 alpha = _mm_shuffle_ps(tap, tap, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 colour = _mm_blend_ps(tap, _mm_set1_ps(L::kScale), 0x8);
        odd = _mm_add_ps(odd, _mm_mul_ps(colour, _mm_mul_ps(alpha, _mm_set1_ps(w[j] * k))));
      }
    }
    _mm_storeu_ps(span.out + int64_t{i} * 4, _mm_add_ps(Halves(sum), odd));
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

void CompositeSampleRowAVX2(const CompositeSampleSpan& span) {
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
