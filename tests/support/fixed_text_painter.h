#pragma once

#include <cstdint>
#include <cstring>

#include "display/text_painter.h"
#include "platform/kw/native_bitmap.h"

namespace vandrel_test {

// Text of fixed metrics: every character `advance` pixels wide, lines `height` pixels high,
// each character drawn as a solid box of its advance less one column and the line height, so
// that where text lands can be checked to the pixel.
class FixedTextPainter : public ZPTextPainter {
 public:
  FixedTextPainter(int32_t advance, int32_t height) : advance_(advance), height_(height) {}

  int32_t TextWidth(const char* text, int32_t /*font*/) const override {
    return text ? static_cast<int32_t>(std::strlen(text)) * advance_ : 0;
  }
  int32_t TextHeight(int32_t /*font*/) const override { return height_; }
  void DrawText(KWNativeBitmap* bitmap, int32_t x, int32_t y, const char* text,
                int32_t /*font*/, uint32_t colour) const override {
    const int32_t width = TextWidth(text, 0);
    for (int32_t c = 0; c < width; ++c) {
      if (c % advance_ == advance_ - 1)
        continue;
      for (int32_t r = 0; r < height_; ++r)
        SetNativePixelKW(bitmap, x + c, y + r, colour);
    }
  }

 private:
  int32_t advance_;
  int32_t height_;
};

}  // namespace vandrel_test
