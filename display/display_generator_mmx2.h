#pragma once

#include <cstdint>

#include "display/display_generator.h"
#include "display/lane_kernels.h"

// A display generator whose single-bitmap kernels for 8-bit sources work on four 16-bit
// lanes per pixel (display/lane_kernels.h). Everything else is the plain generator's:
// settings, geometry, slicing, layers, border, title and zones, deep sources and LUTs, and the
// transparent (checkerboard) display.
//
// The lane results differ from the plain kernels' in places: over a background colour and
// with the alpha overlay the two-product form may land one step lower, single-channel display
// blends opaque pixels too, and a 32-bit display's fourth byte takes the alpha lane. 16-bit
// displays are drawn by the plain kernels.
//
// Threads: as ZPDisplayGenerator; the row kernel is chosen at construction and only read.
class ZPDisplayGeneratorMMX2 : public ZPDisplayGenerator {
 public:
  // Chooses the widest lane kernel KWCPUSupport allows.
  ZPDisplayGeneratorMMX2();

  void Make_Display_Normal(KWBitmap* source, KWNativeBitmap* display,
                           KWRectT<int32_t>* slice) override;
  void Make_Display_Transparent(KWBitmap* source, KWNativeBitmap* display,
                                KWRectT<int32_t>* slice) override;
  void Make_Display_ColorOnly(KWBitmap* source, KWNativeBitmap* display,
                              KWRectT<int32_t>* slice) override;
  void Make_Display_AlphaOverlay(KWBitmap* source, KWNativeBitmap* display,
                                 KWRectT<int32_t>* slice) override;
  void Make_Display_Red(KWBitmap* source, KWNativeBitmap* display,
                        KWRectT<int32_t>* slice) override;
  void Make_Display_Green(KWBitmap* source, KWNativeBitmap* display,
                          KWRectT<int32_t>* slice) override;
  void Make_Display_Blue(KWBitmap* source, KWNativeBitmap* display,
                         KWRectT<int32_t>* slice) override;
  void Make_Display_Alpha(KWBitmap* source, KWNativeBitmap* display, KWRectT<int32_t>* slice,
                          int32_t inverted) override;

 private:
  // True when the lane kernels draw this source into this display: an 8-bit RGBA source, no
  // LUT, a 24 or 32-bit display. Otherwise the inherited kernel draws the slice.
  bool UsesLanes(const KWBitmap* source, const KWNativeBitmap* display) const;
  void DrawLanes(const ZPLaneParams& params, KWBitmap* source, KWNativeBitmap* display,
                 KWRectT<int32_t>* slice);

  const ZPLaneRow row_;
};

// 1 when views should build a ZPDisplayGeneratorMMX2: the preference "UseSSEInstructions" is
// on (its default without a preference manager), KWCPUSupport reports SSE, and the suggested
// display depth is not 16. Main thread.
int32_t CanUseDisplayGeneratorMMX2ZP();
// The same rule over given answers.
int32_t CanUseDisplayGeneratorMMX2ZP(int32_t useSSEInstructions, int32_t hasSSE, int32_t depth);
