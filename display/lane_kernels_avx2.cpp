// The AVX2 lane kernel: eight pixels a step, four to a register half. Only this file is
// compiled for AVX2 (see CMakeLists.txt), and only calls into it when KWCPUSupport reports
// AVX2. It uses no inline function of a shared header, so that no AVX2 copy of one can be
// picked for code that runs on other processors.

#include "display/lane_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

namespace {

// The overlay strength, held to 0 to 255 as the portable kernel holds it.
inline int32_t ClampK(int32_t k) { return k < 0 ? 0 : k > 255 ? 255 : k; }


struct Constants {
  __m256i color;
  __m256i k;
  __m256i full;
};

// Lane `Lane` of each pixel's four 16-bit lanes in all four.
template <int Lane>
inline __m256i BroadcastLane(__m256i lanes) {
  constexpr char lo = 2 * Lane;
  constexpr char hi = 2 * Lane + 1;
  constexpr char lo2 = lo + 8;
  constexpr char hi2 = hi + 8;
  return _mm256_shuffle_epi8(
      lanes, _mm256_setr_epi8(lo, hi, lo, hi, lo, hi, lo, hi, lo2, hi2, lo2, hi2, lo2, hi2, lo2,
                              hi2, lo, hi, lo, hi, lo, hi, lo, hi, lo2, hi2, lo2, hi2, lo2, hi2,
                              lo2, hi2));
}

// (x × a + (255 − a) × colour) >> 8 in every lane.
inline __m256i OverColor(__m256i x, __m256i a, const Constants& q) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(x, a),
                                            _mm256_mullo_epi16(_mm256_sub_epi16(q.full, a),
                                                               q.color)),
                           8);
}

// a, or 256 where a is 255: an opaque pixel's colour weighs whole, so it shows its own values.
inline __m256i Weight(__m256i a, const Constants& q) {
  return _mm256_sub_epi16(a, _mm256_cmpeq_epi16(a, q.full));
}

template <ZPLaneOperation Operation, int Channel>
inline __m256i Apply(__m256i c, const Constants& q) {
  const __m256i a = BroadcastLane<3>(c);
  if constexpr (Operation == zpLaneOverBlack) {
    return _mm256_srli_epi16(_mm256_mullo_epi16(c, Weight(a, q)), 8);
  } else if constexpr (Operation == zpLaneOverBackground) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(c, Weight(a, q)),
                         _mm256_mullo_epi16(_mm256_sub_epi16(q.full, a), q.color)),
        8);
  } else if constexpr (Operation == zpLaneCopy) {
    return c;
  } else if constexpr (Operation == zpLaneOverlay) {
    const __m256i f =
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(q.full, a), q.k), 8);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(c, _mm256_sub_epi16(q.full, f)),
                                              _mm256_mullo_epi16(q.color, f)),
                             8);
  } else if constexpr (Operation == zpLaneChannel) {
    return OverColor(BroadcastLane<2 - Channel>(c), a, q);
  } else if constexpr (Operation == zpLaneAlpha) {
    return a;
  } else {
    return _mm256_sub_epi16(q.full, a);
  }
}

