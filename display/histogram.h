#pragma once

#include <cstdint>
#include <memory>

#include "display/display_renderer.h"
#include "platform/kw/bitmap.h"

// Levels per channel of a histogram: every depth is counted into 256 bins.
inline constexpr int32_t kHistoBins = 256;

// A pixel layout as the histogram reads it: the component type, the largest value (−1 for
// floats), the bits of a component and the packing words of the layout. Only Component and
// Maximum are read here; the rest names the layout.
template <class T, int32_t Max, int32_t Bits, int32_t Size, int32_t P0, int32_t P1, int32_t P2,
          int32_t P3>
struct KWPixel {
  using Component = T;
  static constexpr int32_t kMaximum = Max;
  static constexpr int32_t kBits = Bits;
};

// Counts the red, green and blue levels of a bitmap; alpha is not counted.
class CalcHistoBase {
 public:
  virtual ~CalcHistoBase() = default;
  // Clears the three arrays of kHistoBins counts, then counts every pixel of the bitmap.
  // A null bitmap, one without pixels or one of another layout leaves the arrays cleared.
  virtual void Calc(const KWBitmap* bitmap, uint32_t* red, uint32_t* green,
                    uint32_t* blue) const = 0;
};

// One layout's counter. The bin of a component v is v for 8 bits, v >> 2, v >> 4 and v >> 8
// for 10, 12 and 16 bits (the shift is log2(maximum / 255) truncated), and round(v × 255)
// clamped to 0..255 for floats (NaN counts in bin 0). The rows are split into bands counted
// over the worker pool, each band into counts of its own that are summed at the end.
template <class Buffer, class Pixel, class T>
class CalcHisto : public CalcHistoBase {
 public:
  void Calc(const KWBitmap* bitmap, uint32_t* red, uint32_t* green,
            uint32_t* blue) const override;
  // Adds rows y0..y1 − 1 of a bitmap of this layout to the counts (768 of them: red, green,
  // blue), without clearing them first.
  static void CountRows(const KWBitmap* bitmap, int32_t y0, int32_t y1, uint32_t* counts);
};

using CalcHisto8 =
    CalcHisto<KWBufferRGBA8, KWPixel<unsigned char, 255, 8, 4, 0, 0, 0, 0>, unsigned short>;
using CalcHisto10 =
    CalcHisto<KWBufferRGBA10, KWPixel<unsigned short, 1023, 10, 5, 6, 4, 2, 0>, unsigned short>;
using CalcHisto12 =
    CalcHisto<KWBufferRGBA12, KWPixel<unsigned short, 4095, 12, 6, 4, 0, 4, 0>, unsigned short>;
using CalcHisto16 =
    CalcHisto<KWBufferRGBA16, KWPixel<unsigned short, 65535, 16, 8, 0, 0, 0, 0>, unsigned short>;
using CalcHistoFloat = CalcHisto<KWBufferRGBAFloat, KWPixel<float, -1, 32, 16, 0, 0, 0, 0>, float>;

extern template class CalcHisto<KWBufferRGBA8, KWPixel<unsigned char, 255, 8, 4, 0, 0, 0, 0>,
                                unsigned short>;
extern template class CalcHisto<KWBufferRGBA10,
                                KWPixel<unsigned short, 1023, 10, 5, 6, 4, 2, 0>, unsigned short>;
extern template class CalcHisto<KWBufferRGBA12,
                                KWPixel<unsigned short, 4095, 12, 6, 4, 0, 4, 0>, unsigned short>;
extern template class CalcHisto<KWBufferRGBA16,
                                KWPixel<unsigned short, 65535, 16, 8, 0, 0, 0, 0>, unsigned short>;
extern template class CalcHisto<KWBufferRGBAFloat, KWPixel<float, -1, 32, 16, 0, 0, 0, 0>, float>;

// The counter of a bitmap type (1 to 5); null for another type.
const CalcHistoBase* GetCalcHistoZP(int32_t bitmapType);

// The scale of the LUT editor's histogram: the 768 counts red 0..255, green 0..255, blue
// 0..255 are scanned with a running maximum that starts at 0 and carries over between the
// colours; a count at or above it becomes the new maximum, any other count raises the scale to
// itself when larger. So the scale is the largest count that follows a larger one: a single
// spike (a flat black frame) does not squash every other bar.
uint32_t HistogramScaleZP(const uint32_t* red, const uint32_t* green, const uint32_t* blue);
