#include "display/histogram.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/kw/fork.h"
#include "platform/kw/packed_pixel.h"

namespace {

// Bands of a fork: a whole number of them per thread that counts, so that on idle processors
// every thread counts as many rows and none is left counting one last band alone (34 bands
// over 8 threads kept two of them at it while six waited); several per thread, so that a
// thread that loses its processor to other work holds up no more than a band. Never fewer
// rows per band than make the join worth it.
constexpr int32_t kBandsPerThread = 4;
constexpr int32_t kMinRowsPerBand = 16;

// Sub-histograms a band counts into, pixel by pixel in turn: equal neighbouring values then
// land in different counters, so an increment does not wait for the one before it. Each holds
// red, green and blue counts one after the other. The byte layouts count into two (one
// increment's wait is then hidden behind the other pixel's three), the others into four.
constexpr int32_t kSets = 4;
constexpr int32_t kSetSize = 3 * kHistoBins;

// Counts two pixels whose bins are the bytes of `bins` (red, green, blue, unused, twice).
inline void CountTwo(uint64_t bins, uint32_t* first, uint32_t* second) {
  ++first[bins & 0xff];
  ++first[kHistoBins + ((bins >> 8) & 0xff)];
  ++first[2 * kHistoBins + ((bins >> 16) & 0xff)];
  ++second[(bins >> 32) & 0xff];
  ++second[kHistoBins + ((bins >> 40) & 0xff)];
  ++second[2 * kHistoBins + ((bins >> 48) & 0xff)];
}

// Counts four pixels whose bins are the 16 bytes at `bins`, one pixel per set.
inline void CountFour(const uint8_t* bins, uint32_t* sets) {
  uint64_t low, high;
  std::memcpy(&low, bins, 8);
  std::memcpy(&high, bins + 8, 8);
  CountTwo(low, sets, sets + kSetSize);
  CountTwo(high, sets + 2 * kSetSize, sets + 3 * kSetSize);
}

// Whether a layout's bins of four pixels come from FourBins.
template <class Buffer>
constexpr bool kHasFourBins =
#if defined(__SSE2__)
    Buffer::kType == kwBitmapRGBAFloat;
#else
    false;
#endif

// The bins of four pixels (kHasFourBins layouts) as 16 bytes: red, green, blue, alpha of
// each pixel in turn.
template <class Buffer>
inline void FourBins(const uint8_t* pixel, uint8_t* bins) {
#if defined(__SSE2__)
  if constexpr (Buffer::kType == kwBitmapRGBAFloat) {
    // v × 255 + 0.5 truncated, as the scalar form: the maximum against 0 comes first and
    // answers its second operand for NaN, so NaN lands in bin 0; the clamp before the
    // conversion keeps it defined for any value.
    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const __m128 zero = _mm_setzero_ps();
    __m128i words[4];
    for (int32_t i = 0; i < 4; ++i) {
      __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(pixel + 16 * i));
      v = _mm_add_ps(_mm_mul_ps(v, scale), half);
      v = _mm_min_ps(_mm_max_ps(v, zero), scale);
      words[i] = _mm_cvttps_epi32(v);
    }
    const __m128i low = _mm_packs_epi32(words[0], words[1]);
    const __m128i high = _mm_packs_epi32(words[2], words[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bins), _mm_packus_epi16(low, high));
  }
#endif
  static_cast<void>(pixel);
  static_cast<void>(bins);
}

