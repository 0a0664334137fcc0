#pragma once

#include <cstdint>

#include "platform/kw/bitmap.h"

// The weave of a field-rendered frame, shared by the render pull and its benchmark.

// Bytes of one pixel the weave copies for a result of `type`: 4, 5, 6, 8 or 16 for the five
// RGBA layouts, 4 for any other type.
int32_t FieldPixelSizeZP(KWBitmapType type);

// Row r of `result` becomes row r of `even` for even r and of `odd` for odd r, one copy per
// row. The three bitmaps must have the same type, size and row length and hold pixels;
// otherwise nothing is written and the answer is false. A row is never copied past its
// length, even for a type whose pixels are narrower than FieldPixelSizeZP says.
bool WeaveFieldsZP(KWBitmap& result, const KWBitmap& even, const KWBitmap& odd);
