/*
 * Allocates, frees, reads, writes and fills display bitmaps whose pixel bytes depend on the depth.
 * The struct and its pixel block are two separate allocations, made and released as a pair. The
 * single-pixel setter and getter find their bytes through PixelAddress, whose null answer is their
 * bounds check. The fill walks the rows itself and converts its colour once, before the loops.
 */
#include "platform/kw/native_bitmap.h"

#include <limits>
#include <memory>
#include <new>

#include "platform/kw/env.h"
#include "platform/kw/memory.h"

namespace {

int32_t BytesPerPixel(int32_t depth) {
  switch (depth) {
  case 8:
    return 1;
  case 16:
    return 2;
  case 24:
    return 3;
  case 32:
    return 4;
  }
  // AllocNativeBitmapKW and FillBitmapKW take 0 as the sign of a depth they refuse.
  return 0;
}

uint8_t* PixelAddress(const KWNativeBitmap* bitmap, int32_t x, int32_t y) {
  if (bitmap == nullptr || bitmap->bits == nullptr || x < 0 || y < 0 || x >= bitmap->width ||
      y >= bitmap->height)
    return nullptr;
  // rowBytes is 64-bit, so the row offset is computed in 64 bits; x is widened for the same
  // reason.
  return bitmap->bits + y * bitmap->rowBytes + int64_t{x} * BytesPerPixel(bitmap->depth);
}

// Repeats the top three bits in the low ones, so the range ends stay exact: 31 gives 248 | 7 =
// 255, 16 gives 128 | 4 = 132 and 0 stays 0.
uint32_t Expand5(uint32_t value) { return value << 3 | value >> 2; }

}  // namespace

KWNativeBitmap* AllocNativeBitmapKW(int32_t depth, int32_t width, int32_t height) {
  int32_t pixelSize = BytesPerPixel(depth);
  if (pixelSize == 0 || width < 1 || height < 1)
    return nullptr;
  // Rows padded to 4 bytes, as the display's device-independent bitmaps are.
  int64_t rowBytes = (int64_t{width} * pixelSize + 3) / 4 * 4;
  // At depth 24 a width of 5 needs 15 bytes, padded to 16. The row size always fits 64 bits, but
  // its product with the height may not, and a wrapped size would allocate too little.
  int64_t size;
  if (__builtin_mul_overflow(rowBytes, int64_t{height}, &size) ||
      static_cast<uint64_t>(size) > std::numeric_limits<size_t>::max())
    return nullptr;
  // Held by a unique_ptr so that the struct is deleted if the pixel allocation below fails.
  std::unique_ptr<KWNativeBitmap> bitmap(new (std::nothrow) KWNativeBitmap);
  if (bitmap == nullptr)
    return nullptr;
  // Line-aligned, so that views' displays and the panes' bitmaps they are copied to start alike.
  bitmap->bits =
      static_cast<uint8_t*>(AllocMemKW(static_cast<size_t>(size), kwMemClear | kwMemLineAligned));
  if (bitmap->bits == nullptr)
    return nullptr;
  bitmap->depth = depth;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->rowBytes = rowBytes;
  return bitmap.release();
}

void FreeNativeBitmapKW(KWNativeBitmap* bitmap) {
  if (bitmap == nullptr)
    return;
  // The pixels go first, because their address is read from the struct.
  FreeMemKW(bitmap->bits);
  delete bitmap;
}

void SetNativePixelKW(KWNativeBitmap* bitmap, int32_t x, int32_t y, uint32_t rgb) {
  uint8_t* pixel = PixelAddress(bitmap, x, y);
  if (pixel == nullptr)
    return;
  uint8_t red = static_cast<uint8_t>(rgb >> 16);
  uint8_t green = static_cast<uint8_t>(rgb >> 8);
  uint8_t blue = static_cast<uint8_t>(rgb);
  if (bitmap->depth == 8) {
    pixel[0] = blue;
    return;
  }
  if (bitmap->depth == 16) {
    // Colour 0xFF8008 becomes 31, 16 and 1, packed as 0x7E01 and stored as bytes 01 7E.
    // GetNativePixelKW reads it back as 0xFF8408, since the dropped low bits are lost.
    uint32_t word = uint32_t{red} >> 3 << 10 | uint32_t{green} >> 3 << 5 | uint32_t{blue} >> 3;
    pixel[0] = static_cast<uint8_t>(word);
    pixel[1] = static_cast<uint8_t>(word >> 8);
    return;
  }
  pixel[0] = blue;
  pixel[1] = green;
  pixel[2] = red;
}

uint32_t GetNativePixelKW(const KWNativeBitmap* bitmap, int32_t x, int32_t y) {
  const uint8_t* pixel = PixelAddress(bitmap, x, y);
  if (pixel == nullptr)
    return 0;
  if (bitmap->depth == 8)
    return pixel[0];
  if (bitmap->depth == 16) {
    uint32_t word = uint32_t{pixel[0]} | uint32_t{pixel[1]} << 8;
    return Expand5(word >> 10 & 0x1f) << 16 | Expand5(word >> 5 & 0x1f) << 8 | Expand5(word & 0x1f);
  }
  return uint32_t{pixel[2]} << 16 | uint32_t{pixel[1]} << 8 | pixel[0];
}

void FillBitmapKW(KWNativeBitmap* bitmap, uint32_t color) {
  if (bitmap == nullptr || bitmap->bits == nullptr || BytesPerPixel(bitmap->depth) == 0)
    return;
  // Replaced before the components are split off. The marker's top byte is 0xFF, so no 0x00RRGGBB
  // colour can equal it.
  if (color == kKWFillWindowColor)
    color = GetEnvKW().windowColor.load();
  const uint8_t red = static_cast<uint8_t>(color >> 16);
  const uint8_t green = static_cast<uint8_t>(color >> 8);
  const uint8_t blue = static_cast<uint8_t>(color);
  const uint16_t word =
      static_cast<uint16_t>(uint32_t{red} >> 3 << 10 | uint32_t{green} >> 3 << 5 | blue >> 3);
  for (int32_t y = 0; y < bitmap->height; ++y) {
    // Each row starts from rowBytes, not from where the last one ended, because padding may lie
    // between them; the padding is not written.
    uint8_t* pixel = bitmap->bits + y * bitmap->rowBytes;
    for (int32_t x = 0; x < bitmap->width; ++x) {
      switch (bitmap->depth) {
      case 8:
        *pixel++ = blue;
        break;
      case 16:
        pixel[0] = static_cast<uint8_t>(word);
        pixel[1] = static_cast<uint8_t>(word >> 8);
        pixel += 2;
        break;
      default:
        pixel[0] = blue;
        pixel[1] = green;
        pixel[2] = red;
        pixel += bitmap->depth / 8;
        break;
      }
    }
  }
}