// Eight pixels' bytes to eight display pixels' bytes (blue, green, red, alpha). The bytes are
// put in display order first, so the lanes come out in it; the lane operations treat the
// colour lanes alike, with the constants in the same order. Widening and packing both work
// within 128-bit halves, so the pixel order comes back unchanged. The operations without
// products give bytes that fit unchanged, so they are byte shuffles; the overlay works out its
// per-pixel strength before widening.
template <ZPLaneOperation Operation, int Channel>
inline __m256i Pixels(__m256i source, const Constants& q) {
  const __m256i ordered = _mm256_shuffle_epi8(
      source, _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3,
                               6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
  if constexpr (Operation == zpLaneCopy) {
    return ordered;
  } else if constexpr (Operation == zpLaneAlpha || Operation == zpLaneInvertedAlpha) {
    const __m256i alpha = _mm256_shuffle_epi8(
        source, _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3,
                                 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
    if constexpr (Operation == zpLaneAlpha)
      return alpha;
    else
      return _mm256_xor_si256(alpha, _mm256_set1_epi8(-1));
  } else if constexpr (Operation == zpLaneOverlay) {
    // f = ((255 − a) × k) >> 8 is the same in a pixel's four lanes: it is worked out once
    // per pixel, in the pixel's 32-bit lane ((255 − a) × k fits the low 16 bits, the high ones
    // stay 0), and spread to the lanes of each half by a byte shuffle.
    const __m256i inverse =
        _mm256_xor_si256(_mm256_srli_epi32(source, 24), _mm256_set1_epi32(255));
    const __m256i f = _mm256_srli_epi32(_mm256_mullo_epi16(inverse, q.k), 8);
    const __m256i fLow = _mm256_shuffle_epi8(
        f, _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1, 0, -1, 0, -1,
                            0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1));
    const __m256i fHigh = _mm256_shuffle_epi8(
        f, _mm256_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1, 8, -1, 8,
                            -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1));
    const __m256i zero = _mm256_setzero_si256();
    auto blend = [&q](__m256i c, __m256i strength) {
      return _mm256_srli_epi16(
          _mm256_add_epi16(_mm256_mullo_epi16(c, _mm256_sub_epi16(q.full, strength)),
                           _mm256_mullo_epi16(q.color, strength)),
          8);
    };
    return _mm256_packus_epi16(blend(_mm256_unpacklo_epi8(ordered, zero), fLow),
                               blend(_mm256_unpackhi_epi8(ordered, zero), fHigh));
  } else {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = Apply<Operation, Channel>(_mm256_unpacklo_epi8(ordered, zero), q);
    const __m256i high = Apply<Operation, Channel>(_mm256_unpackhi_epi8(ordered, zero), q);
    return _mm256_packus_epi16(low, high);
  }
}

// Eight 24-bit display pixels: each half's four pixels closed up to twelve bytes and stored
// as sixteen, the second half over the first one's spare four. The last four bytes written
// belong to the next two pixels, which the caller keeps inside the row.
inline void Store24(uint8_t* out, __m256i pixels) {
  const __m256i close = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i closed = _mm256_shuffle_epi8(pixels, close);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(closed));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(closed, 1));
}

template <int PixelBytes>
inline void Store(uint8_t* out, __m256i pixels) {
  if constexpr (PixelBytes == 4)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
  else
    Store24(out, pixels);
}

// A row read at one source pixel per display pixel: sixteen pixels (64 source bytes, one
// prefetch hint) a step as two independent eights, then eights. Returns the pixels drawn; the
// caller draws the rest.
template <ZPLaneOperation Operation, int Channel, int PixelBytes>
int32_t ContiguousRun(const uint8_t* source, int32_t count, uint8_t* display, const Constants& q) {
  // 24-bit steps write two pixels' worth of bytes past their eight.
  constexpr int32_t kSpill = PixelBytes == 4 ? 0 : 2;
  int32_t i = 0;
  for (; i + 16 + kSpill <= count; i += 16) {
    const uint8_t* first = source + size_t(i) * 4;
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(first) + 64),
                 _MM_HINT_NTA);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 32));
    uint8_t* out = display + size_t(i) * PixelBytes;
    Store<PixelBytes>(out, Pixels<Operation, Channel>(low, q));
    Store<PixelBytes>(out + 8 * PixelBytes, Pixels<Operation, Channel>(high, q));
  }
  for (; i + 8 + kSpill <= count; i += 8) {
    const uint8_t* first = source + size_t(i) * 4;
    if ((i & 8) == 0)
      _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(first) + 64),
                   _MM_HINT_NTA);
    Store<PixelBytes>(display + size_t(i) * PixelBytes,
                      Pixels<Operation, Channel>(
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)), q));
  }
  return i;
}

