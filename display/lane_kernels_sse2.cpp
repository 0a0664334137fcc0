// The SSE2 lane kernel: four pixels a step, each pixel four 16-bit lanes, two pixels to a
// register. SSE2 is the x86-64 baseline, so this file needs no extra compiler flag.

#include "display/lane_kernels.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstring>

namespace {

// The overlay strength, held to 0 to 255 as the portable kernel holds it.
inline int32_t ClampK(int32_t k) { return k < 0 ? 0 : k > 255 ? 255 : k; }

// Lanes (red, green, blue, alpha) of two pixels to (blue, green, red, alpha).
constexpr int kToBGRA = _MM_SHUFFLE(3, 0, 1, 2);

struct Constants {
  __m128i color;
  __m128i k;
  __m128i full;
};

template <int Lane>
inline __m128i BroadcastLane(__m128i lanes) {
  constexpr int kAll = _MM_SHUFFLE(Lane, Lane, Lane, Lane);
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, kAll), kAll);
}

// (x × a + (255 − a) × colour) >> 8 in every lane.
inline __m128i OverColor(__m128i x, __m128i a, const Constants& q) {
  return _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_mullo_epi16(_mm_sub_epi16(q.full, a), q.color)), 8);
}

// a, or 256 where a is 255: an opaque pixel's colour weighs whole, so it shows its own values.
inline __m128i Weight(__m128i a, const Constants& q) {
  return _mm_sub_epi16(a, _mm_cmpeq_epi16(a, q.full));
}

template <ZPLaneOperation Operation, int Channel>
inline __m128i Apply(__m128i c, const Constants& q) {
  const __m128i a = BroadcastLane<3>(c);
  if constexpr (Operation == zpLaneOverBlack) {
    return _mm_srli_epi16(_mm_mullo_epi16(c, Weight(a, q)), 8);
  } else if constexpr (Operation == zpLaneOverBackground) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(c, Weight(a, q)),
                                        _mm_mullo_epi16(_mm_sub_epi16(q.full, a), q.color)),
                          8);
  } else if constexpr (Operation == zpLaneCopy) {
    return c;
  } else if constexpr (Operation == zpLaneOverlay) {
    const __m128i f = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(q.full, a), q.k), 8);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(c, _mm_sub_epi16(q.full, f)),
                                        _mm_mullo_epi16(q.color, f)),
                          8);
  } else if constexpr (Operation == zpLaneChannel) {
    return OverColor(BroadcastLane<Channel>(c), a, q);
  } else if constexpr (Operation == zpLaneAlpha) {
    return a;
  } else {
    return _mm_sub_epi16(q.full, a);
  }
}

// Four pixels' bytes to four display pixels' bytes (blue, green, red, alpha).
template <ZPLaneOperation Operation, int Channel>
inline __m128i Pixels(__m128i source, const Constants& q) {
  const __m128i zero = _mm_setzero_si128();
  __m128i low = Apply<Operation, Channel>(_mm_unpacklo_epi8(source, zero), q);
  __m128i high = Apply<Operation, Channel>(_mm_unpackhi_epi8(source, zero), q);
  low = _mm_shufflehi_epi16(_mm_shufflelo_epi16(low, kToBGRA), kToBGRA);
  high = _mm_shufflehi_epi16(_mm_shufflelo_epi16(high, kToBGRA), kToBGRA);
  return _mm_packus_epi16(low, high);
}

inline uint32_t Word(const uint8_t* row, uint32_t fx) {
  uint32_t word;
  std::memcpy(&word, row + size_t(fx >> 16) * 4, 4);
  return word;
}

// Four display pixels stored as four overlapping words, three bytes apart: each word's
// fourth byte is overwritten by the next pixel, so the caller keeps the row's last pixel.
inline void Store24(uint8_t* out, __m128i pixels) {
  for (int32_t j = 0; j < 4; ++j, pixels = _mm_srli_si128(pixels, 4)) {
    const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(pixels));
    std::memcpy(out + 3 * j, &word, 4);
  }
}

