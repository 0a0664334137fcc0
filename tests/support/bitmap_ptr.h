#pragma once

// A bitmap that frees itself: what the tests hold the pictures they make and read in.

#include <memory>

#include "platform/kw/bitmap.h"

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using BitmapPtr = std::unique_ptr<KWBitmap, BitmapDeleter>;