// A row zoomed in twice, from a position in the first half of a source pixel: each source
// pixel fills two display pixels, so its result is worked out once and put in both by
// permutes. Sixteen source pixels (64 bytes, one prefetch hint) make thirty-two display pixels
// a step, as two independent eights, then eights make sixteen. Returns the display pixels
// drawn (even); the caller draws the rest.
template <ZPLaneOperation Operation, int Channel, int PixelBytes>
int32_t DoubledRun(const uint8_t* source, int32_t count, uint8_t* display, const Constants& q) {
  // 24-bit steps write two pixels' worth of bytes past their sixteen.
  constexpr int32_t kSpill = PixelBytes == 4 ? 0 : 2;
  const __m256i firstFour = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i lastFour = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  auto put = [&](uint8_t* out, __m256i pixels) {
    Store<PixelBytes>(out, _mm256_permutevar8x32_epi32(pixels, firstFour));
    Store<PixelBytes>(out + 8 * PixelBytes, _mm256_permutevar8x32_epi32(pixels, lastFour));
  };
  int32_t i = 0;
  for (; i + 32 + kSpill <= count; i += 32) {
    const uint8_t* first = source + size_t(i / 2) * 4;
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(first) + 64),
                 _MM_HINT_NTA);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 32));
    uint8_t* out = display + size_t(i) * PixelBytes;
    put(out, Pixels<Operation, Channel>(low, q));
    put(out + 16 * PixelBytes, Pixels<Operation, Channel>(high, q));
  }
  for (; i + 16 + kSpill <= count; i += 16) {
    const uint8_t* first = source + size_t(i / 2) * 4;
    put(display + size_t(i) * PixelBytes,
        Pixels<Operation, Channel>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)),
                                   q));
  }
  return i;
}

template <ZPLaneOperation Operation, int Channel>
void Row(const uint8_t* sourceRow, uint32_t fx, uint32_t stepX, int32_t count, uint8_t* display,
         int32_t pixelBytes, const ZPLaneParams& params) {
  const uint32_t rgb = params.color;
  const short red = static_cast<short>(rgb >> 16 & 0xFF);
  const short green = static_cast<short>(rgb >> 8 & 0xFF);
  const short blue = static_cast<short>(rgb & 0xFF);
  const Constants q{_mm256_setr_epi16(blue, green, red, 0, blue, green, red, 0, blue, green, red,
                                      0, blue, green, red, 0),
                    _mm256_set1_epi16(static_cast<short>(ClampK(params.k))),
                    _mm256_set1_epi16(255)};
  if (stepX == 0x10000) {
    const uint8_t* first = sourceRow + size_t(fx >> 16) * 4;
    const int32_t drawn =
        pixelBytes == 4 ? ContiguousRun<Operation, Channel, 4>(first, count, display, q)
                        : ContiguousRun<Operation, Channel, 3>(first, count, display, q);
    if (drawn < count)
      LaneRowPortableZP(sourceRow, fx + uint32_t(drawn) * stepX, stepX, count - drawn,
                        display + size_t(drawn) * pixelBytes, pixelBytes, params);
    return;
  }
  if (stepX == 0x8000) {
    // Where the first position is in the second half of its source pixel, that pixel fills
    // the first display pixel alone.
    int32_t i = 0;
    if (count > 0 && (fx & 0xFFFF) >= 0x8000) {
      LaneRowPortableZP(sourceRow, fx, stepX, 1, display, pixelBytes, params);
      i = 1;
    }
    const uint8_t* first = sourceRow + size_t((fx + uint32_t(i) * stepX) >> 16) * 4;
    uint8_t* out = display + size_t(i) * pixelBytes;
    i += pixelBytes == 4 ? DoubledRun<Operation, Channel, 4>(first, count - i, out, q)
                         : DoubledRun<Operation, Channel, 3>(first, count - i, out, q);
    if (i < count)
      LaneRowPortableZP(sourceRow, fx + uint32_t(i) * stepX, stepX, count - i,
                        display + size_t(i) * pixelBytes, pixelBytes, params);
    return;
  }
  // 24-bit steps write two pixels' worth of bytes past their eight.
  const int32_t reach = pixelBytes == 4 ? 8 : 10;
  // Sampling positions of the eight pixels, advanced eight steps at a time; 32-bit wrapping
  // as the portable kernel's.
  __m256i positions = _mm256_add_epi32(
      _mm256_set1_epi32(static_cast<int>(fx)),
      _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                         _mm256_set1_epi32(static_cast<int>(stepX))));
  const __m256i advance = _mm256_set1_epi32(static_cast<int>(8 * stepX));
  // Zoomed in, eight samples lie within eight pixels from the first: one load and a permute
  // instead of a gather, where those eight pixels lie within the row's sampled pixels.
  const bool zoomedIn = stepX < 0x10000;
  // Zoomed out to a half, the samples are every other pixel from the first: positions advance
  // by whole pixels, so their fraction never carries.
  const bool halved = stepX == 0x20000;
  const uint32_t lastPixel = count > 0 ? (fx + uint32_t(count - 1) * stepX) >> 16 : 0;
  int32_t i = 0;
  for (; i + reach <= count;
       i += 8, fx += 8 * stepX, positions = _mm256_add_epi32(positions, advance)) {
    const uint8_t* first = sourceRow + size_t(fx >> 16) * 4;
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(first) + 64),
                 _MM_HINT_NTA);
    const __m256i indices = _mm256_srli_epi32(positions, 16);
    __m256i source;
    if (zoomedIn && (fx >> 16) + 7 <= lastPixel) {
      source = _mm256_permutevar8x32_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)),
          _mm256_sub_epi32(indices, _mm256_set1_epi32(static_cast<int>(fx >> 16))));
    } else if (halved && (fx >> 16) + 15 <= lastPixel) {
      // Every other pixel of the next sixteen: two loads and the even words of each, where a
      // gather costs several times as much on some processors.
      const __m256 low = _mm256_loadu_ps(reinterpret_cast<const float*>(first));
      const __m256 high = _mm256_loadu_ps(reinterpret_cast<const float*>(first + 32));
      source = _mm256_permute4x64_epi64(
          _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
          _MM_SHUFFLE(3, 1, 2, 0));
    } else {
      source = _mm256_i32gather_epi32(reinterpret_cast<const int*>(sourceRow), indices, 4);
    }
    const __m256i pixels = Pixels<Operation, Channel>(source, q);
    uint8_t* out = display + size_t(i) * pixelBytes;
    if (pixelBytes == 4)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
    else
      Store24(out, pixels);
  }
  if (i < count)
    LaneRowPortableZP(sourceRow, fx, stepX, count - i, display + size_t(i) * pixelBytes,
                      pixelBytes, params);
}

}  // namespace

