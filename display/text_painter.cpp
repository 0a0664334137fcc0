/*
 * Forwards the text painter's measuring and drawing to the platform's calls through one stateless
 * instance, built on the first call of Platform() and shared by its callers.
 */
#include "display/text_painter.h"

#include "platform/ui/draw_info.h"

namespace {

class PlatformTextPainter final : public ZPTextPainter {
 public:
  int32_t TextWidth(const char* text, int32_t font) const override {
    return TextWidthOfKW(text, font);
  }
  int32_t TextHeight(int32_t font) const override { return CharHeightKW(font); }
  void DrawText(KWNativeBitmap* bitmap, int32_t x, int32_t y, const char* text, int32_t font,
                uint32_t colour) const override {
    KWCDrawInfo info(bitmap);
    info.SetFont(font);
    // The mask clears the top byte, leaving 0x00RRGGBB.
    info.DrawText(x, y, text, colour & 0xFFFFFFu);
  }
};

}  // namespace

const ZPTextPainter& ZPTextPainter::Platform() {
  static const PlatformTextPainter painter;
  return painter;
}