// A row zoomed in twice, from a position in the first half of a source pixel: each source
// pixel fills two display pixels, so four source pixels' results are worked out once and
// interleaved with themselves into eight display pixels a step. Returns the display pixels
// drawn (even); the caller draws the rest.
template <ZPLaneOperation Operation, int Channel>
int32_t DoubledRun(const uint8_t* source, int32_t count, uint8_t* display, int32_t pixelBytes,
                   const Constants& q) {
  // On 24-bit displays a step writes one byte past its last pixel.
  const int32_t reach = pixelBytes == 4 ? 8 : 9;
  int32_t i = 0;
  for (; i + reach <= count; i += 8) {
    const uint8_t* first = source + size_t(i / 2) * 4;
    if ((i & 8) == 0)
      _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(first) + 64),
                   _MM_HINT_NTA);
    const __m128i pixels =
        Pixels<Operation, Channel>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)), q);
    const __m128i low = _mm_unpacklo_epi32(pixels, pixels);
    const __m128i high = _mm_unpackhi_epi32(pixels, pixels);
    uint8_t* out = display + size_t(i) * pixelBytes;
    if (pixelBytes == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), high);
    } else {
      Store24(out, low);
      Store24(out + 12, high);
    }
  }
  return i;
}

template <ZPLaneOperation Operation, int Channel>
void Row(const uint8_t* sourceRow, uint32_t fx, uint32_t stepX, int32_t count, uint8_t* display,
         int32_t pixelBytes, const ZPLaneParams& params) {
  const uint32_t rgb = params.color;
  const Constants q{
      _mm_set_epi16(0, short(rgb & 0xFF), short(rgb >> 8 & 0xFF), short(rgb >> 16 & 0xFF), 0,
                    short(rgb & 0xFF), short(rgb >> 8 & 0xFF), short(rgb >> 16 & 0xFF)),
      _mm_set1_epi16(static_cast<short>(ClampK(params.k))), _mm_set1_epi16(255)};
  if (stepX == 0x8000) {
    // Where the first position is in the second half of its source pixel, that pixel fills
    // the first display pixel alone.
    int32_t i = 0;
    if (count > 0 && (fx & 0xFFFF) >= 0x8000) {
      LaneRowPortableZP(sourceRow, fx, stepX, 1, display, pixelBytes, params);
      i = 1;
    }
    i += DoubledRun<Operation, Channel>(sourceRow + size_t((fx + uint32_t(i) * stepX) >> 16) * 4,
                                        count - i, display + size_t(i) * pixelBytes, pixelBytes,
                                        q);
    if (i < count)
      LaneRowPortableZP(sourceRow, fx + uint32_t(i) * stepX, stepX, count - i,
                        display + size_t(i) * pixelBytes, pixelBytes, params);
    return;
  }
  // On 24-bit displays a step writes one byte past its last pixel, which must not be the
  // row's last.
  const int32_t reach = pixelBytes == 4 ? 4 : 5;
  const bool contiguous = stepX == 0x10000;
  int32_t i = 0;
  for (; i + reach <= count; i += 4, fx += 4 * stepX) {
    const uint8_t* first = sourceRow + size_t(fx >> 16) * 4;
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(first) + 64),
                 _MM_HINT_NTA);
    const __m128i source =
        contiguous ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(first))
                   : _mm_set_epi32(static_cast<int>(Word(sourceRow, fx + 3 * stepX)),
                                   static_cast<int>(Word(sourceRow, fx + 2 * stepX)),
                                   static_cast<int>(Word(sourceRow, fx + stepX)),
                                   static_cast<int>(Word(sourceRow, fx)));
    const __m128i pixels = Pixels<Operation, Channel>(source, q);
    uint8_t* out = display + size_t(i) * pixelBytes;
    if (pixelBytes == 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
    else
      Store24(out, pixels);
  }
  if (i < count)
    LaneRowPortableZP(sourceRow, fx, stepX, count - i, display + size_t(i) * pixelBytes,
                      pixelBytes, params);
}

}  // namespace

void LaneRowSSE2ZP(const uint8_t* sourceRow, uint32_t fx, uint32_t stepX, int32_t count,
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