template <class Buffer>
inline void CountPixel(const uint8_t* pixel, uint32_t* r, uint32_t* g, uint32_t* b) {
  if constexpr (Buffer::kType == kwBitmapRGBA8) {
    ++r[pixel[0]];
    ++g[pixel[1]];
    ++b[pixel[2]];
  } else if constexpr (Buffer::kType == kwBitmapRGBA10 || Buffer::kType == kwBitmapRGBA12) {
    constexpr int bits = Buffer::kType == kwBitmapRGBA10 ? 10 : 12;
    constexpr int shift = bits - 8;
    uint32_t c[4];
    UnpackPixelKW(pixel, bits, c);
    ++r[c[0] >> shift];
    ++g[c[1] >> shift];
    ++b[c[2] >> shift];
  } else if constexpr (Buffer::kType == kwBitmapRGBA16) {
    // Little-endian words: the high byte is the bin.
    ++r[pixel[1]];
    ++g[pixel[3]];
    ++b[pixel[5]];
  } else {
    float c[3];
    std::memcpy(c, pixel, sizeof c);
    uint32_t* bins[3] = {r, g, b};
    for (int32_t i = 0; i < 3; ++i) {
      // Written without branches: the first comparison is false for NaN, which therefore
      // lands in bin 0, and clamping before the conversion keeps it defined for any value.
      float scaled = c[i] * 255.0f + 0.5f;
      scaled = scaled > 0.0f ? scaled : 0.0f;
      scaled = scaled < 255.0f ? scaled : 255.0f;
      ++bins[i][static_cast<int32_t>(scaled)];
    }
  }
}

}  // namespace

template <class Buffer, class Pixel, class T>
void CalcHisto<Buffer, Pixel, T>::CountRows(const KWBitmap* bitmap, int32_t y0, int32_t y1,
                                            uint32_t* counts) {
  // Only the sets a layout counts into are cleared and summed: a band is short, and clearing
  // 12 KB it never reads costs a tenth of counting it.
  constexpr int32_t used = kHasFourBins<Buffer> ? 4 : 2;
  static_assert(used <= kSets);
  alignas(64) std::array<uint32_t, kSets * kSetSize> sets;
  std::fill_n(sets.data(), used * kSetSize, 0u);
  uint32_t* set = sets.data();
  const int32_t width = bitmap->width;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* pixel = bitmap->data + static_cast<ptrdiff_t>(y) * bitmap->rowBytes;
    int32_t x = 0;
    if constexpr (Buffer::kType == kwBitmapRGBA8 || Buffer::kType == kwBitmapRGBA16) {
      // The bins are bytes of the pixels as they stand (8 bits, or the high byte of each
      // little-endian 16-bit word), each read where it lies: a byte load costs less than
      // taking the byte out of a wider word.
      constexpr int32_t b = Buffer::kType == kwBitmapRGBA8 ? 4 : 8;
      constexpr int32_t c = Buffer::kType == kwBitmapRGBA8 ? 0 : 1;
      constexpr int32_t w = b / 4;
      uint32_t* const s0 = set;
      uint32_t* const s1 = set + kSetSize;
      // Random bins measure the same with one set, while a flat frame with one waits for
      // every increment; with two, both run at the pace of the loads and stores.
      for (; x + 4 <= width; x += 4, pixel += 4 * b) {
        ++s0[pixel[c]];
        ++s0[kHistoBins + pixel[c + w]];
        ++s0[2 * kHistoBins + pixel[c + 2 * w]];
        ++s1[pixel[b + c]];
        ++s1[kHistoBins + pixel[b + c + w]];
        ++s1[2 * kHistoBins + pixel[b + c + 2 * w]];
        ++s0[pixel[2 * b + c]];
        ++s0[kHistoBins + pixel[2 * b + c + w]];
        ++s0[2 * kHistoBins + pixel[2 * b + c + 2 * w]];
        ++s1[pixel[3 * b + c]];
        ++s1[kHistoBins + pixel[3 * b + c + w]];
        ++s1[2 * kHistoBins + pixel[3 * b + c + 2 * w]];
      }
    } else {
      if constexpr (kHasFourBins<Buffer>) {
        alignas(16) uint8_t bins[16];
        for (; x + 4 <= width; x += 4, pixel += 4 * Buffer::kBytes) {
          FourBins<Buffer>(pixel, bins);
          CountFour(bins, set);
        }
      } else {
        for (; x + 1 < width; x += 2, pixel += 2 * Buffer::kBytes) {
          CountPixel<Buffer>(pixel, set, set + kHistoBins, set + 2 * kHistoBins);
          CountPixel<Buffer>(pixel + Buffer::kBytes, set + kSetSize,
                             set + kSetSize + kHistoBins, set + kSetSize + 2 * kHistoBins);
        }
      }
    }
    for (; x < width; ++x, pixel += Buffer::kBytes)
      CountPixel<Buffer>(pixel, set, set + kHistoBins, set + 2 * kHistoBins);
  }
  for (int32_t i = 0; i < kSetSize; ++i) {
    uint32_t sum = sets[i] + sets[kSetSize + i];
    if constexpr (used == 4) sum += sets[2 * kSetSize + i] + sets[3 * kSetSize + i];
    counts[i] += sum;
  }
}

