#pragma once

#include <cstdint>

// Display bitmaps: the pixels a view shows. Depth 8 is one byte per pixel (drawing code writes
// a colour's low byte); depth 16 is one little-endian word per pixel with red in bits 10-14,
// green in 5-9 and blue in 0-4 (bit 15 unused); depth 24 is three bytes blue, green, red;
// depth 32 is four bytes blue, green, red and a byte nobody draws. Rows are top to bottom,
// each padded to a multiple of 4 bytes.
struct KWNativeBitmap {
  int32_t depth;
  int32_t width;
  int32_t height;
  int64_t rowBytes;
  uint8_t* bits;
};

// Bytes of one pixel of a screen display depth: 2, 3 or 4; 0 for another depth (8 included:
// the display generator and the screen copy do not take 8-bit bitmaps).
inline int32_t NativePixelBytesKW(int32_t depth) {
  return depth == 16 || depth == 24 || depth == 32 ? depth / 8 : 0;
}

// The address of pixel (x, y): bits + y × rowBytes + x × depth / 8. No bounds check.
inline uint8_t* NativePixelAddressKW(const KWNativeBitmap* bitmap, int32_t x, int32_t y) {
  return bitmap->bits + y * bitmap->rowBytes + int64_t{x} * bitmap->depth / 8;
}

// A fill colour that stands for the interface's window background (KWEnv::windowColor).
inline constexpr uint32_t kKWFillWindowColor = 0xFF000001;

// A zero-filled display bitmap; null for a depth other than 8, 16, 24 or 32, a width or height
// below 1, or no memory.
KWNativeBitmap* AllocNativeBitmapKW(int32_t depth, int32_t width, int32_t height);
// Accepts null.
void FreeNativeBitmapKW(KWNativeBitmap* bitmap);

// One pixel as a packed colour 0x00RRGGBB. Setting stores the colour in the bitmap's depth
// (8 bits keep the low byte, 16 bits the top 5 bits of each component) and leaves the fourth
// byte of a 32-bit pixel alone; getting expands 5-bit components to 8 bits and answers an
// 8-bit pixel's byte as it is. Pixels outside the bitmap are ignored by the setter and read
// as 0.
void SetNativePixelKW(KWNativeBitmap* bitmap, int32_t x, int32_t y, uint32_t rgb);
uint32_t GetNativePixelKW(const KWNativeBitmap* bitmap, int32_t x, int32_t y);

// Fills every pixel with a packed colour 0x00RRGGBB, or with the window background for
// kKWFillWindowColor, stored as SetNativePixelKW stores it (the fourth byte of a 32-bit pixel
// is left alone). Accepts null and bitmaps without pixels.
void FillBitmapKW(KWNativeBitmap* bitmap, uint32_t color);
