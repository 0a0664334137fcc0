#pragma once

#include <cstdint>

struct KWNativeBitmap;

// Measures and draws the short texts of the view aids (ruler numbers, the view title). The
// interface's painter uses the platform's text drawing, which measures with the display hooks
// and draws nothing without a user interface; tests hand in a painter of fixed metrics so
// that the positions of text can be checked to the pixel. Main thread only.
class ZPTextPainter {
 public:
  virtual ~ZPTextPainter() = default;
  // Width in pixels of `text` in interface font `font`.
  virtual int32_t TextWidth(const char* text, int32_t font) const = 0;
  // Line height in pixels of font `font`.
  virtual int32_t TextHeight(int32_t font) const = 0;
  // Draws `text` with its top-left corner at (x, y), clipped to the bitmap; `colour` is
  // 0x00RRGGBB.
  virtual void DrawText(KWNativeBitmap* bitmap, int32_t x, int32_t y, const char* text,
                        int32_t font, uint32_t colour) const = 0;

  // The interface's painter (KWCDrawInfo::DrawText, TextWidthOfKW, CharHeightKW).
  static const ZPTextPainter& Platform();
};
