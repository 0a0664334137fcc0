#include "display/histogram.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/kw/fork.h"
#include "platform/kw/packed_pixel.h"

namespace {

// Rows per band of a fork: enough work per band that the join does not dominate.
constexpr int32_t kRowsPerBand = 32;
constexpr int32_t kMaxBands = 64;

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
  // Neighbouring pixels alternate between two sets of counts, so that a run of equal values
  // does not make every increment wait for the one before.
  std::array<uint32_t, 6 * kHistoBins> sets{};
  uint32_t* a = sets.data();
  uint32_t* b = sets.data() + 3 * kHistoBins;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* pixel = bitmap->data + y * bitmap->rowBytes;
    int32_t x = 0;
    for (; x + 1 < bitmap->width; x += 2, pixel += 2 * Buffer::kBytes) {
      CountPixel<Buffer>(pixel, a, a + kHistoBins, a + 2 * kHistoBins);
      CountPixel<Buffer>(pixel + Buffer::kBytes, b, b + kHistoBins, b + 2 * kHistoBins);
    }
    if (x < bitmap->width)
      CountPixel<Buffer>(pixel, a, a + kHistoBins, a + 2 * kHistoBins);
  }
  for (int32_t i = 0; i < 3 * kHistoBins; ++i) counts[i] += a[i] + b[i];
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
  const int32_t bands =
      std::clamp((bitmap->height + kRowsPerBand - 1) / kRowsPerBand, 1, kMaxBands);
  // Each band counts into its own array, so the bands share nothing while they run.
  std::vector<std::array<uint32_t, 3 * kHistoBins>> partial(static_cast<size_t>(bands));
  for (auto& counts : partial) counts.fill(0);
  const int32_t height = bitmap->height;
  KWWorkerPool::Instance().Run(bands, [&](int32_t band, int32_t count) {
    const int32_t y0 = static_cast<int32_t>(int64_t{height} * band / count);
    const int32_t y1 = static_cast<int32_t>(int64_t{height} * (band + 1) / count);
    CountRows(bitmap, y0, y1, partial[static_cast<size_t>(band)].data());
  });
  for (const auto& counts : partial)
    for (int32_t i = 0; i < kHistoBins; ++i) {
      red[i] += counts[i];
      green[i] += counts[kHistoBins + i];
      blue[i] += counts[2 * kHistoBins + i];
    }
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
