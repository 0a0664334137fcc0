#pragma once

#include <cstdint>

#include "core/kw_color.h"

// The colour pickers of palettes and swatches, over the platform's modal colour dialog.
// `bitmapType` is the platform bitmap type the colour is for (0 unknown); `channels` says which
// components may change (0: all). On acceptance the colour is replaced and the answer is 1;
// cancelled, without a user interface or with a null colour, the colour stays and the answer
// is 0. Main thread only.
int32_t ColorPickerZP(KWFloatRGB* colour, int32_t bitmapType, int32_t channels);
// The quick picker a modified click opens; the same contract.
int32_t TransientColorPickerZP(KWFloatRGB* colour, int32_t bitmapType, int32_t channels);

// Stands in for both pickers while installed (tests script a user's choice with it):
// `transient` is 1 for TransientColorPickerZP. Answers the hook that was installed.
using ZPColorPickerHook = int32_t (*)(KWFloatRGB* colour, int32_t bitmapType, int32_t channels,
                                      int32_t transient);
ZPColorPickerHook SetColorPickerHookZP(ZPColorPickerHook hook);
