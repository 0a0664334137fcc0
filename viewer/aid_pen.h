#pragma once

#include <cstdint>
#include <cstring>

#include "platform/kw/native_bitmap.h"

// A colour packed once for a display bitmap's depth, written pixel by pixel without the
// per-call dispatch of SetNativePixelKW (the view aids write whole columns of a 1080p display
// per redraw). Stores what SetNativePixelKW stores: the top 5 bits of each component at 16
// bits, blue, green, red at 24 and 32 bits (the fourth byte left alone), the low byte at 8.
class ZPAidPen {
 public:
  ZPAidPen(const KWNativeBitmap* bitmap, uint32_t rgb)
      : bytes_(bitmap->depth / 8),
        red_(static_cast<uint8_t>(rgb >> 16)),
        green_(static_cast<uint8_t>(rgb >> 8)),
        blue_(static_cast<uint8_t>(rgb)),
        word_(static_cast<uint16_t>((rgb >> 19 & 0x1F) << 10 | (rgb >> 11 & 0x1F) << 5 |
                                    (rgb >> 3 & 0x1F))) {}

  // (x, y) must lie inside the bitmap.
  void Put(KWNativeBitmap* bitmap, int32_t x, int32_t y) const {
    uint8_t* p = NativePixelAddressKW(bitmap, x, y);
    switch (bytes_) {
      case 1: p[0] = blue_; break;
      case 2:
        p[0] = static_cast<uint8_t>(word_);
        p[1] = static_cast<uint8_t>(word_ >> 8);
        break;
      default:
        p[0] = blue_;
        p[1] = green_;
        p[2] = red_;
        break;
    }
  }
  // Every `step`-th pixel of row y from x0 up to, not including, x1 (inside the bitmap). The
  // depth is dispatched once per run, not per pixel.
  void PutRow(KWNativeBitmap* bitmap, int32_t y, int32_t x0, int32_t x1, int32_t step) const {
    if (x0 >= x1)
      return;
    uint8_t* row = NativePixelAddressKW(bitmap, 0, y);
    switch (bytes_) {
      case 4: Run<4>(row, x0, x1, step); break;
      case 3: Run<3>(row, x0, x1, step); break;
      case 2: Run<2>(row, x0, x1, step); break;
      default: Run<1>(row, x0, x1, step); break;
    }
  }
  int32_t Bytes() const { return bytes_; }
  bool operator==(const ZPAidPen&) const = default;
  // Stores the pen at `p`, for a bitmap of B bytes a pixel (B as Bytes() answers).
  template <int B>
  void Store(uint8_t* p) const {
    if constexpr (B == 1) {
      p[0] = blue_;
    } else if constexpr (B == 2) {
      p[0] = static_cast<uint8_t>(word_);
      p[1] = static_cast<uint8_t>(word_ >> 8);
    } else if constexpr (B == 4) {
      // One read and one write of the whole pixel, its fourth byte kept.
      uint32_t pixel;
      std::memcpy(&pixel, p, 4);
      pixel = (pixel & 0xFF000000u) | uint32_t{red_} << 16 | uint32_t{green_} << 8 | blue_;
      std::memcpy(p, &pixel, 4);
    } else {
      p[0] = blue_;
      p[1] = green_;
      p[2] = red_;
    }
  }
  // Checks the bounds first.
  void PutClipped(KWNativeBitmap* bitmap, int64_t x, int64_t y) const {
    if (x >= 0 && y >= 0 && x < bitmap->width && y < bitmap->height)
      Put(bitmap, static_cast<int32_t>(x), static_cast<int32_t>(y));
  }

 private:
  template <int B>
  void Run(uint8_t* row, int32_t x0, int32_t x1, int32_t step) const {
    for (int32_t x = x0; x < x1; x += step)
      Store<B>(row + int64_t{x} * B);
  }

  int32_t bytes_;
  uint8_t red_;
  uint8_t green_;
  uint8_t blue_;
  uint16_t word_;
};

// A display bitmap the aids can draw into: 8, 16, 24 or 32 bits with pixels.
inline bool AidDrawableKW(const KWNativeBitmap* bitmap) {
  return bitmap != nullptr && bitmap->bits != nullptr && bitmap->width > 0 &&
         bitmap->height > 0 &&
         (bitmap->depth == 8 || bitmap->depth == 16 || bitmap->depth == 24 ||
          bitmap->depth == 32);
}
