#pragma once

#include <cstdint>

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
  // Checks the bounds first.
  void PutClipped(KWNativeBitmap* bitmap, int64_t x, int64_t y) const {
    if (x >= 0 && y >= 0 && x < bitmap->width && y < bitmap->height)
      Put(bitmap, static_cast<int32_t>(x), static_cast<int32_t>(y));
  }

 private:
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