template <class Buffer, class Pixel, class T>
void CalcHisto<Buffer, Pixel, T>::Calc(const KWBitmap* bitmap, uint32_t* red, uint32_t* green,
                                       uint32_t* blue) const {
  std::fill_n(red, kHistoBins, 0u);
  std::fill_n(green, kHistoBins, 0u);
  std::fill_n(blue, kHistoBins, 0u);
  if (!bitmap || !bitmap->data || bitmap->type != Buffer::kType || bitmap->width < 1 ||
      bitmap->height < 1)
    return;
  KWWorkerPool& pool = KWWorkerPool::Instance();
  const int32_t threads = pool.IsSerial() ? 1 : pool.Threads() + 1;
  const int32_t bands =
      std::clamp(bitmap->height / kMinRowsPerBand, 1, threads * kBandsPerThread);
  // Each band counts on its own stack and adds its sums to the total once, under a lock: the
  // bands share nothing while they count, and no call allocates.
  std::array<uint32_t, kSetSize> total{};
  std::mutex merge;
  const int32_t height = bitmap->height;
  pool.Run(bands, [&](int32_t band, int32_t count) {
    const int32_t y0 = static_cast<int32_t>(int64_t{height} * band / count);
    const int32_t y1 = static_cast<int32_t>(int64_t{height} * (band + 1) / count);
    std::array<uint32_t, kSetSize> own{};
    CountRows(bitmap, y0, y1, own.data());
    std::lock_guard<std::mutex> lock(merge);
    for (int32_t i = 0; i < kSetSize; ++i) total[i] += own[i];
  });
  std::copy_n(total.data(), kHistoBins, red);
  std::copy_n(total.data() + kHistoBins, kHistoBins, green);
  std::copy_n(total.data() + 2 * kHistoBins, kHistoBins, blue);
}

template class CalcHisto<KWBufferRGBA8, KWPixel<unsigned char, 255, 8, 4, 0, 0, 0, 0>,
                         unsigned short>;
template class CalcHisto<KWBufferRGBA10, KWPixel<unsigned short, 1023, 10, 5, 6, 4, 2, 0>,
                         unsigned short>;
template class CalcHisto<KWBufferRGBA12, KWPixel<unsigned short, 4095, 12, 6, 4, 0, 4, 0>,
                         unsigned short>;
template class CalcHisto<KWBufferRGBA16, KWPixel<unsigned short, 65535, 16, 8, 0, 0, 0, 0>,
                         unsigned short>;
template class CalcHisto<KWBufferRGBAFloat, KWPixel<float, -1, 32, 16, 0, 0, 0, 0>, float>;

const CalcHistoBase* GetCalcHistoZP(int32_t bitmapType) {
  // The counters hold no state, so one of each serves every caller.
  static const CalcHisto8 h8;
  static const CalcHisto10 h10;
  static const CalcHisto12 h12;
  static const CalcHisto16 h16;
  static const CalcHistoFloat hf;
  switch (bitmapType) {
  case kwBitmapRGBA8:
    return &h8;
  case kwBitmapRGBA10:
    return &h10;
  case kwBitmapRGBA12:
    return &h12;
  case kwBitmapRGBA16:
    return &h16;
  case kwBitmapRGBAFloat:
    return &hf;
  default:
    return nullptr;
  }
}

uint32_t HistogramScaleZP(const uint32_t* red, const uint32_t* green, const uint32_t* blue) {
  uint32_t running = 0;
  uint32_t scale = 0;
  for (const uint32_t* counts : {red, green, blue})
    for (int32_t i = 0; i < kHistoBins; ++i) {
      if (counts[i] >= running)
        running = counts[i];
      else if (counts[i] > scale)
        scale = counts[i];
    }
  return scale;
}
