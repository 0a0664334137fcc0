#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/native_bitmap.h"

// Bitmaps and the window colour for the display generator's tests.

struct FreeSource {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
struct FreeDisplay {
  void operator()(KWNativeBitmap* bitmap) const { FreeNativeBitmapKW(bitmap); }
};
using SourcePtr = std::unique_ptr<KWBitmap, FreeSource>;
using DisplayPtr = std::unique_ptr<KWNativeBitmap, FreeDisplay>;

// A byte no rule of the tests produces everywhere, so untouched pixels stand out.
inline constexpr uint8_t kSentinel = 0xA5;
// A window colour whose components are multiples of 8, so that 16-bit pixels hold it exactly.
inline constexpr uint32_t kTestWindowColor = 0x405068;

inline SourcePtr MakeSource(int32_t width, int32_t height) {
  return SourcePtr(AllocBitmapKW(kwBitmapRGBA8, width, height));
}

inline void SetSourcePixel(KWBitmap* source, int32_t x, int32_t y, uint8_t r, uint8_t g,
                           uint8_t b, uint8_t a) {
  uint8_t* p = source->data + y * source->rowBytes + int64_t{x} * 4;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

inline void FillSource(KWBitmap* source, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  for (int32_t y = 0; y < source->height; ++y)
    for (int32_t x = 0; x < source->width; ++x)
      SetSourcePixel(source, x, y, r, g, b, a);
}

// Every byte, row padding included, set to `fill`.
inline DisplayPtr MakeDisplay(int32_t depth, int32_t width, int32_t height,
                              uint8_t fill = kSentinel) {
  DisplayPtr display(AllocNativeBitmapKW(depth, width, height));
  if (display != nullptr)
    std::memset(display->bits, fill, static_cast<size_t>(display->rowBytes * display->height));
  return display;
}

inline std::vector<uint8_t> DisplayBytes(const KWNativeBitmap* display) {
  return std::vector<uint8_t>(display->bits, display->bits + display->rowBytes * display->height);
}

// The raw bytes of one display pixel.
inline std::vector<uint8_t> PixelBytes(const KWNativeBitmap* display, int32_t x, int32_t y) {
  const uint8_t* p = NativePixelAddressKW(display, x, y);
  return std::vector<uint8_t>(p, p + display->depth / 8);
}

// Sets the interface's window colour for the scope.
class WindowColorScope {
 public:
  explicit WindowColorScope(uint32_t color = kTestWindowColor)
      : previous_(GetEnvKW().windowColor.exchange(color)) {}
  ~WindowColorScope() { GetEnvKW().windowColor.store(previous_); }
  WindowColorScope(const WindowColorScope&) = delete;
  WindowColorScope& operator=(const WindowColorScope&) = delete;

 private:
  uint32_t previous_;
};