void LaneRowAVX2ZP(const uint8_t* sourceRow, uint32_t fx, uint32_t stepX, int32_t count,
                   uint8_t* display, int32_t pixelBytes, const ZPLaneParams& params) {
  switch (params.operation) {
  case zpLaneOverBlack:
    return Row<zpLaneOverBlack, 0>(sourceRow, fx, stepX, count, display, pixelBytes, params);
  case zpLaneOverBackground:
    return Row<zpLaneOverBackground, 0>(sourceRow, fx, stepX, count, display, pixelBytes, params);
  case zpLaneCopy:
    return Row<zpLaneCopy, 0>(sourceRow, fx, stepX, count, display, pixelBytes, params);
  case zpLaneOverlay:
    return Row<zpLaneOverlay, 0>(sourceRow, fx, stepX, count, display, pixelBytes, params);
  case zpLaneChannel:
    if (params.channel == 1)
      return Row<zpLaneChannel, 1>(sourceRow, fx, stepX, count, display, pixelBytes, params);
    if (params.channel == 2)
      return Row<zpLaneChannel, 2>(sourceRow, fx, stepX, count, display, pixelBytes, params);
    return Row<zpLaneChannel, 0>(sourceRow, fx, stepX, count, display, pixelBytes, params);
  case zpLaneAlpha:
    return Row<zpLaneAlpha, 0>(sourceRow, fx, stepX, count, display, pixelBytes, params);
  case zpLaneInvertedAlpha:
    return Row<zpLaneInvertedAlpha, 0>(sourceRow, fx, stepX, count, display, pixelBytes, params);
  }
}

#endif
