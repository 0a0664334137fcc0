#include "palettes/color_picker.h"

#include "platform/ui/color_picker.h"

namespace {

ZPColorPickerHook gHook = nullptr;

// Runs the platform dialog on a copy, so that a cancelled pick leaves the colour alone; with
// `channels` other than 0 only the components it names (0x1 red, 0x2 green, 0x4 blue,
// 0x8 alpha) take the pick.
int32_t Pick(KWFloatRGB* colour, int32_t bitmapType, int32_t channels) {
  if (colour == nullptr)
    return 0;
  KWFloatRGB picked = *colour;
  if (!ColorPickerZP(picked.red, picked.green, picked.blue, picked.alpha, bitmapType))
    return 0;
  const uint32_t mask = channels == 0 ? 0xFu : static_cast<uint32_t>(channels);
  if (mask & 0x1u)
    colour->red = picked.red;
  if (mask & 0x2u)
    colour->green = picked.green;
  if (mask & 0x4u)
    colour->blue = picked.blue;
  if (mask & 0x8u)
    colour->alpha = picked.alpha;
  return 1;
}

}  // namespace

int32_t ColorPickerZP(KWFloatRGB* colour, int32_t bitmapType, int32_t channels) {
  if (gHook != nullptr)
    return colour != nullptr ? gHook(colour, bitmapType, channels, 0) : 0;
  return Pick(colour, bitmapType, channels);
}

int32_t TransientColorPickerZP(KWFloatRGB* colour, int32_t bitmapType, int32_t channels) {
  if (gHook != nullptr)
    return colour != nullptr ? gHook(colour, bitmapType, channels, 1) : 0;
  return Pick(colour, bitmapType, channels);
}

ZPColorPickerHook SetColorPickerHookZP(ZPColorPickerHook hook) {
  ZPColorPickerHook previous = gHook;
  gHook = hook;
  return previous;
}
