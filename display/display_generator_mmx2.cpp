/*
 * Draws display slices of 8-bit RGBA bitmaps through a lane row kernel held in row_, in place of
 * the inherited per-pixel kernels. Most mode overrides follow one path: UsesLanes decides whether
 * the lanes apply, a ZPLaneParams describes the operation, and DrawLanes sets up the slice and
 * runs row_ over it. Slices that UsesLanes rejects go to the base class method of the same mode.
 * The functions at the end decide whether such a generator should be built at all.
 */
#include "display/display_generator_mmx2.h"

#include "core/preference_manager.h"
#include "display/display_kernels.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/cpu_support.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"

ZPDisplayGeneratorMMX2::ZPDisplayGeneratorMMX2() : row_(ChooseLaneRowZP()) {}

bool ZPDisplayGeneratorMMX2::UsesLanes(const KWBitmap* source,
                                       const KWNativeBitmap* display) const {
  // The null tests come first because the later terms dereference both pointers. A null bitmap
  // thus gives false and reaches the inherited DrawSlice8, which returns without drawing.
  return source != nullptr && display != nullptr && source->type == kwBitmapRGBA8 &&
         GetLut() == nullptr && (display->depth == 24 || display->depth == 32);
}

// Callers must have passed UsesLanes first, as source type, LUT and depth are not tested again
// here.
void ZPDisplayGeneratorMMX2::DrawLanes(const ZPLaneParams& params, KWBitmap* source,
                                       KWNativeBitmap* display, KWRectT<int32_t>* slice) {
  ZPKernelSlice k{};
  // On false the slice stays undrawn; there is no second attempt with the inherited kernel.
  if (!SetupSlice8(source, display, slice, &k))
    return;
  DrawLaneSliceZP(k, params, row_);
}

void ZPDisplayGeneratorMMX2::Make_Display_Normal(KWBitmap* source, KWNativeBitmap* display,
                                                 KWRectT<int32_t>* slice) {
  // The qualified call bypasses virtual dispatch; an unqualified one would enter this override
  // again without end.
  if (!UsesLanes(source, display))
    return ZPDisplayGenerator::Make_Display_Normal(source, display, slice);
  ZPLaneParams params;
  // Only a background of exactly 0 takes the black operation, the same split the plain kernels
  // make; 0x000001 already blends over the background.
  params.operation = GetBGColor() == 0 ? zpLaneOverBlack : zpLaneOverBackground;
  params.color = GetBGColor();
  DrawLanes(params, source, display, slice);
}

void ZPDisplayGeneratorMMX2::Make_Display_Transparent(KWBitmap* source, KWNativeBitmap* display,
                                                      KWRectT<int32_t>* slice) {
  ZPDisplayGenerator::Make_Display_Transparent(source, display, slice);
}

void ZPDisplayGeneratorMMX2::Make_Display_ColorOnly(KWBitmap* source, KWNativeBitmap* display,
                                                    KWRectT<int32_t>* slice) {
  if (!UsesLanes(source, display))
    return ZPDisplayGenerator::Make_Display_ColorOnly(source, display, slice);
  ZPLaneParams params;
  params.operation = zpLaneCopy;
  DrawLanes(params, source, display, slice);
}

void ZPDisplayGeneratorMMX2::Make_Display_AlphaOverlay(KWBitmap* source, KWNativeBitmap* display,
                                                       KWRectT<int32_t>* slice) {
  if (!UsesLanes(source, display))
    return ZPDisplayGenerator::Make_Display_AlphaOverlay(source, display, slice);
  ZPLaneParams params;
  params.operation = zpLaneOverlay;
  params.color = GetAlphaOverlayColor();
  // An opacity of 0.5 gives 127, since 127.5 is truncated.
  params.k = OverlayStrengthZP(GetAlphaOverlayOpacity());
  DrawLanes(params, source, display, slice);
}

void ZPDisplayGeneratorMMX2::Make_Display_Red(KWBitmap* source, KWNativeBitmap* display,
                                              KWRectT<int32_t>* slice) {
  if (!UsesLanes(source, display))
    return ZPDisplayGenerator::Make_Display_Red(source, display, slice);
  // The third value selects the channel: 0 here, 1 for green and 2 for blue.
  DrawLanes(ZPLaneParams{zpLaneChannel, GetBGColor(), 0, 0}, source, display, slice);
}

void ZPDisplayGeneratorMMX2::Make_Display_Green(KWBitmap* source, KWNativeBitmap* display,
                                                KWRectT<int32_t>* slice) {
  if (!UsesLanes(source, display))
    return ZPDisplayGenerator::Make_Display_Green(source, display, slice);
  DrawLanes(ZPLaneParams{zpLaneChannel, GetBGColor(), 1, 0}, source, display, slice);
}

void ZPDisplayGeneratorMMX2::Make_Display_Blue(KWBitmap* source, KWNativeBitmap* display,
                                               KWRectT<int32_t>* slice) {
  if (!UsesLanes(source, display))
    return ZPDisplayGenerator::Make_Display_Blue(source, display, slice);
  DrawLanes(ZPLaneParams{zpLaneChannel, GetBGColor(), 2, 0}, source, display, slice);
}

void ZPDisplayGeneratorMMX2::Make_Display_Alpha(KWBitmap* source, KWNativeBitmap* display,
                                                KWRectT<int32_t>* slice, int32_t inverted) {
  if (!UsesLanes(source, display))
    return ZPDisplayGenerator::Make_Display_Alpha(source, display, slice, inverted);
  ZPLaneParams params;
  params.operation = inverted != 0 ? zpLaneInvertedAlpha : zpLaneAlpha;
  DrawLanes(params, source, display, slice);
}

int32_t CanUseDisplayGeneratorMMX2ZP(int32_t useSSEInstructions, int32_t hasSSE, int32_t depth) {
  // Only depth 16 is refused: (1, 1, 32) gives 1 and (1, 1, 16) gives 0.
  return useSSEInstructions != 0 && hasSSE != 0 && depth != 16 ? 1 : 0;
}

int32_t CanUseDisplayGeneratorMMX2ZP() {
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  // A null UseSSEInstructions pointer also counts as on, so only a stored 0 turns the lanes off.
  const int32_t useSSE =
      prefs != nullptr && prefs->UseSSEInstructions != nullptr ? *prefs->UseSSEInstructions : 1;
  return CanUseDisplayGeneratorMMX2ZP(useSSE, KWCPUSupport::GetInstance().HasSSE(),
                                      SuggestedDepthKW());
}
